// The call, return and branch programs: operations whose custom text lists
// their operands or successors and ends the operation.

#include <array>

#include "printer/programs/program_printers.hpp"

namespace kavrel::printer::programs {
namespace {

using semantic::Document;
using semantic::TypeValue;

// Whether the stored result types are the function type's results: the
// call form gives its results the types its function type lists.
bool results_are(const Document& document, const semantic::Operation& record,
                 const std::vector<TypeValue>& results) {
  const auto stored = document.type_id_pool.list(record.results);
  if (!stored || stored->size() != results.size()) {
    return false;
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    const TypeValue* type = document.type_value((*stored)[i]);
    if (type == nullptr || !(*type == results[i])) {
      return false;
    }
  }
  return true;
}

// The successors of a branch form: `count` of them, and the `() -> ()`
// function type that its text lowers to.
std::optional<std::span<const semantic::Successor>> branch_successors(const CustomText& text,
                                                                     std::size_t count) {
  const Document& document = text.document();
  const auto successors = document.successor_pool.list(text.record().successors);
  if (!successors || successors->size() != count ||
      !is_empty_function(own_function_type(document, text.record()))) {
    return std::nullopt;
  }
  return successors;
}

}  // namespace

// call ::= `func.call` symbol-ref `(` operands `)` attr-dict? `:` function-type
bool print_call(CustomText& text) {
  const Document& document = text.document();
  const auto operands = document.value_reference_pool.list(text.record().operands);
  const auto entries = text.entries();
  const TypeValue* whole = document.type_value(text.record().function_type);
  const auto* type = whole == nullptr ? nullptr : whole->get_if<TypeValue::Function>();
  if (!operands || type == nullptr || type->inputs.size() != operands->size() ||
      any_function_type(type->inputs) || any_function_type(type->results) ||
      !results_are(document, text.record(), type->results)) {
    return false;
  }
  static constexpr std::array<std::string_view, 1> ELIDED{"callee"};
  return text.write("func.call ") &&
         text.symbol(single_attribute(document, entries, "callee"), true) && text.write("(") &&
         text.values(*operands) && text.write(")") && text.dictionary(ELIDED, " {") &&
         text.write(" : ") && text.type(*whole);
}

// Whether the operation is the last of its block. A bare `func.return`
// ends where the next operation begins, so one that is followed by
// `%a, %b = ...` would take those results for its operands.
bool last_in_block(const Document& document, const semantic::Operation& record) {
  const semantic::Block* block = record.parent ? document.block(*record.parent) : nullptr;
  const auto operations = block ? document.operation_id_pool.list(block->operations) : std::nullopt;
  return operations && !operations->empty() && operations->back() == record.id;
}

// return ::= `func.return` attr-dict? operands (`:` types)?
// The dictionary comes right after the name, where MLIR writes and reads
// it. The types written are the function type's inputs, which is what the
// form lowers its function type from.
bool print_return(CustomText& text) {
  const Document& document = text.document();
  const auto operands = document.value_reference_pool.list(text.record().operands);
  const TypeValue::Function* type = own_function_type(document, text.record());
  if (!operands || type == nullptr || !type->results.empty() ||
      type->inputs.size() != operands->size() || any_function_type(type->inputs) ||
      (operands->empty() && !last_in_block(document, text.record()))) {
    return false;
  }
  return text.write("func.return") && text.dictionary({}, " {") &&
         (operands->empty() || (text.write(" ") && text.values(*operands) && text.write(" : ") &&
                                text.types(type->inputs)));
}

// cond-br ::= `cf.cond_br` %cond `,` successor `,` successor attr-dict?
bool print_cond_branch(CustomText& text) {
  const auto operands = text.document().value_reference_pool.list(text.record().operands);
  const auto successors = branch_successors(text, 2);
  return operands && operands->size() == 1 && successors && text.write("cf.cond_br ") &&
         text.value(operands->front()) && text.write(", ") &&
         text.successor((*successors)[0]) && text.write(", ") &&
         text.successor((*successors)[1]) && text.dictionary({}, " {");
}

// br ::= `cf.br` successor attr-dict?
bool print_branch(CustomText& text) {
  const auto successors = branch_successors(text, 1);
  return successors && text.write("cf.br ") && text.successor(successors->front()) &&
         text.dictionary({}, " {");
}

}  // namespace kavrel::printer::programs
