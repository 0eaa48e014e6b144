// Random edits of real documents: every committed document validates,
// verifies under its registry, prints canonically and lowers again from
// that text to a structurally equal document; a committed document that
// still retains its source (no insert or erase so far) also writes a
// source-preserving text that lowers to a structurally equal document;
// every refused edit leaves the document as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string_view>

#include "edit_fixture.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "edit/edit_commands.hpp"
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
                                     const dialect::DialectRegistry& registry,
                                     RetentionMode retention = RetentionMode::Semantic) {
  auto parsed = parse_input(text, registry);
  if (!parsed) {
    return std::nullopt;
  }
  auto lowered = semantic::lowering::lower_with_registry(*parsed, false, retention, registry);
  if (!lowered.document || !semantic::verify_semantics(*lowered.document, registry)) {
    return std::nullopt;
  }
  return std::move(*lowered.document);
}

// A command that keeps a valid document valid as far as the editor can
// tell without knowing the dialects: an erase of an unused operation
// without regions, a probe operation put first in a block, operands
// rewired to themselves, the uses of a value given to another value that
// dominates them, result types replaced by themselves, attributes of a
// name of our own set and removed, pools compacted. Some may still break
// a document (an erased terminator, a replacement of another type or that
// does not dominate): those edits must fail cleanly.
// The names set and removed sort before, among and after the names of the
// corpus, so a new entry lands at every place of a list.
std::string_view test_name(std::mt19937& random) {
  static constexpr std::array<std::string_view, 4> NAMES = {"a.kavrel_test", "kavrel_test",
                                                            "operandSegmentSizes_kavrel",
                                                            "zzz.kavrel_test"};
  return NAMES[random() % NAMES.size()];
}

// Every value of the document other than `from` with the type of `from`
// that is visible at each use of `from`, so that replacing `from` by it
// keeps every use dominated.
std::vector<semantic::ValueId> replacements_for(const Document& document,
                                                const semantic::ValueId& from,
                                                const dialect::DialectRegistry& registry) {
  const semantic::TypeValue* type = document.value_type_value(from);
  if (type == nullptr) {
    return {};
  }
  std::vector<semantic::ValueId> candidates;
  for (const OperationId& operation : document.live_operations()) {
    const auto results = document.result_types(operation);
    for (std::uint32_t i = 0; results && i < results->size(); ++i) {
      candidates.push_back(semantic::OperationResult{operation, i});
    }
  }
  for (std::uint32_t b = 0; b < document.blocks.size(); ++b) {
    const semantic::BlockId block{document.identity_value, semantic::BlockIndex(b)};
    const auto arguments = document.block_argument_types(block);
    for (std::uint32_t i = 0; arguments && i < arguments->size(); ++i) {
      candidates.push_back(semantic::BlockArgument{block, i});
    }
  }
  const auto uses = document.uses(from);
  std::erase_if(candidates, [&](const semantic::ValueId& to) {
    const semantic::TypeValue* its = document.value_type_value(to);
    return to == from || its == nullptr || !(*its == *type) ||
           !std::ranges::all_of(uses, [&](const semantic::UseSite& use) {
             return document.dominates(to, use.operation, registry);
           });
  });
  return candidates;
}

