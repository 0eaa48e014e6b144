// Replays random command sequences on a document lowered from the input:
// handles of live, erased and invented operations, of another document,
// values out of range, spellings that do and do not match their values.
// No sequence may crash; a refused edit leaves the document's canonical
// text and revision as they were, and a committed one validates.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/parsed_input.hpp"
#include "dialect/registry.hpp"
#include "printer/print_document.hpp"
#include "edit/edit_commands.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace {

using namespace kavrel::semantic;
using namespace kavrel::semantic::edit;

// Calls abort() rather than assert, so the checks also hold in builds with NDEBUG, and libFuzzer
// records the failing input as a crash.
void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Lowers strictly (the false argument), so a text that parses but gives no document is turned away
// just like one that does not parse. Both cases return nullopt and leave the choice of a
// substitute to the caller.
std::optional<Document> lower(std::string_view text) {
  const auto& registry = kavrel::dialect::DialectRegistry::baseline();
  auto parsed = kavrel::testing::parse_input(text, registry);
  if (!parsed) {
    return std::nullopt;
  }
  auto lowered = lowering::lower_with_registry(*parsed, false, RetentionMode::Hybrid, registry);
  if (!lowered.document) {
    return std::nullopt;
  }
  return std::move(*lowered.document);
}

// Must itself parse and lower strictly under the baseline registry, or the entry point aborts on
// every input. It offers targets for the edits: two blocks with arguments, a successor argument, a
// result in use, and the names k and sym_name that the commands below use.
constexpr std::string_view FALLBACK = R"("builtin.module"() ({
^bb0:
  "func.func"() <{function_type = (i32) -> i32, sym_name = "f"}> ({
  ^bb1(%a: i32):
    %0 = "t.op"(%a) {k = 1 : i32} : (i32) -> i32
    "cf.br"()[^bb2 : (%0 : i32)] : () -> ()
  ^bb2(%n: i32):
    "func.return"(%n) : (i32) -> ()
  }) : () -> ()
}) : () -> ()
)";

std::string canonical(const Document& document) {
  std::string text;
  if (!kavrel::printer::print_with_registry(document, text, false, false,
                                            kavrel::dialect::DialectRegistry::empty())) {
    // Replaces any partial output with one fixed marker, so two failed prints compare equal.
    text = "<unprintable>";
  }
  return text;
}

// Values and spelled_values drawn from small fixed sets; the spellings of
// each set include ones that do not fit the value.
struct Vocabulary {
  std::vector<TypeSpec> types;
  std::vector<AttributeSpec> attributes;
};

// Takes at most the first eight entries of each table and adds each twice: once with its own
// spelling, found at the same index, and once with a foreign one. Type 5, for example, is paired
// with misspelling 5 % 4 = 1, "((".
Vocabulary vocabulary(const Document& source) {
  Vocabulary v;
  const std::vector<std::string_view> misspellings{"i1", "((", "i32, i64", "f32"};
  for (std::size_t i = 0; i < source.type_table.size() && i < 8; ++i) {
    v.types.push_back({source.type_table[i], source.type_spellings[i]});
    v.types.push_back({source.type_table[i], std::string(misspellings[i % misspellings.size()])});
  }
  for (std::size_t i = 0; i < source.attribute_table.size() && i < 8; ++i) {
    v.attributes.push_back({source.attribute_table[i], "k", source.attribute_spellings[i]});
    // This spelling holds a second entry after the comma, so it would read as two attributes if
    // copied into a dictionary as it stands.
    v.attributes.push_back({source.attribute_table[i], "sym_name", "1 : i32, x = 2"});
  }
  return v;
}

class Commands {
 public:
  // Keeps references, so both documents must outlive this object and handles are drawn from the
  // document as edited so far. The vocabulary is a copy made here and does not follow later edits.
  Commands(const Document& document, const Document& foreign, std::uint64_t seed)
      : document_(document), foreign_(foreign), random_(seed), vocabulary_(vocabulary(document)) {}

  OperationId operation() {
    std::vector<OperationId> live(document_.live_operations().begin(),
                                  document_.live_operations().end());
    // Cases 3 and 4 take the default, so at least two draws in five name a live operation if there
    // is one. A case whose table is empty ends there too.
    switch (pick(5)) {
      case 0:
        if (!foreign_.operations.empty()) {
          return foreign_.operations[pick(foreign_.operations.size())].id;
        }
        break;
      case 1:
        // Carries the document's own identity, so only the index (0 to 63) and generation (0 to 7)
        // can give it away. By chance it may name a real operation.
        return {document_.identity_value, OperationIndex(static_cast<std::uint32_t>(pick(64))),
                static_cast<std::uint32_t>(pick(8))};
      case 2:
        if (!document_.operations.empty()) {
          OperationId id = document_.operations[pick(document_.operations.size())].id;
          // Adds 0 or 1, so half of these handles have a generation one ahead of the stored one.
          id.generation += static_cast<std::uint32_t>(pick(2));
          return id;
        }
        break;
      default:
        break;
    }
    return live.empty() ? OperationId{} : live[pick(live.size())];
  }

