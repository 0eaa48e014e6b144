#include "parser/custom/shaped_operation.hpp"

#include "parser/custom/clause_memo.hpp"
#include "parser/custom/clause_scanners.hpp"
#include "parser/custom/keyword_clause_parsing.hpp"
#include "parser/custom/token_sets.hpp"

namespace kavrel::parser::custom {
namespace {

using dialect::OperationShape;

// func-like ::= @name function-arguments (`->` results)? (`attributes` attr-dict)? region?
Result<bool> func_like(Parser& parser) {
  KAVREL_TRY_VALUE(named, parser.expect(TokenKind::AtIdentifier));
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(arguments, function_arguments(parser));
  KAVREL_TRY(parser.trivia());
  bool clean = named && arguments.clean;
  if (parser.at(TokenKind::Arrow)) {
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
    if (parser.at(TokenKind::LParen)) {
      KAVREL_TRY(parser.type_list_with_count(0));
    } else {
      KAVREL_TRY_VALUE(result, parser.type_syntax(0));
      clean = clean && result;
    }
    KAVREL_TRY(parser.trivia());
  }
  if (at_word(parser, "attributes")) {
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY(parser.attribute_dict());
    KAVREL_TRY(parser.trivia());
  }
  // A body names its arguments.
  if (parser.at(TokenKind::LBrace)) {
    clean = clean && arguments.named;
    KAVREL_TRY(parser.region());
  }
  return clean;
}

// call-like ::= symbol-ref `(` operands `)` attr-dict? `:` function-type
Result<bool> call_like(Parser& parser) {
  KAVREL_TRY_VALUE(callee, parser.symbol_reference());
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY(parser.operand_list());
  KAVREL_TRY(parser.trivia());
  if (parser.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser.attribute_dict());
    KAVREL_TRY(parser.trivia());
  }
  KAVREL_TRY_VALUE(colon, parser.expect(TokenKind::Colon));
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY(parser.function_type_with_input_count());
  return callee && colon;
}

// An optional attribute dictionary and the colon before a type trailer.
// Result: the colon's flag.
Result<bool> dictionary_and_colon(Parser& parser) {
  if (parser.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser.attribute_dict());
    KAVREL_TRY(parser.trivia());
  }
  KAVREL_TRY_VALUE(colon, parser.expect(TokenKind::Colon));
  KAVREL_TRY(parser.trivia());
  return colon;
}

// binary ::= clauses %lhs `,` %rhs clauses attr-dict? `:` trailer
Result<bool> binary_operands(Parser& parser, std::string_view name) {
  const auto clauses = dialect::keyword_clauses(name);
  KAVREL_TRY_VALUE(clean, parse_keyword_clauses(parser, clauses, dialect::ClausePlace::BeforeOperands));
  for (int operand = 0; operand < 2; ++operand) {
    if (operand == 1) {
      KAVREL_TRY(parser.trivia());
      KAVREL_TRY_VALUE(comma, parser.expect(TokenKind::Comma));
      KAVREL_TRY(parser.trivia());
      clean = clean && comma;
    }
    KAVREL_TRY_VALUE(named, shaped_operand(parser));
    clean = clean && named;
  }
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(after, parse_keyword_clauses(parser, clauses, dialect::ClausePlace::AfterOperands));
  KAVREL_TRY_VALUE(colon, dictionary_and_colon(parser));
  KAVREL_TRY_VALUE(trailer, type_trailer(parser, InputRule::Binary, false));
  return clean && after && colon && trailer;
}

// unary ::= clauses %operand clauses attr-dict? `:` trailer
Result<bool> unary_operand(Parser& parser, std::string_view name) {
  const auto clauses = dialect::keyword_clauses(name);
  KAVREL_TRY_VALUE(before, parse_keyword_clauses(parser, clauses, dialect::ClausePlace::BeforeOperands));
  KAVREL_TRY_VALUE(operand, shaped_operand(parser));
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(after, parse_keyword_clauses(parser, clauses, dialect::ClausePlace::AfterOperands));
  KAVREL_TRY_VALUE(colon, dictionary_and_colon(parser));
  KAVREL_TRY_VALUE(trailer, type_trailer(parser, InputRule::Unary, false));
  return before && operand && after && colon && trailer;
}

