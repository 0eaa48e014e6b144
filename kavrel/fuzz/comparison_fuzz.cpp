// Compares documents made from random bytes: one random program built twice
// apart (other generation stamps, tables filled in another order), then
// damaged at random: records, ranges and handles pointed anywhere, into the
// other document, at erased operations, out of their tables. No comparison
// may crash, recurse without bound or loop; an undamaged pair compares
// equal both ways round; and comparing in one walk always answers as the
// correspondence and the comparison after it do.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../tests/support/document_builder.hpp"
#include "printer/compare/correspondence.hpp"
#include "printer/compare/structural_equality.hpp"
#include "semantic/document.hpp"

namespace {

using namespace kavrel::semantic;
using kavrel::printer::compare::Correspondence;
using kavrel::printer::compare::structurally_eq;
using kavrel::testing::DocumentBuilder;
using kavrel::testing::OpParts;

// Builds two documents from one input, compares them, damages them and compares again. Two data
// providers over the same bytes drive two Program objects, whose draws must stay in step for the
// documents to come out equal. Damage then goes on drawing from the first provider alone and
// alters either document in place. After that only agreement between the one-walk and the two-step
// comparison is demanded, not a particular answer. A broken expectation aborts the process, which
// the fuzzer reports as a crash, whether or not assertions are compiled in.
void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Builds one program from the bytes. Every choice depends on the bytes and
// on counts of what was made, never on the document's tables, so that the
// same bytes give the same program in both copies.
class Program {
 public:
  Program(FuzzedDataProvider& data, bool second_copy)
      : data_(data),
        builder_(kavrel::testing::stamps_after(second_copy ? 3 : 0), RetentionMode::Semantic) {
    // These entries come before the program's own, so the same types, attributes and locations can
    // sit at other indexes in the second copy. Nothing here may draw from data_, or the two copies
    // would read different choices from then on.
    if (second_copy) {
      builder_.float_type("f80");
      builder_.string_attribute("unrelated");
      builder_.location(LocationValue::Unknown{}, "unknown");
    }
    // A braced list is evaluated from left to right, so both copies make the three types in the
    // same order.
    types_ = {builder_.integer_type(32), builder_.index_type(), builder_.float_type("f32")};
  }

  // Can be called once, on an expiring Program, because finish() takes the builder's contents.
  Document build() && {
    // The number of steps is drawn once, before the first operation. A provider without bytes
    // returns the lower bound, so empty input makes an empty program.
    for (int step = data_.ConsumeIntegralInRange(0, 40); step > 0; --step) {
      operation();
    }
    return std::move(builder_).finish();
  }

 private:
  // The constructor puts three types in the list, so size() - 1 cannot wrap.
  TypeId type() { return types_[data_.ConsumeIntegralInRange<std::size_t>(0, types_.size() - 1)]; }

  AttributeId attribute() {
    static const char* const texts[] = {"1:i32", "1.0", "1.00", "\"s\""};
    // Two of the five outcomes lead to the float branch, which picks "1.0" or "1.00": one number
    // in two spellings.
    switch (data_.ConsumeIntegralInRange(0, 4)) {
      case 0:
        return builder_.bool_attribute(data_.ConsumeBool());
      case 1:
        return builder_.attribute(AttributeValue::Integer{texts[0]}, texts[0]);
      case 2:
      case 3: {
        const char* text = texts[data_.ConsumeIntegralInRange(1, 2)];
        return builder_.attribute(AttributeValue::Float{text}, text);
      }
      default:
        return builder_.string_attribute("s");
    }
  }

  // A result of an operation made before, or an argument of a block.
  std::optional<ValueReference> value() {
    // If the draw asks for a result and none exists yet, control falls through to the block
    // arguments. If it asks for an argument and there is none, the answer is nullopt, even when
    // results exist.
    if (data_.ConsumeBool() && !results_.empty()) {
      const auto& [operation, count] =
          results_[data_.ConsumeIntegralInRange<std::size_t>(0, results_.size() - 1)];
      // Only operations with at least one result are listed in results_, so count - 1 does not
      // wrap. The same holds for arguments_ below.
      return builder_.result(operation, data_.ConsumeIntegralInRange<std::uint32_t>(0, count - 1));
    }
    if (!arguments_.empty()) {
      const auto& [block, count] =
          arguments_[data_.ConsumeIntegralInRange<std::size_t>(0, arguments_.size() - 1)];
      return builder_.argument(block, data_.ConsumeIntegralInRange<std::uint32_t>(0, count - 1));
    }
    return std::nullopt;
  }

