/*
 * Turns the flat operand list of a generic-form branch into one operand range per successor,
 * editing the operation's record in place. The entry point at the end marks the record, then
 * checks that the function type restates the operand types before anything is rewritten. The local
 * class holds that one record: it looks for segment sizes, computes a split from them and then
 * applies it. Looking and splitting only read, so a split that fails leaves operands, entries and
 * function type untouched. The order matters, because both splitting and applying depend on what
 * the search found.
 */
#include "semantic/lowering/branch_operands.hpp"

#include <charconv>
#include <string_view>

namespace kavrel::semantic::lowering {
namespace {

using representation::NodeId;
using representation::SyntaxKind;

constexpr std::string_view NO_OPERANDS = "() -> ()";

// Where the operands split: how many are the branch's own, and how many
// each successor takes, in order.
struct OperandSplit {
  // Together with the sum of `arguments` this equals the operand count, so the ranges cut from a
  // split neither overlap nor run past the list.
  std::uint32_t own = 0;
  std::vector<std::uint32_t> arguments;
};

// The position of the entry `name` among the entries; none when absent.
std::optional<std::size_t> entry_position(const Document& document,
                                          std::span<const NamedEntry> entries,
                                          std::string_view name) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (document.string(entries[i].name) == name) {
      return i;
    }
  }
  return std::nullopt;
}

// `array<i32: a, b, ...>` as its members; none for any other value.
std::optional<std::vector<std::uint32_t>> segment_sizes(const AttributeValue* value) {
  const auto* array = value == nullptr ? nullptr : value->get_if<AttributeValue::DenseArray>();
  if (array == nullptr || array->element_type != "i32") {
    return std::nullopt;
  }
  const DenseArrayMembers& members = array->elements;
  // An empty array passes whatever its packing and yields no sizes; the split then refuses it,
  // since it wants three.
  if (members.packing() != DenseArrayMembers::Packing::Integer && !members.empty()) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> sizes;
  sizes.reserve(members.size());
  const bool all_sizes = members.each_spelling([&](std::string_view text) {
    std::uint32_t size = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, size);
    sizes.push_back(size);
    // The whole spelling must be consumed, so a negative member, one above 32 bits or one with
    // trailing characters makes the whole array unusable.
    return error == std::errc{} && stop == end;
  });
  if (!all_sizes) {
    return std::nullopt;
  }
  return sizes;
}

// Whether the function type lists exactly the operands' types and no
// result: the generic form's restatement of what the values say.
bool restates_operand_types(const Document& document, const Operation& record,
                            std::span<const ValueReference> operands) {
  const TypeValue* type = document.type_value(record.function_type);
  const auto* function = type == nullptr ? nullptr : type->get_if<TypeValue::Function>();
  if (function == nullptr || !function->results.empty() ||
      function->inputs.size() != operands.size()) {
    return false;
  }
  for (std::size_t i = 0; i < operands.size(); ++i) {
    // Types are compared by value, position by position; an operand whose type is not known counts
    // as a mismatch.
    const TypeValue* given = document.value_type_value(operands[i]);
    if (given == nullptr || !(*given == function->inputs[i])) {
      return false;
    }
  }
  return true;
}

// One successor with arguments of its own is enough to answer for the whole operation.
bool carries_arguments(const LoweringContext& context, std::span<const NodeId> successors) {
  for (const NodeId successor : successors) {
    for (const NodeId child : context.tree.children(successor)) {
      if (context.tree.node(child).kind == SyntaxKind::SuccessorArguments) {
        return true;
      }
    }
  }
  return false;
}

class SuccessorOperands {
 public:
  SuccessorOperands(LoweringContext& context, std::uint32_t operation)
      : context_(context),
        document_(context.document),
        record_(context.document.operations[operation]),
        at_(context.operation_range(operation)) {}

  // The split of a conditional branch comes from its segment sizes, which
  // leave the operation: the successors now say it. A successor branch
  // passes every operand.
  std::optional<OperandSplit> split(std::size_t successors, std::size_t operands) {
    // With segment sizes present, a single successor falls through to the refusal below.
    if (successors == 1 && !segments_) {
      return OperandSplit{0, {static_cast<std::uint32_t>(operands)}};
    }
    if (successors != 2) {
      return std::nullopt;
    }
    if (!segments_) {
      // Nothing but the condition: no property is needed to tell.
      return operands == 1 ? std::optional(OperandSplit{1, {0, 0}}) : std::nullopt;
    }
    const auto sizes = segment_sizes(document_.attribute_value(segments_->entry.attribute));
    // The sum is taken in 64 bits, so large sizes cannot wrap around to the operand count. With
    // four operands, sizes 1, 2, 1 give one own operand, two for the first successor and one for
    // the second.
    if (!sizes || sizes->size() != 3 ||
        std::uint64_t{(*sizes)[0]} + (*sizes)[1] + (*sizes)[2] != operands) {
      return std::nullopt;
    }
    return OperandSplit{(*sizes)[0], {(*sizes)[1], (*sizes)[2]}};
  }

