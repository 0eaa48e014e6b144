/*
 * Rewrites a function type's text by pairing its inputs with the operands by position and looking
 * up each placeholder's type through the value the operand names. The rewrite only builds a
 * string; the caller interns it. It is tried at two moments: lower_operation_record calls it while
 * lowering a matched operation and queues the operation if a placeholder remains, and
 * fill_pending_operand_types calls it again for the queue, when more results have types.
 */
#include "semantic/lowering/operand_types.hpp"

#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::lowering {
namespace {

// The spelling of the value's type, when the value is already lowered.
// Operations are lowered in order, so a result of an operation not yet
// lowered (a forward reference, or the operation itself) has none; block
// arguments are lowered before every operation.
std::optional<std::string_view> known_type(const LoweringContext& context,
                                           const ValueReference& operand) {
  const Document& document = context.document;
  if (const auto result = operand.operation_result()) {
    const std::size_t index = result->operation.index.index();
    // With operations 0 to 2 stored, a use of a result of operation 3 stops at the size check; the
    // owner check keeps an index of another document from being read against this one.
    if (result->operation.owner != document.identity_value || index >= document.operations.size()) {
      return std::nullopt;
    }
    const auto types = document.type_id_pool.list(document.operations[index].results);
    if (!types || result->result >= types->size()) {
      return std::nullopt;
    }
    return document.type_spelling((*types)[result->result]);
  }
  // Argument types come from the context, not the document, because the blocks are lowered after
  // the operations.
  if (const auto argument = operand.block_argument()) {
    const std::size_t index = argument->block.index.index();
    if (argument->block.owner != document.identity_value ||
        index >= context.block_arguments.size() ||
        argument->argument >= context.block_arguments[index].types.size()) {
      return std::nullopt;
    }
    return document.type_spelling(context.block_arguments[index].types[argument->argument]);
  }
  return std::nullopt;
}

bool is_function(const Document& document, const TypeId& type) {
  const TypeValue* value = document.type_value(type);
  return value != nullptr && value->kind() == TypeValue::Kind::Function;
}

}  // namespace

bool holds_placeholder_type(std::string_view function_type) {
  return function_type.find(UNPARSED_TYPE) != std::string_view::npos;
}

void fill_pending_operand_types(LoweringContext& context) {
  Document& document = context.document;
  // One pass is enough in any order: known_type reads result lists, and this loop changes only
  // function types.
  for (const auto& [operation, written] : context.pending_operand_types) {
    if (operation >= document.operations.size()) {
      continue;
    }
    const Operation& record = document.operations[operation];
    const auto operands = document.value_reference_pool.list(record.operands);
    const auto spelling = document.type_spelling(record.function_type);
    if (!operands || !spelling || !is_function(document, record.function_type)) {
      continue;
    }
    if (const auto typed = with_operand_types(context, *spelling, *operands)) {
      // A spelling that does not intern as a function type is dropped, so the operation keeps the
      // placeholder type it had.
      if (const TypeId filled = context.intern_type(*typed, written); is_function(document, filled)) {
        document.operations[operation].function_type = filled;
      }
    }
  }
  context.pending_operand_types.clear();
}

std::optional<std::string> with_operand_types(const LoweringContext& context,
                                              std::string_view function_type,
                                              std::span<const ValueReference> operands) {
  if (!holds_placeholder_type(function_type)) {
    return std::nullopt;
  }
  const auto arrow = values::split_arrow(function_type);
  if (!arrow) {
    return std::nullopt;
  }
  const std::vector<std::string_view> inputs = values::split_types(values::trim(arrow->first));
  // Inputs and operands pair by index, so with unequal counts a type could land on the wrong
  // operand.
  if (inputs.size() != operands.size()) {
    return std::nullopt;
  }
  bool replaced = false;
  std::string typed = "(";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::string_view input = inputs[i];
    if (input == UNPARSED_TYPE) {
      // A function type would need parentheses of its own in the list; an
      // arrow inside brackets (a layout's or an encoding's map) is no
      // function type.
      if (const auto known = known_type(context, operands[i]);
          known && !known->empty() && !values::split_arrow(*known)) {
        // A value whose own type is the placeholder does not count as a replacement, since the
        // text would come out unchanged.
        replaced = replaced || *known != UNPARSED_TYPE;
        input = *known;
      }
    }
    typed += i == 0 ? "" : ", ";
    typed += input;
  }
  // One replaced input is enough: with two placeholders and only the second known as `i32`, the
  // result keeps the first and still holds a placeholder, which the caller checks for.
  if (!replaced) {
    return std::nullopt;
  }
  typed += ") -> ";
  typed += values::trim(arrow->second);
  return typed;
}

}  // namespace kavrel::semantic::lowering
