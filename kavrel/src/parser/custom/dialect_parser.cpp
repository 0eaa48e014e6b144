/*
 * Reads the fixed custom syntax of a few built-in operations, one method per form, picked by the
 * program in the descriptor. A method takes the operation name first, walks its pieces from left
 * to right and folds their results into one clean flag, which ends in complete_operation, where
 * the already open operation node is closed. A missing piece does not stop the walk: it lowers the
 * flag and reading goes on. Trivia is consumed by explicit calls, so a test of the current token
 * means something only once the trivia before it has been taken.
 */
#include "parser/custom/dialect_parser.hpp"

#include "parser/custom/token_sets.hpp"

namespace kavrel::parser::custom {

using dialect::AssemblyProgram;

Status DialectParser::parse_assembly_program() {
  // The program is dereferenced untested, so a descriptor without one must not get here.
  switch (*descriptor_.program) {
    case AssemblyProgram::Module: return parse_module();
    case AssemblyProgram::Function: return parse_function();
    case AssemblyProgram::Call: return parse_call();
    case AssemblyProgram::ConditionalBranch: return parse_conditional_branch();
    case AssemblyProgram::TypedAttribute: return parse_zero_operand_constant();
    case AssemblyProgram::OptionalOperand: return parse_optional_operands();
    case AssemblyProgram::Successor: return parse_branch();
  }
  // Reached only by a value that matches none of the cases above; it is read as the optional
  // operand form.
  return parse_optional_operands();
}

// Leaves the parser on the first significant token after the name. The returned flag seeds the
// caller's clean flag, so a wrong name token flags the operation even when the rest reads well.
Result<bool> DialectParser::parse_name() {
  KAVREL_TRY_VALUE(named, parser_.expect(TokenKind::BareIdentifier));
  KAVREL_TRY(parser_.trivia());
  return named;
}

Status DialectParser::complete_operation(bool clean) {
  // Peeks past trivia before consuming it, so without a location any trivia not yet taken stays
  // outside the operation node.
  if (next_is(parser_, TokenKind::Loc)) {
    KAVREL_TRY(parser_.trivia());
    KAVREL_TRY_VALUE(located, trailing_location(parser_));
    clean = clean && located;
  }
  // The last argument says whether there was an error, hence the negation.
  return parser_.complete_with_error(operation_, descriptor_.syntax_kind, !clean);
}

// module ::= `module` @name? (`attributes` attr-dict)? region
Status DialectParser::parse_module() {
  KAVREL_TRY_VALUE(clean, parse_name());
  if (parser_.at(TokenKind::AtIdentifier)) {
    KAVREL_TRY(parser_.bump());
    KAVREL_TRY(parser_.trivia());
  }
  if (parser_.at(TokenKind::BareIdentifier) && at_word(parser_, "attributes")) {
    KAVREL_TRY(parser_.bump());
    KAVREL_TRY(parser_.trivia());
    // Remembered before the call, because afterwards the parser has moved on and the opening token
    // can no longer be tested.
    bool braced = parser_.at(TokenKind::LBrace);
    KAVREL_TRY(parser_.attribute_dict());
    KAVREL_TRY(parser_.trivia());
    clean = clean && braced;
  }
  if (parser_.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser_.region());
  } else {
    // A module must have a region, unlike a function, which may be a mere declaration.
    parser_.diagnostic();
    clean = false;
  }
  return complete_operation(clean);
}

// Whether the `{` at the current token is followed, past trivia, by `}`.
bool DialectParser::braces_are_empty() const {
  // Looks ahead by index only, so the parser stays on the opening brace and region() can still
  // read it.
  std::uint32_t index = parser_.position() + 1;
  while (lexer::is_trivia(parser_.kind_at(index))) {
    ++index;
  }
  return parser_.kind_at(index) == TokenKind::RBrace;
}