// operands ::= (%operand (`,` %operand)*)?
// The list is empty before a `%name` that starts the next operation's
// results. Result: the number of operands; `clean` is cleared by an operand
// that is not, and by a comma that no operand follows.
Result<std::uint32_t> optional_operand_list(Parser& parser, bool& clean) {
  std::uint32_t operands = 0;
  if (!at_operand(parser)) {
    return operands;
  }
  for (;;) {
    KAVREL_TRY_VALUE(operand, shaped_operand(parser));
    KAVREL_TRY(parser.trivia());
    clean = clean && operand;
    ++operands;
    if (!parser.at(TokenKind::Comma)) {
      return operands;
    }
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
    if (!at_operand(parser)) {
      parser.diagnostic();
      clean = false;
      return operands;
    }
  }
}

// variadic ::= clauses (%operand (`,` %operand)*)? attr-dict? clauses `:` trailer
Result<bool> variadic_operands(Parser& parser, std::string_view name) {
  const auto clauses = dialect::keyword_clauses(name);
  KAVREL_TRY_VALUE(clean, parse_keyword_clauses(parser, clauses,
                                          dialect::ClausePlace::BeforeOperands));
  KAVREL_TRY(optional_operand_list(parser, clean));
  if (parser.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser.attribute_dict());
    KAVREL_TRY(parser.trivia());
  }
  KAVREL_TRY_VALUE(after, parse_keyword_clauses(parser, clauses,
                                          dialect::ClausePlace::AfterDictionary));
  KAVREL_TRY_VALUE(colon, parser.expect(TokenKind::Colon));
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(trailer, type_trailer(parser, InputRule::Unchecked, true));
  return clean && after && colon && trailer;
}

// `:` type, required after a dictionary that follows the first type.
Result<bool> second_type(Parser& parser) {
  KAVREL_TRY_VALUE(colon, parser.expect(TokenKind::Colon));
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(type, parser.type_syntax(0));
  return colon && type;
}

// literal ::= constant (attr-dict? `:` type | `:` type (attr-dict? `:` type)?)?
Result<bool> literal_attribute(Parser& parser) {
  Marker value = parser.start();
  KAVREL_TRY_VALUE(clean, parser.constant_value());
  KAVREL_TRY(parser.complete_with_error(value, SyntaxKind::ArithConstantValue, !clean));
  KAVREL_TRY(parser.trivia());
  bool dictionary_first = false;
  if (parser.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser.attribute_dict());
    KAVREL_TRY(parser.trivia());
    dictionary_first = true;
  }
  if (!parser.at(TokenKind::Colon)) {
    return clean;
  }
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(type, parser.type_syntax(0));
  KAVREL_TRY(parser.trivia());
  clean = clean && type;
  if (dictionary_first) {
    return clean;
  }
  if (parser.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser.attribute_dict());
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY_VALUE(second, second_type(parser));
    return clean && second;
  }
  if (parser.at(TokenKind::Colon)) {
    KAVREL_TRY_VALUE(second, second_type(parser));
    return clean && second;
  }
  return clean;
}

// Outside delimiters a type trailer holds only types, their groups, commas,
// an arrow and the word `to`; the line ends it too. MLIR reads a trailer up to
// the first token that fits none of these, so an arrow or a `to` past such a
// token belongs to what follows (`: i32 "t.z"() : () -> ()`), not to it.
bool continues_type_trailer(const Parser& parser, std::uint32_t index) {
  TokenKind kind = parser.kind_at(index);
  if (kind == TokenKind::Whitespace) {
    return !parser.token_text(index).contains('\n');
  }
  return kind == TokenKind::LineComment || kind == TokenKind::Comma ||
         kind == TokenKind::LParen || kind == TokenKind::Less || is_type_start(kind);
}

// Whether the trailer is a parenthesised list whose `->` comes after a line
// break (`: (i32)` then `-> i32` on the next line): a list in parentheses is
// no type of its own, so the line does not end the trailer there.
bool parenthesised_inputs_before_arrow(Parser& parser) {
  if (!parser.at(TokenKind::LParen)) {
    return false;
  }
  const std::uint32_t count = parser.token_count();
  std::uint32_t index = parser.clause_memo().counted_match(
      parser.position(), count, [&](std::uint32_t at) { return parser.kind_at(at); });
  for (++index; index < count && lexer::is_trivia(parser.kind_at(index)); ++index) {
  }
  return index < count && parser.kind_at(index) == TokenKind::Arrow;
}