  // Draws all parts of an operation before making it and records its results and blocks only
  // afterwards. Its operands and successors can therefore refer only to what earlier steps made.
  void operation() {
    static const char* const names[] = {"test.a", "test.b", "func.return", "cf.br"};
    OpParts parts;
    std::vector<ValueReference> operands;
    for (int i = data_.ConsumeIntegralInRange(0, 3); i > 0; --i) {
      // A missing value is dropped, so an operation may end up with fewer operands than were
      // drawn.
      if (const auto operand = value()) {
        operands.push_back(*operand);
      }
    }
    parts.operands(std::move(operands));
    std::vector<TypeId> results;
    for (int i = data_.ConsumeIntegralInRange(0, 2); i > 0; --i) {
      results.push_back(type());
    }
    // The size has to be read before the vector is moved into parts.
    const auto result_count = static_cast<std::uint32_t>(results.size());
    parts.results(std::move(results));
    for (int i = data_.ConsumeIntegralInRange(0, 2); i > 0; --i) {
      // Both arguments draw from data_, and C++ leaves open which goes first. The copies still
      // agree, because the same compiled code builds both. Two draws may also choose the same
      // name.
      parts.attribute(data_.ConsumeBool() ? "a" : "b", attribute());
    }
    if (data_.ConsumeIntegralInRange(0, 3) == 0) {
      parts.property("p", attribute());
    }
    if (data_.ConsumeIntegralInRange(0, 3) == 0) {
      parts.location(
          data_.ConsumeBool()
              ? builder_.location(LocationValue::Unknown{}, "unknown")
              : builder_.location(LocationValue::FileLineColumn{"\"f\"", 1, 2}, "\"f\":1:2"));
    }
    // The count is drawn even when there are no blocks; the loop then simply does not run.
    for (int i = data_.ConsumeIntegralInRange(0, 2); i > 0 && !blocks_.empty(); --i) {
      std::vector<ValueReference> arguments;
      if (const auto argument = value(); argument && data_.ConsumeBool()) {
        arguments.push_back(*argument);
      }
      parts.successor(blocks_[data_.ConsumeIntegralInRange<std::size_t>(0, blocks_.size() - 1)],
                      std::move(arguments));
    }
    const std::uint32_t region_count = data_.ConsumeIntegralInRange<std::uint32_t>(0, 2);
    parts.regions(region_count);
    const char* name = names[data_.ConsumeIntegralInRange(0, 3)];
    // Becomes a root if there is no block yet, and otherwise one time in four. In the remaining
    // cases it goes to the end of a block made in an earlier step.
    const OperationId made =
        blocks_.empty() || data_.ConsumeIntegralInRange(0, 3) == 0
            ? builder_.root(name, std::move(parts))
            : builder_.append(
                  blocks_[data_.ConsumeIntegralInRange<std::size_t>(0, blocks_.size() - 1)], name,
                  std::move(parts));
    if (result_count > 0) {
      results_.push_back({made, result_count});
    }
    // Regions are filled only now, since builder_.region needs the handle of the finished
    // operation. A region may be left without blocks.
    for (std::uint32_t r = 0; r < region_count; ++r) {
      for (int k = data_.ConsumeIntegralInRange(0, 2); k > 0; --k) {
        std::vector<TypeId> argument_types;
        for (int a = data_.ConsumeIntegralInRange(0, 2); a > 0; --a) {
          argument_types.push_back(type());
        }
        const auto argument_count = static_cast<std::uint32_t>(argument_types.size());
        const BlockId block =
            builder_.add_block(builder_.region(made, r), std::move(argument_types));
        blocks_.push_back(block);
        if (argument_count > 0) {
          arguments_.push_back({block, argument_count});
        }
      }
    }
  }