  // Finds the segment sizes among the properties, or among the attributes
  // where older generic text writes them.
  void find_segments() {
    // Properties are searched first; if both lists hold the entry, the one among the attributes
    // stays.
    for (ListRange<NamedEntry>* list : {&record_.properties, &record_.attributes}) {
      const auto entries = document_.named_entry_pool.list(*list);
      if (!entries) {
        continue;
      }
      if (const auto at = entry_position(document_, *entries, OPERAND_SEGMENT_SIZES)) {
        segments_ = Segments{list, *at, (*entries)[*at]};
        return;
      }
    }
  }

  std::vector<ListRange<ValueReference>> apply(const OperandSplit& split) {
    std::vector<ListRange<ValueReference>> ranges;
    // The ranges point into the pool where the operands already lie, so no value is copied. If the
    // operands start at 10 and the split is 1 with 2 and 1, the successors get 11 to 12 and 13,
    // and the record keeps only 10.
    std::uint32_t next = record_.operands.start + split.own;
    for (const std::uint32_t count : split.arguments) {
      ranges.push_back({next, count});
      next += count;
    }
    record_.operands.length = split.own;
    if (segments_) {
      drop_segments();
    }
    make_function_type_empty();
    return ranges;
  }

  void make_function_type_empty() {
    record_.function_type = context_.intern_type(NO_OPERANDS, at_);
  }

 private:
  struct Segments {
    // Points at a field of the operation's record, so the record must stay in place while this
    // object lives.
    ListRange<NamedEntry>* list;
    std::size_t position;
    NamedEntry entry;
  };

  void drop_segments() {
    ListRange<NamedEntry>& list = *segments_->list;
    const auto entries = document_.named_entry_pool.list(list);
    if (!entries) {
      return;
    }
    // The remaining entries keep their order and are pushed as a new list, to which the record's
    // range is then redirected.
    std::vector<NamedEntry> kept(entries->begin(), entries->end());
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(segments_->position));
    list = kept.empty()
               ? ListRange<NamedEntry>{}
               : context_.push(document_.named_entry_pool, std::span<const NamedEntry>(kept), at_);
  }

  LoweringContext& context_;
  Document& document_;
  Operation& record_;
  source::TextRange at_;
  // Empty until find_segments() finds an entry.
  std::optional<Segments> segments_;
};

bool passes_successor_operands(const dialect::DialectRegistry& registry,
                               std::optional<std::string_view> name) {
  const dialect::OperationDescriptor* descriptor = name ? registry.operation(*name) : nullptr;
  return descriptor != nullptr &&
         (descriptor->program == dialect::AssemblyProgram::Successor ||
          descriptor->program == dialect::AssemblyProgram::ConditionalBranch);
}

}  // namespace

std::optional<std::vector<ListRange<ValueReference>>> take_successor_operands(
    LoweringContext& context, std::uint32_t operation, std::span<const NodeId> successors) {
  Document& document = context.document;
  if (operation >= document.operations.size()) {
    return std::nullopt;
  }
  Operation& record = document.operations[operation];
  // Set before the early returns, so operations that are not in generic form are marked too.
  record.successor_operands =
      passes_successor_operands(context.registry, document.string(record.name));
  if (!record.successor_operands ||
      context.tree.node(context.syntax.operations[operation]).kind != SyntaxKind::Operation) {
    return std::nullopt;
  }
  const auto operands = document.value_reference_pool.list(record.operands);
  if (!operands || !restates_operand_types(document, record, *operands)) {
    return std::nullopt;
  }
  SuccessorOperands taking(context, operation);
  // The operand list then holds only the branch's own operands, so there is nothing to cut and
  // only the function type changes.
  if (carries_arguments(context, successors)) {
    taking.make_function_type_empty();
    return std::nullopt;
  }
  taking.find_segments();
  const auto split = taking.split(successors.size(), operands->size());
  if (!split) {
    return std::nullopt;
  }
  return taking.apply(*split);
}

}  // namespace kavrel::semantic::lowering