// function ::= `func.func` visibility? @name function-arguments
//              (`->` results)? (`attributes` attr-dict)? region?
Status DialectParser::parse_function() {
  KAVREL_TRY_VALUE(clean, parse_name());
  // Visibility words are ordinary identifiers to the lexer, so they are told apart by their text.
  if (parser_.at(TokenKind::BareIdentifier) &&
      (at_word(parser_, "public") || at_word(parser_, "private") || at_word(parser_, "nested"))) {
    KAVREL_TRY(parser_.bump());
    KAVREL_TRY(parser_.trivia());
  }
  KAVREL_TRY_VALUE(named, parser_.expect(TokenKind::AtIdentifier));
  KAVREL_TRY(parser_.trivia());
  KAVREL_TRY_VALUE(arguments, function_arguments(parser_));
  KAVREL_TRY(parser_.trivia());
  clean = clean && named && arguments.clean;
  if (parser_.at(TokenKind::Arrow)) {
    KAVREL_TRY(parser_.bump());
    KAVREL_TRY(parser_.trivia());
    // After the arrow, a parenthesis opens a list, as in `-> (i32, i64)`; anything else is read as
    // exactly one type, as in `-> i32`.
    if (parser_.at(TokenKind::LParen)) {
      KAVREL_TRY(parser_.type_list_with_count(0));
    } else {
      KAVREL_TRY_VALUE(result, parser_.type_syntax(0));
      clean = clean && result;
    }
    KAVREL_TRY(parser_.trivia());
  }
  if (at_word(parser_, "attributes")) {
    KAVREL_TRY(parser_.bump());
    KAVREL_TRY(parser_.trivia());
    KAVREL_TRY(parser_.attribute_dict());
    KAVREL_TRY(parser_.trivia());
  }
  // Without a body the function is a declaration; a body names its
  // arguments and holds a block: `{}` is neither, and reading it as a
  // declaration would change what the function is.
  if (parser_.at(TokenKind::LBrace)) {
    // Two bodies are refused: `@f(i32) { ... }`, whose bare types leave the entry arguments
    // without names, and `@f() {}`, whose argument list counts as named but whose braces hold
    // nothing.
    if (!arguments.named || braces_are_empty()) {
      parser_.diagnostic();
      clean = false;
    }
    // Read even after the diagnostic, so the body's tokens are consumed here and not left behind
    // for whatever is parsed next.
    KAVREL_TRY(parser_.region());
  }
  return complete_operation(clean);
}

// call ::= `func.call` symbol-ref `(` operands `)` attr-dict? `:` function-type
Status DialectParser::parse_call() {
  KAVREL_TRY_VALUE(clean, parse_name());
  KAVREL_TRY_VALUE(callee, parser_.symbol_reference());
  KAVREL_TRY(parser_.trivia());
  KAVREL_TRY(parser_.operand_list());
  KAVREL_TRY(parser_.trivia());
  if (parser_.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser_.attribute_dict());
    KAVREL_TRY(parser_.trivia());
  }
  // Without a colon only the flag changes; the function type is tried all the same.
  KAVREL_TRY_VALUE(colon, parser_.expect(TokenKind::Colon));
  KAVREL_TRY(parser_.trivia());
  KAVREL_TRY(parser_.function_type_with_input_count());
  return complete_operation(clean && callee && colon);
}

// cond-br ::= `cf.cond_br` %cond `,` successor `,` successor attr-dict?
Status DialectParser::parse_conditional_branch() {
  KAVREL_TRY_VALUE(clean, parse_name());
  KAVREL_TRY_VALUE(condition, shaped_operand(parser_));
  KAVREL_TRY(parser_.trivia());
  KAVREL_TRY_VALUE(first_comma, parser_.expect(TokenKind::Comma));
  KAVREL_TRY(parser_.trivia());
  clean = clean && condition && first_comma;

  // Opened before the first label so that both Successor nodes and the comma between them nest
  // inside the list.
  Marker list = parser_.start();
  KAVREL_TRY_VALUE(taken, parse_successor());
  KAVREL_TRY(parser_.trivia());
  KAVREL_TRY_VALUE(second_comma, parser_.expect(TokenKind::Comma));
  KAVREL_TRY(parser_.trivia());
  KAVREL_TRY_VALUE(not_taken, parse_successor());
  // The trivia after the second successor belongs to the list.
  KAVREL_TRY(parser_.trivia());
  clean = clean && taken && second_comma && not_taken;
  // The flag is cumulative: an error in the name or the condition marks this list too, not only
  // one in its successors.
  KAVREL_TRY(parser_.complete_with_error(list, SyntaxKind::SuccessorList, !clean));
  if (parser_.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser_.attribute_dict());
  }
  return complete_operation(clean);
}