// `(` type (`,` type)* `)`, counting the types that are clean into `types`.
// Result: whether the list closed.
Result<bool> parenthesised_type_list(Parser& parser, std::uint32_t& types) {
  KAVREL_TRY(parser.bump());
  for (;;) {
    KAVREL_TRY(parser.trivia());
    if (!is_type_start(parser.current())) {
      break;
    }
    KAVREL_TRY_VALUE(type, parser.type_syntax(0));
    KAVREL_TRY(parser.trivia());
    types += type ? 1 : 0;
    if (!parser.at(TokenKind::Comma)) {
      break;
    }
    KAVREL_TRY(parser.bump());
  }
  return parser.expect(TokenKind::RParen);
}

// type (`,` type)*  as MLIR writes the types of several operands: the list
// ends at the first type not followed by a comma. Result: the number of
// types; `clean` is cleared by a type that is not.
Result<std::uint32_t> bare_type_list(Parser& parser, bool& clean) {
  std::uint32_t types = 0;
  for (;;) {
    KAVREL_TRY_VALUE(type, parser.type_syntax(0));
    clean = clean && type;
    ++types;
    if (!next_is(parser, TokenKind::Comma)) {
      return types;
    }
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
  }
}

// condition ::= `(` operand `)`  the i1 that scf.condition writes before the
// values it passes on; its type is not written.
Result<bool> parenthesised_condition(Parser& parser) {
  KAVREL_TRY_VALUE(open, parser.expect(TokenKind::LParen));
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(operand, shaped_operand(parser));
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(closed, parser.expect(TokenKind::RParen));
  KAVREL_TRY(parser.trivia());
  return open && operand && closed;
}

// scf.reduce of an scf.parallel without reductions is its name alone, with
// no region: the operation ends right after the name.
bool bare_reduce(const Parser& parser, std::string_view name, std::uint32_t after_name) {
  return name == "scf.reduce" &&
         (parser.at(TokenKind::Loc) ||
          parser.shaped_operation_boundary(parser.trivia_crosses_line(after_name)));
}

Result<bool> shape_body(Parser& parser, OperationShape shape, std::string_view name,
                        std::uint32_t after_name) {
  switch (shape) {
    case OperationShape::FuncLike: return func_like(parser);
    case OperationShape::CallLike: return call_like(parser);
    case OperationShape::BinaryOperands: return binary_operands(parser, name);
    case OperationShape::OptionalTypedOperands:
      return optional_typed_operands(parser, false, name);
    case OperationShape::AttrFirstOptionalTypedOperands:
      return optional_typed_operands(parser, true, name);
    case OperationShape::UnaryOperand: return unary_operand(parser, name);
    case OperationShape::VariadicOperands: return variadic_operands(parser, name);
    case OperationShape::LiteralAttribute: return literal_attribute(parser);
    case OperationShape::OperandClauses: return operand_clauses(parser, name);
    case OperationShape::RegionClauses:
      if (bare_reduce(parser, name, after_name)) {
        return true;
      }
      return region_clauses(parser, name);
  }
  return false;
}

}  // namespace

Result<bool> shaped_operation_attempt(Parser& parser, Marker operation, OperationShape shape,
                                      std::string_view name) {
  grammar::Checkpoint start = parser.checkpoint();
  KAVREL_TRY_VALUE(named, parser.expect(TokenKind::BareIdentifier));
  const std::uint32_t after_name = parser.position();
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(body, shape_body(parser, shape, name, after_name));
  return finish_attempt(parser, operation, start, named && body);
}

Result<bool> finish_attempt(Parser& parser, Marker operation, const grammar::Checkpoint& start,
                            bool clean) {
  std::uint32_t last = parser.position();
  KAVREL_TRY(parser.trivia());
  if (parser.at(TokenKind::Loc)) {
    KAVREL_TRY_VALUE(located, trailing_location(parser));
    clean = clean && located;
    last = parser.position();
    KAVREL_TRY(parser.trivia());
  }
  bool crossed_line = parser.trivia_crosses_line(last);
  if (clean && parser.shaped_operation_boundary(crossed_line)) {
    KAVREL_TRY(parser.complete(operation, SyntaxKind::DialectOperation));
    return true;
  }
  parser.note_failure(parser.position());
  parser.rewind_shaped_operation(start);
  return false;
}

