#pragma once
// Shape attempts: the ten generic custom forms of operations registered with
// an operation shape. An attempt is all or nothing: it matches and completes
// the operation as DialectOperation, or it undoes everything it recorded.

#include <cstdint>
#include <string_view>

#include "dialect/operation_shape.hpp"
#include "parser/custom/form_primitives.hpp"

namespace kavrel::parser::custom {

// What follows the colon of a shaped form.
enum class TypeTrailer : std::uint8_t { Plain, Function, Conversion };

// Tries shape `shape` for the operation whose node `operation` is open and
// whose name `name` is the current token. Result: matched; when not, the
// parser is as it was apart from a raised farthest failure position.
Result<bool> shaped_operation_attempt(Parser& parser, Marker operation,
                                      dialect::OperationShape shape, std::string_view name);

// The end of every attempt after its body: an optional trailing location,
// then the boundary test; completes the operation on a match, otherwise
// rewinds to `start`. Result: matched.
Result<bool> finish_attempt(Parser& parser, Marker operation, const grammar::Checkpoint& start,
                            bool clean);

// The operands of optional_typed_operands (`dictionary_first` false) and
// attr_first_optional_typed_operands (true): operands, a dictionary, and an
// optional colon with a type list, bare or parenthesised, one type per
// operand. scf.condition writes its condition in parentheses first.
// Result: clean.
Result<bool> optional_typed_operands(Parser& parser, bool dictionary_first,
                                     std::string_view name);

// Classifies the trailer after a colon without consuming anything (it only
// fills the parser's look-ahead memo).
TypeTrailer shaped_type_trailer(Parser& parser);

// conversion ::= type `to` type. Result: clean.
Result<bool> conversion_type_trailer(Parser& parser);

// bare-function-type ::= type (`,` type)* `->` results  as a FunctionType
// node. Result: the number of input types, or 0 when the arrow is missing.
Result<std::uint32_t> bare_function_type(Parser& parser);

// How a function-type trailer's input count is checked: not at all, exactly
// one input, or two inputs in parentheses and one or two bare.
enum class InputRule : std::uint8_t { Unchecked, Unary, Binary };

// A type trailer after the colon and its trivia: a function type checked by
// `rule` (a failed check is diagnosed), a conversion, or a plain type; a
// plain trailer is a comma-separated list when `plain_list`. Result: clean.
Result<bool> type_trailer(Parser& parser, InputRule rule, bool plain_list);

}  // namespace kavrel::parser::custom