  FuzzedDataProvider& data_;
  DocumentBuilder builder_;
  std::vector<TypeId> types_;
  std::vector<BlockId> blocks_;
  std::vector<std::pair<OperationId, std::uint32_t>> results_;
  std::vector<std::pair<BlockId, std::uint32_t>> arguments_;
};

// Points one part of `document` somewhere else: a range anywhere in or past
// its pool, a handle of another slot, generation or document, or a list of
// such handles pushed for the purpose.
class Damage {
 public:
  Damage(FuzzedDataProvider& data, Document& document, const Document& other)
      : data_(data), document_(document), other_(other) {}

  void apply() {
    if (document_.operations.empty()) {
      return;
    }
    // The reference holds through the switch: the cases push to pools and change other tables, but
    // none grows document_.operations.
    Operation& op = document_.operations[pick(document_.operations.size())];
    // Each call makes one change; 14, the highest draw, goes to the default case.
    switch (data_.ConsumeIntegralInRange(0, 14)) {
      case 0:
        op.name = StringIndex(small());
        break;
      case 1:
        op.function_type = handle<TypeIndex>(document_.type_generations);
        break;
      case 2:
        op.location = data_.ConsumeBool()
                          ? std::nullopt
                          : std::optional<LocationId>({owner(), LocationIndex(small())});
        break;
      case 3:
        // The new list goes into the pool and only the operation's range is redirected; the old
        // list stays where it was. The other cases that use push work the same way.
        op.operands = push(document_.value_reference_pool, [&] { return reference(); });
        break;
      case 4:
        op.results = push(document_.type_id_pool,
                          [&] { return handle<TypeIndex>(document_.type_generations); });
        break;
      case 5:
        op.attributes = push(document_.named_entry_pool, [&] {
          return NamedEntry{StringIndex(small()),
                            handle<AttributeIndex>(document_.attribute_generations)};
        });
        break;
      case 6:
        op.regions =
            push(document_.region_id_pool, [&] { return RegionId{owner(), RegionIndex(small())}; });
        break;
      case 7:
        op.successors = push(document_.successor_pool, [&] {
          return Successor{{owner(), BlockIndex(small())},
                           std::nullopt,
                           document_.owned(range<ValueReference>())};
        });
        break;
      case 8:
        // Nothing is pushed here, so the range may cover entries of other operations or lie past
        // the pool's end.
        op.properties = range<NamedEntry>();
        break;
      case 9:
        // Flips the flag, so a second hit on the same slot undoes the first. The slot is drawn
        // anew and need not be that of op.
        document_.operation_live[pick(document_.operation_live.size())] ^= 1;
        break;
      case 10:
        // Handles made earlier keep the old generation, so those to this slot become stale while
        // the record itself stays unchanged.
        ++document_.operation_generations[pick(document_.operation_generations.size())];
        break;
      case 11:
        document_.root_operation_range = range<OperationId>();
        break;
      case 12:
        if (!document_.blocks.empty()) {
          Block& block = document_.blocks[pick(document_.blocks.size())];
          // Any operation may be listed, including one whose own region holds this block, which
          // closes a cycle for a comparison to run into.
          block.operations = push(document_.operation_id_pool, [&] {
            return handle<OperationIndex>(document_.operation_generations);
          });
        }
        break;
      case 13:
        if (!document_.blocks.empty()) {
          Block& block = document_.blocks[pick(document_.blocks.size())];
          block.argument_locations.clear();
          // Puts in zero to three locations without looking at the block's arguments, so the two
          // counts may disagree.
          for (int i = data_.ConsumeIntegralInRange(0, 3); i > 0; --i) {
            block.argument_locations.push_back(
                data_.ConsumeBool() ? std::nullopt
                                    : std::optional<LocationId>({owner(), LocationIndex(small())}));
          }
        }
        break;
      default:
        if (!document_.regions.empty()) {
          Region& region = document_.regions[pick(document_.regions.size())];
          // Both numbers run from 0 to 80, unlike those of range(), whose second number stops at
          // 4, and the owner may be the other document.
          region.block_range = {owner(), small(), small()};
        }
        break;
    }
  }