// constant ::= `arith.constant` attribute attr-dict? (`:` type)?
// The type is left out where the attribute implies it: `true` and `false`
// are i1, and an attribute that carries its own `: type` (such as
// `dense<4.0> : tensor<4xf32>`) gives the constant that type. MLIR reads
// the attribute as the whole value there, so a type after it is refused.
// A number may leave out its type too (`arith.constant 1`), which MLIR
// reads as its own: i64 for an integer, f64 for a float. Nothing may stand
// between such a number and the end of the operation.
Status DialectParser::parse_zero_operand_constant() {
  KAVREL_TRY_VALUE(clean, parse_name());
  // Has to be tested before constant_value() moves past the word.
  const bool boolean = at_word(parser_, "true") || at_word(parser_, "false");
  // Start and end are token indexes of a half-open range, which carries_type and is_bare_number
  // scan again after the value has been consumed.
  const std::uint32_t value_start = parser_.position();
  Marker value = parser_.start();
  KAVREL_TRY_VALUE(constant, parser_.constant_value());
  const std::uint32_t value_end = parser_.position();
  const bool implied = boolean || carries_type(value_start, value_end);
  clean = clean && constant;
  KAVREL_TRY(parser_.complete_with_error(value, SyntaxKind::ArithConstantValue, !clean));
  KAVREL_TRY(parser_.trivia());
  // `arith.constant 1` ends here. With a dictionary after the number this exit is not taken, and
  // the code below then asks for a colon and a type.
  if (!parser_.at(TokenKind::Colon) && !parser_.at(TokenKind::LBrace) &&
      is_bare_number(value_start, value_end)) {
    return complete_operation(clean);
  }
  if (parser_.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser_.attribute_dict());
    KAVREL_TRY(parser_.trivia());
  }
  if (implied) {
    if (!parser_.at(TokenKind::Colon)) {
      return complete_operation(clean);
    }
    // For `true : i1` the diagnostic is recorded, then the colon and the type are still consumed
    // below, so they stay part of this operation.
    parser_.diagnostic();
    clean = false;
  }
  KAVREL_TRY_VALUE(colon, parser_.expect(TokenKind::Colon));
  KAVREL_TRY(parser_.trivia());
  KAVREL_TRY_VALUE(type, parser_.type_syntax(0));
  return complete_operation(clean && colon && type);
}

// Counts open delimiters of four kinds without matching them by kind. In `dense<4.0> :
// tensor<4xf32>` the depth is back at 0 when the colon comes, so the answer is true; a colon
// between `<` and `>` is met at depth 1 and ignored.
bool DialectParser::carries_type(std::uint32_t from, std::uint32_t to) const {
  std::size_t depth = 0;
  for (std::uint32_t index = from; index < to; ++index) {
    const TokenKind kind = parser_.kind_at(index);
    if (kind == TokenKind::Colon && depth == 0) {
      return true;
    }
    if (kind == TokenKind::Less || kind == TokenKind::LParen || kind == TokenKind::LBracket ||
        kind == TokenKind::LBrace) {
      ++depth;
    } else if ((kind == TokenKind::Greater || kind == TokenKind::RParen ||
                kind == TokenKind::RBracket || kind == TokenKind::RBrace) &&
               depth > 0) {
      // Guarded by the depth test above: a stray closer is skipped, since decrementing an unsigned
      // 0 would wrap and hide every later colon.
      --depth;
    }
  }
  return false;
}

// Accepts at most one minus, and only before the literal: `1` and `- 1` pass, while `--1`, `1 2`
// and any other token fail.
bool DialectParser::is_bare_number(std::uint32_t from, std::uint32_t to) const {
  bool signed_number = false;
  bool number = false;
  for (std::uint32_t index = from; index < to; ++index) {
    const TokenKind kind = parser_.kind_at(index);
    if (lexer::is_trivia(kind)) {
      continue;
    }
    if (kind == TokenKind::Minus && !signed_number && !number) {
      signed_number = true;
    } else if (grammar::attributes::is_number_literal(kind) && !number) {
      number = true;
    } else {
      return false;
    }
  }
  // False for an empty range or a lone minus, where no literal was seen.
  return number;
}

