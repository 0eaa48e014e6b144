// Random edits of real documents: every committed document validates,
// verifies under its registry, prints canonically and lowers again from
// that text to a structurally equal document; every refused edit leaves
// the document as it was.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string_view>

#include "edit_fixture.hpp"
#include "printer/compare/structural_equality.hpp"
#include "semantic/edit/edit_commands.hpp"
#include "semantic/verify/semantic_verification.hpp"
#include "semantic/verify/structural_validation.hpp"
#include "support/corpus.hpp"
#include "support/corpus_files.hpp"

namespace kavrel::testing {
namespace {

using namespace semantic::edit;
using semantic::OperationId;

// One file in this many, so that the suite stays fast.
constexpr std::size_t SAMPLE_EVERY = 557;
constexpr std::size_t MAX_FILE_BYTES = 16 * 1024;
constexpr int TRANSACTIONS = 4;
constexpr int COMMANDS_PER_TRANSACTION = 6;

std::optional<Document> lower_strict(std::string_view text,
                                     const dialect::DialectRegistry& registry) {
  auto parsed = parse_input(text, registry);
  if (!parsed) {
    return std::nullopt;
  }
  auto lowered =
      semantic::lowering::lower_with_registry(*parsed, false, RetentionMode::Semantic, registry);
  if (!lowered.document || !semantic::verify_semantics(*lowered.document, registry)) {
    return std::nullopt;
  }
  return std::move(*lowered.document);
}

// A command that keeps a valid document valid as far as the editor can
// tell without knowing the dialects: an erase of an unused operation
// without regions, a probe operation put first in a block, values rewired
// to themselves, result types replaced by themselves, attributes of a
// name of our own set and removed, pools compacted. Some may still break
// a document (an erased terminator): those commits must fail cleanly.
// The names set and removed sort before, among and after the names of the
// corpus, so a new entry lands at every place of a list.
std::string_view test_name(std::mt19937& random) {
  static constexpr std::array<std::string_view, 4> NAMES = {"a.kavrel_test", "kavrel_test",
                                                            "operandSegmentSizes_kavrel",
                                                            "zzz.kavrel_test"};
  return NAMES[random() % NAMES.size()];
}

std::optional<EditCommand> random_command(const Document& document, std::mt19937& random) {
  std::vector<OperationId> live(document.live_operations().begin(),
                                document.live_operations().end());
  if (live.empty()) {
    return CompactPoolsCommand{};
  }
  const OperationId operation = live[random() % live.size()];
  const semantic::Operation& record = *document.operation(operation);
  switch (random() % 8) {
    case 0: {
      if (record.regions.length > 0) {
        return std::nullopt;
      }
      return EraseCommand{operation};
    }
    case 1: {
      if (document.blocks.empty()) {
        return std::nullopt;
      }
      const semantic::BlockId block{
          document.identity_value,
          semantic::BlockIndex(static_cast<std::uint32_t>(random() % document.blocks.size()))};
      // With the block's first argument as operand when it has one: an
      // argument is visible everywhere in its block.
      const auto arguments = *document.block_argument_types(block);
      if (arguments.empty() || random() % 2 == 0) {
        return InsertCommand{BlockPosition{block, 0},
                             {"kavrel.probe", {}, {}, type_spec("() -> ()"), {}, {}}};
      }
      const semantic::TypeValue type = *document.type_value(arguments.front());
      const std::string spelling(*document.type_spelling(arguments.front()));
      return InsertCommand{
          BlockPosition{block, 0},
          {"kavrel.probe",
           {semantic::BlockArgument{block, 0}},
           {semantic::TypeSpec{type, spelling}},
           {semantic::TypeValue::Function{{type}, {type}}, "(" + spelling + ") -> " + spelling},
           {},
           {}}};
    }
    case 2: {
      const auto operands = *document.operands(operation);
      if (operands.empty() || operands.front().is_unresolved()) {
        return std::nullopt;
      }
      return RewireOperandCommand{operation, 0, *operands.front().value_id()};
    }
    case 3: {
      if (document.result_types(operation)->empty()) {
        return std::nullopt;
      }
      const semantic::OperationResult result{operation, 0};
      return ReplaceAllUsesCommand{result, result};
    }
    case 4: {
      std::vector<semantic::TypeSpec> types;
      for (const semantic::TypeId& id : *document.result_types(operation)) {
        types.push_back({*document.type_value(id), std::string(*document.type_spelling(id))});
      }
      return ReplaceResultTypesCommand{operation, std::move(types)};
    }
    case 5:
    case 6: {
      const std::string spelling = std::to_string(random() % 1000) + " : i32";
      return SetNamedValueCommand{operation, attribute_spec(test_name(random), spelling),
                                  random() % 2 == 0};
    }
    default:
      if (random() % 2 == 0) {
        return CompactPoolsCommand{};
      }
      return RemoveNamedValueCommand{operation, std::string(test_name(random)),
                                     random() % 2 == 0};
  }
}

void check_committed(const Document& document, const dialect::DialectRegistry& registry,
                     const std::string& file) {
  SCOPED_TRACE(file);
  ASSERT_TRUE(semantic::validate_structure(document));
  ASSERT_TRUE(semantic::verify_semantics(document, registry));
  const std::string text = canonical(document);
  ASSERT_FALSE(text.starts_with("<")) << text;
  const auto again = lower_strict(text, registry);
  ASSERT_TRUE(again) << text;
  EXPECT_TRUE(printer::compare::structurally_eq(document, *again));
}

TEST(EditPropertyTest, RandomEditsOfCorpusDocumentsKeepThemValid) {
  const auto files = generic_and_mlir_corpus_files();
  KAVREL_REQUIRE_CORPUS(!files.empty(), "the corpus");
  const auto& registry = dialect::DialectRegistry::baseline();
  std::mt19937 random(26);
  std::size_t edited = 0;
  std::size_t committed = 0;
  for (std::size_t at = 0; at < files.size(); at += SAMPLE_EVERY) {
    const auto bytes = read_file_bytes(files[at]);
    if (bytes.size() > MAX_FILE_BYTES) {
      continue;
    }
    auto document = lower_strict(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), registry);
    if (!document) {
      continue;
    }
    ++edited;
    for (int transaction = 0; transaction < TRANSACTIONS; ++transaction) {
      std::vector<EditCommand> commands;
      for (int n = 0; n < COMMANDS_PER_TRANSACTION; ++n) {
        if (auto command = random_command(*document, random)) {
          commands.push_back(std::move(*command));
        }
      }
      const std::string before = canonical(*document);
      const std::uint64_t revision = document->revision;
      const auto outcome = run_edit(*document, registry, commands);
      if (outcome) {
        ++committed;
        EXPECT_EQ(document->revision, revision + 1);
        check_committed(*document, registry, files[at].string());
      } else {
        EXPECT_EQ(canonical(*document), before) << files[at];
        EXPECT_EQ(document->revision, revision);
      }
    }
  }
  // The sample holds a few dozen documents that lower strictly (25 at
  // the time of writing, with 70-odd committed edits).
  EXPECT_GT(edited, 10u);
  EXPECT_GT(committed, 20u);
}

}  // namespace
}  // namespace kavrel::testing