// With `structural` false, no insert or erase: the edit keeps hybrid
// retention.
std::optional<EditCommand> random_command(const Document& document,
                                          const dialect::DialectRegistry& registry,
                                          bool structural, std::mt19937& random) {
  std::vector<OperationId> live(document.live_operations().begin(),
                                document.live_operations().end());
  if (live.empty()) {
    return CompactPoolsCommand{};
  }
  const OperationId operation = live[random() % live.size()];
  const semantic::Operation& record = *document.operation(operation);
  switch (structural ? random() % 9 : 2 + random() % 7) {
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
      // Mostly a used value replaced by another that dominates every use;
      // sometimes the value itself, or an arbitrary value of the document,
      // which commit may refuse (a use it no longer dominates) or the
      // command itself (a type that differs).
      std::optional<semantic::OperationResult> from;
      std::vector<semantic::ValueId> others;
      for (int attempt = 0; attempt < 8 && others.empty(); ++attempt) {
        const OperationId defining = attempt == 0 ? operation : live[random() % live.size()];
        const auto results = document.result_types(defining);
        if (results->empty()) {
          continue;
        }
        from = semantic::OperationResult{
            defining, static_cast<std::uint32_t>(random() % results->size())};
        if (!document.uses(*from).empty()) {
          others = replacements_for(document, *from, registry);
        }
      }
      if (!from) {
        return std::nullopt;
      }
      const auto pick = random() % 8;
      if (pick == 0 || (others.empty() && pick < 6)) {
        return ReplaceAllUsesCommand{*from, *from};
      }
      if (pick < 6) {
        return ReplaceAllUsesCommand{*from, others[random() % others.size()]};
      }
      const OperationId elsewhere = live[random() % live.size()];
      if (document.result_types(elsewhere)->empty()) {
        return std::nullopt;
      }
      return ReplaceAllUsesCommand{*from, semantic::OperationResult{elsewhere, 0}};
    }
    case 4: {
      std::vector<semantic::TypeSpec> types;
      for (const semantic::TypeId& id : *document.result_types(operation)) {
        types.push_back({*document.type_value(id), std::string(*document.type_spelling(id))});
      }
      return ReplaceResultTypesCommand{operation, std::move(types)};
    }
    case 5:
    case 6:
    case 7: {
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

// The source with every changed operation and block written anew reads
// back as the edited document.
void check_preserving(const Document& document, const dialect::DialectRegistry& registry,
                      bool multiline, const std::string& file) {
  SCOPED_TRACE(file);
  ASSERT_EQ(document.retention, RetentionMode::Hybrid);
  const auto bytes = printer::preserving_bytes(document, multiline);
  ASSERT_TRUE(bytes) << printer::to_string(bytes.error());
  const std::string text(bytes->begin(), bytes->end());
  const auto again = lower_strict(text, registry);
  ASSERT_TRUE(again) << text;
  EXPECT_TRUE(printer::compare::structurally_eq(document, *again)) << text;
}

TEST(EditPropertyTest, RandomEditsOfCorpusDocumentsKeepThemValid) {
  const auto files = generic_and_mlir_corpus_files();
  KAVREL_REQUIRE_CORPUS(!files.empty(), "the corpus");
  const auto& registry = dialect::DialectRegistry::baseline();
  std::mt19937 random(26);
  std::size_t edited = 0;
  std::size_t committed = 0;
  std::size_t preserved = 0;
  std::size_t rewired = 0;
  for (std::size_t at = 0; at < files.size(); at += SAMPLE_EVERY) {
    const auto bytes = read_file_bytes(files[at]);
    if (bytes.size() > MAX_FILE_BYTES) {
      continue;
    }
    auto document = lower_strict(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), registry,
        RetentionMode::Hybrid);
    if (!document) {
      continue;
    }
    ++edited;
    for (int transaction = 0; transaction < TRANSACTIONS; ++transaction) {
      // The first half of the transactions keep the source retained.
      const bool structural = transaction >= TRANSACTIONS / 2;
      std::vector<EditCommand> commands;
      for (int n = 0; n < COMMANDS_PER_TRANSACTION; ++n) {
        if (auto command = random_command(*document, registry, structural, random)) {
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
        if (document->retention == RetentionMode::Hybrid) {
          ++preserved;
          check_preserving(*document, registry, random() % 2 == 0, files[at].string());
        }
        for (std::size_t i = 0; i < commands.size(); ++i) {
          const auto* replace = std::get_if<ReplaceAllUsesCommand>(&commands[i]);
          if (replace != nullptr && !(replace->from == replace->to) &&
              std::get<std::uint64_t>((*outcome)[i]) > 0) {
            ++rewired;
          }
        }
      } else {
        EXPECT_EQ(canonical(*document), before) << files[at];
        EXPECT_EQ(document->revision, revision);
      }
    }
  }
  // The sample holds a few dozen documents that lower strictly (23 at
  // the time of writing, with 82 committed edits, 56 of them written
  // source-preserving and 15 replacing the uses of a value by another).
  EXPECT_GT(edited, 10u);
  EXPECT_GT(committed, 20u);
  EXPECT_GT(preserved, 10u);
  EXPECT_GT(rewired, 3u);
}

}  // namespace
}  // namespace kavrel::testing