Result<bool> optional_typed_operands(Parser& parser, bool dictionary_first,
                                     std::string_view name) {
  bool clean = true;
  if (name == "scf.condition") {
    KAVREL_TRY_VALUE(condition, parenthesised_condition(parser));
    clean = condition;
    // Its dictionary stands between the condition and the values.
    dictionary_first = true;
  }
  if (dictionary_first && parser.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser.attribute_dict());
    KAVREL_TRY(parser.trivia());
  }
  KAVREL_TRY_VALUE(operands, optional_operand_list(parser, clean));
  if (!dictionary_first && parser.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser.attribute_dict());
    KAVREL_TRY(parser.trivia());
  }
  std::uint32_t types = 0;
  if (parser.at(TokenKind::Colon)) {
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
    if (parser.at(TokenKind::LParen)) {
      KAVREL_TRY_VALUE(closed, parenthesised_type_list(parser, types));
      clean = clean && closed;
    } else {
      KAVREL_TRY_VALUE(listed, bare_type_list(parser, clean));
      types = listed;
    }
  }
  if (types != operands) {
    parser.diagnostic();
    clean = false;
  }
  return clean;
}

TypeTrailer shaped_type_trailer(Parser& parser) {
  std::uint32_t count = parser.token_count();
  std::uint32_t index = parser.position();
  if (parenthesised_inputs_before_arrow(parser)) {
    return TypeTrailer::Function;
  }
  while (index < count) {
    TokenKind kind = parser.kind_at(index);
    if (kind == TokenKind::BareIdentifier && parser.token_text(index) == "to") {
      return TypeTrailer::Conversion;
    }
    if (kind == TokenKind::Arrow) {
      return TypeTrailer::Function;
    }
    if (!continues_type_trailer(parser, index)) {
      return TypeTrailer::Plain;
    }
    if (closer_of(kind)) {
      // Inside delimiters the look-ahead only counts them; a group that
      // never closes runs to the end of the tokens.
      index = parser.clause_memo().counted_match(
          index, count, [&](std::uint32_t at) { return parser.kind_at(at); });
    }
    ++index;
  }
  return TypeTrailer::Plain;
}

Result<bool> conversion_type_trailer(Parser& parser) {
  KAVREL_TRY_VALUE(source, parser.type_syntax(0));
  KAVREL_TRY(parser.trivia());
  bool word = at_word(parser, "to");
  if (word) {
    KAVREL_TRY(parser.bump());
  } else {
    parser.diagnostic();
  }
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(target, parser.type_syntax(0));
  return source && word && target;
}

Result<std::uint32_t> bare_function_type(Parser& parser) {
  Marker function = parser.start();
  std::uint32_t inputs = 1;
  KAVREL_TRY(parser.type_syntax(0));
  KAVREL_TRY(parser.trivia());
  while (parser.at(TokenKind::Comma)) {
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
    ++inputs;
    KAVREL_TRY(parser.type_syntax(0));
    KAVREL_TRY(parser.trivia());
  }
  KAVREL_TRY_VALUE(arrow, parser.expect(TokenKind::Arrow));
  KAVREL_TRY(parser.trivia());
  if (is_type_start(parser.current())) {
    KAVREL_TRY(parser.type_syntax(0));
  } else {
    KAVREL_TRY(parser.type_list_with_count(0));
  }
  KAVREL_TRY(parser.complete(function, SyntaxKind::FunctionType));
  // The look-ahead saw an arrow, but other tokens may stand before it; the
  // inputs of such a malformed type are not counted as a function's.
  return arrow ? inputs : 0;
}

Result<bool> type_trailer(Parser& parser, InputRule rule, bool plain_list) {
  switch (shaped_type_trailer(parser)) {
    case TypeTrailer::Function: {
      bool parenthesised = parser.at(TokenKind::LParen);
      std::uint32_t inputs = 0;
      if (parenthesised) {
        KAVREL_TRY_VALUE(counted, parser.function_type_with_input_count());
        inputs = counted;
      } else {
        KAVREL_TRY_VALUE(counted, bare_function_type(parser));
        inputs = counted;
      }
      // A bare function type missing its arrow reports no inputs and never
      // fits, so the form does not match around a malformed trailer.
      bool fits = (rule == InputRule::Unchecked && (parenthesised || inputs > 0)) ||
                  (rule == InputRule::Unary && inputs == 1) ||
                  (rule == InputRule::Binary &&
                   (parenthesised ? inputs == 2 : inputs == 1 || inputs == 2));
      if (!fits) {
        parser.diagnostic();
      }
      return fits;
    }
    case TypeTrailer::Conversion:
      return conversion_type_trailer(parser);
    case TypeTrailer::Plain:
      break;
  }
  KAVREL_TRY_VALUE(clean, parser.type_syntax(0));
  while (plain_list && next_is(parser, TokenKind::Comma)) {
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY_VALUE(type, parser.type_syntax(0));
    clean = clean && type;
  }
  return clean;
}

}  // namespace kavrel::parser::custom