  BlockId block() {
    // Reaches two past the end: with 3 blocks the index runs from 0 to 4, and 3 and 4 name no
    // block.
    const std::size_t count = document_.blocks.size() + 2;
    return {pick(6) == 0 ? foreign_.identity_value : document_.identity_value,
            BlockIndex(static_cast<std::uint32_t>(pick(count)))};
  }

  ValueId value() {
    if (pick(2) == 0) {
      return BlockArgument{block(), static_cast<std::uint32_t>(pick(3))};
    }
    return OperationResult{operation(), static_cast<std::uint32_t>(pick(3))};
  }

  TypeSpec type() {
    if (vocabulary_.types.empty()) {
      return {TypeValue::Index{}, "index"};
    }
    return vocabulary_.types[pick(vocabulary_.types.size())];
  }
  AttributeSpec attribute() {
    if (vocabulary_.attributes.empty()) {
      return {AttributeValue::Boolean{true}, "k", "true"};
    }
    return vocabulary_.attributes[pick(vocabulary_.attributes.size())];
  }

  EditCommand next() {
    switch (pick(10)) {
      case 0: {
        OperationSpec spec{"t.new", {}, {}, type(), {}, {}};
        for (std::size_t n = pick(3); n > 0; --n) {
          spec.operands.push_back(value());
        }
        for (std::size_t n = pick(2); n > 0; --n) {
          spec.result_types.push_back(type());
        }
        if (pick(2) == 0) {
          spec.attributes.push_back(attribute());
        }
        InsertPosition position = RootPosition{pick(4)};
        if (pick(2) == 0) {
          position = BlockPosition{block(), pick(4)};
        }
        return InsertCommand{position, std::move(spec)};
      }
      case 1:
        return EraseCommand{operation()};
      case 2:
        return RewireOperandCommand{operation(), pick(3), value()};
      case 3:
        return RewireSuccessorArgumentCommand{operation(), pick(2), pick(2), value()};
      case 4:
        // Braces fix the order of the two draws from left to right, so one seed gives the same
        // command with every compiler.
        return ReplaceAllUsesCommand{value(), value()};
      case 5:
        return SetNamedValueCommand{operation(), attribute(), pick(2) == 0};
      case 6:
        return RemoveNamedValueCommand{operation(), pick(2) == 0 ? "k" : "sym_name", pick(2) == 0};
      case 7: {
        std::vector<TypeSpec> types;
        for (std::size_t n = pick(3); n > 0; --n) {
          types.push_back(type());
        }
        return ReplaceResultTypesCommand{operation(), std::move(types)};
      }
      default:
        return CompactPoolsCommand{};
    }
  }

 private:
  // A bound of 0 gives 0 without dividing, but 0 is no valid index into an empty table, so callers
  // test for that first.
  std::uint64_t pick(std::uint64_t bound) { return bound == 0 ? 0 : random_() % bound; }

  const Document& document_;
  const Document& foreign_;
  std::mt19937_64 random_;
  Vocabulary vocabulary_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // ConsumeIntegral takes its bytes from the end of the data, so the text still starts at the
  // input's first byte.
  const std::uint64_t seed = provider.ConsumeIntegral<std::uint64_t>();
  const std::string text = provider.ConsumeRemainingBytesAsString();
  auto document = lower(text);
  if (!document) {
    document = lower(FALLBACK);
  }
  const auto foreign = lower(FALLBACK);
  check(document && foreign);
  const auto& registry = kavrel::dialect::DialectRegistry::baseline();
  Commands commands(*document, *foreign, seed);
  for (int transaction = 0; transaction < 4; ++transaction) {
    std::vector<EditCommand> batch;
    // Each transaction shifts the seed by another byte and gets 1 to 6 commands. Seed 0x0A07 gives
    // 1 + 2567 % 6 = 6, then 1 + 10 % 6 = 5, then 1 and 1.
    const std::size_t count = 1 + (seed >> (transaction * 8)) % 6;
    for (std::size_t n = 0; n < count; ++n) {
      // The whole batch is drawn before any of it runs, so a later command may name an operation
      // that an earlier one erases.
      batch.push_back(commands.next());
    }
    const std::string before = canonical(*document);
    const std::uint64_t revision = document->revision;
    const auto outcome = run_edit(*document, registry, batch);
    if (outcome) {
      // The revision rises by one for the batch, not for each command.
      check(document->revision == revision + 1);
      check(validate_structure(*document).has_value());
    } else {
      check(document->revision == revision);
      // Holds for the batch as a whole: commands ahead of the refused one must leave no trace
      // either. The next transaction goes on from this same document.
      check(canonical(*document) == before);
    }
  }
  return 0;
}