// return ::= `func.return` attr-dict? (%value (`,` %value)*)? attr-dict? (`:` types)?
// MLIR writes the dictionary right after the name; text that puts it after
// the operands is read too, but one operation has one dictionary.
Status DialectParser::parse_optional_operands() {
  KAVREL_TRY_VALUE(clean, parse_name());
  // Kept so that a second dictionary after the operands can be refused.
  const bool leading_dictionary = parser_.at(TokenKind::LBrace);
  if (leading_dictionary) {
    KAVREL_TRY(parser_.attribute_dict());
    KAVREL_TRY(parser_.trivia());
  }
  std::uint32_t operands = 0;
  while (parser_.at(TokenKind::PercentIdentifier)) {
    KAVREL_TRY(bare_operand(parser_));
    ++operands;
    KAVREL_TRY(parser_.trivia());
    if (!parser_.at(TokenKind::Comma)) {
      break;
    }
    KAVREL_TRY(parser_.bump());
    KAVREL_TRY(parser_.trivia());
  }
  if (parser_.at(TokenKind::LBrace)) {
    if (leading_dictionary) {
      parser_.diagnostic();
      clean = false;
    }
    // The second dictionary is consumed even when refused, so the type list after it can still be
    // read.
    KAVREL_TRY(parser_.attribute_dict());
    KAVREL_TRY(parser_.trivia());
  }
  std::uint32_t types = 0;
  if (parser_.at(TokenKind::Colon)) {
    KAVREL_TRY(parser_.bump());
    KAVREL_TRY(parser_.trivia());
    KAVREL_TRY_VALUE(counted, parse_return_type_list());
    types = counted;
  }
  // Both directions count: `%a, %b : i32` gives 2 operands against 1 type and is flagged, as is
  // `%a` without types, while a bare return compares 0 with 0 and passes.
  if (types != operands) {
    parser_.diagnostic();
    clean = false;
  }
  return complete_operation(clean);
}

// br ::= `cf.br` successor attr-dict?
Status DialectParser::parse_branch() {
  KAVREL_TRY_VALUE(clean, parse_name());
  // A single target is still wrapped in a SuccessorList, giving the same nesting as the
  // conditional branch.
  Marker list = parser_.start();
  Marker successor = parser_.start();
  KAVREL_TRY_VALUE(label, parser_.expect(TokenKind::CaretIdentifier));
  KAVREL_TRY(parser_.trivia());
  clean = clean && label;
  if (parser_.at(TokenKind::LParen)) {
    KAVREL_TRY_VALUE(arguments, parser_.successor_arguments());
    KAVREL_TRY(parser_.trivia());
    clean = clean && arguments;
  }
  // The successor was opened last and must be closed first, or the two nodes would not nest.
  KAVREL_TRY(parser_.complete_with_error(successor, SyntaxKind::Successor, !clean));
  KAVREL_TRY(parser_.complete_with_error(list, SyntaxKind::SuccessorList, !clean));
  if (parser_.at(TokenKind::LBrace)) {
    KAVREL_TRY(parser_.attribute_dict());
  }
  return complete_operation(clean);
}

// Trivia after the argument list is left to the caller, which decides what node it belongs to;
// trivia after the label is taken here, since an argument list may follow it.
Result<bool> DialectParser::parse_successor() {
  Marker successor = parser_.start();
  KAVREL_TRY_VALUE(clean, parser_.expect(TokenKind::CaretIdentifier));
  KAVREL_TRY(parser_.trivia());
  if (parser_.at(TokenKind::LParen)) {
    KAVREL_TRY_VALUE(arguments, parser_.successor_arguments());
    clean = clean && arguments;
  }
  KAVREL_TRY(parser_.complete_with_error(successor, SyntaxKind::Successor, !clean));
  return clean;
}

Result<std::uint32_t> DialectParser::parse_return_type_list() {
  std::uint32_t count = 0;
  if (parser_.at(TokenKind::LParen)) {
    KAVREL_TRY(parser_.bump());
    for (;;) {
      KAVREL_TRY(parser_.trivia());
      // Tested before reading a type, so `()` gives a count of 0 without a diagnostic for a
      // missing type.
      if (!is_type_start(parser_.current())) {
        break;
      }
      KAVREL_TRY_VALUE(type, parser_.type_syntax(0));
      KAVREL_TRY(parser_.trivia());
      // A type that did not parse cleanly adds nothing, so the caller's comparison with the
      // operand count sees it as missing.
      count += type ? 1 : 0;
      if (!parser_.at(TokenKind::Comma)) {
        break;
      }
      KAVREL_TRY(parser_.bump());
    }
    KAVREL_TRY(parser_.expect(TokenKind::RParen));
    return count;
  }
  KAVREL_TRY_VALUE(first, parser_.type_syntax(0));
  count += first ? 1 : 0;
  // Peeks for the comma, so trivia after the last type is not consumed and complete_operation can
  // decide whether a location follows it.
  while (next_is(parser_, TokenKind::Comma)) {
    KAVREL_TRY(parser_.trivia());
    KAVREL_TRY(parser_.bump());
    KAVREL_TRY(parser_.trivia());
    KAVREL_TRY_VALUE(type, parser_.type_syntax(0));
    count += type ? 1 : 0;
  }
  return count;
}

}  // namespace kavrel::parser::custom