 private:
  // The size must not be 0, or size - 1 would wrap; callers test for empty tables first.
  std::size_t pick(std::size_t size) {
    return data_.ConsumeIntegralInRange<std::size_t>(0, size - 1);
  }
  // Small numbers reach every entry of these tables and a few past them.
  std::uint32_t small() { return data_.ConsumeIntegralInRange<std::uint32_t>(0, 80); }
  // One time in eight the handle carries the identity of the other document.
  U128 owner() {
    return data_.ConsumeIntegralInRange(0, 7) == 0 ? other_.identity_value
                                                   : document_.identity_value;
  }
  template <typename T>
  ListRange<T> range() {
    return {small(), data_.ConsumeIntegralInRange<std::uint32_t>(0, 4)};
  }
  // A handle to a slot with its own generation, mostly; else one off.
  template <typename Index>
  GenerationalId<Index> handle(const std::vector<std::uint32_t>& generations) {
    const std::uint32_t slot = small();
    // A slot past the table has no generation to copy and gets 1. A slot whose generation is 7
    // yields 7, or 8 in one case out of four.
    std::uint32_t generation = slot < generations.size() ? generations[slot] : 1;
    if (data_.ConsumeIntegralInRange(0, 3) == 0) {
      ++generation;
    }
    return {owner(), Index(slot), generation};
  }
  ValueReference reference() {
    switch (data_.ConsumeIntegralInRange(0, 2)) {
      case 0:
        // Program gives an operation at most two results and a block at most two arguments, so
        // index 2 is past the end of anything it made.
        return OperationResult{handle<OperationIndex>(document_.operation_generations),
                               data_.ConsumeIntegralInRange<std::uint32_t>(0, 2)};
      case 1:
        return BlockArgument{{owner(), BlockIndex(small())},
                             data_.ConsumeIntegralInRange<std::uint32_t>(0, 2)};
      default:
        return ValueReference::unresolved({owner(), DiagnosticIndex(small())});
    }
  }
  template <typename T, typename Make>
  ListRange<T> push(ListPool<T>& pool, Make&& make) {
    std::vector<T> list;
    for (int i = data_.ConsumeIntegralInRange(0, 3); i > 0; --i) {
      list.push_back(make());
    }
    // The whole list is gathered first and pushed in one go, so its items lie side by side in the
    // pool. It may be empty.
    const auto pushed = pool.push(std::span<const T>(list));
    check(pushed.has_value());
    return *pushed;
  }

  FuzzedDataProvider& data_;
  Document& document_;
  const Document& other_;
};

// A pair for which no correspondence can be built counts as unequal, so Correspondence::compare
// has to answer false for it as well.
bool in_two_steps(const Document& a, const Document& b) {
  const auto correspondence = Correspondence::build(a, b);
  return correspondence && correspondence->equal_documents(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  FuzzedDataProvider again(bytes, size);
  Document first = Program(data, false).build();
  Document second = Program(again, true).build();
  // Must run before any damage, as this is the one place where equality itself is required.
  check(structurally_eq(first, second) && structurally_eq(second, first));

  // At least one change is always tried. Once the bytes have run out, the draws give 1 and false,
  // so the second document gets a single change.
  for (int i = data.ConsumeIntegralInRange(1, 4); i > 0; --i) {
    if (data.ConsumeBool()) {
      Damage(data, first, second).apply();
    } else {
      Damage(data, second, first).apply();
    }
  }
  // The last pair sets the first document, damaged or not, against itself. Even there no
  // particular answer is expected, as damaged records need not equal themselves.
  for (const auto& [a, b] :
       {std::pair{&first, &second}, std::pair{&second, &first}, std::pair{&first, &first}}) {
    check(Correspondence::compare(*a, *b) == in_two_steps(*a, *b));
    (void)structurally_eq(*a, *b);
  }
  return 0;
}
