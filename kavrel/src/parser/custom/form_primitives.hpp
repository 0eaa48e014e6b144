#pragma once
// Small steps shared by the built-in assembly programs, the shapes and the
// formats of registered custom operations.

#include <string_view>

#include "parser/grammar/parser.hpp"

namespace kavrel::parser::custom {

using grammar::Marker;
using grammar::Parser;
using grammar::Result;
using grammar::Status;
using lexer::TokenKind;
using representation::SyntaxKind;

// Whether the current token's bytes are exactly `word`.
inline bool at_word(const Parser& parser, std::string_view word) {
  return parser.token_text(parser.position()) == word;
}

// Whether the next significant token is of `kind` (trivia skipped).
inline bool next_is(const Parser& parser, TokenKind kind) {
  return parser.nth_nontrivia(0) == kind;
}

// Whether the current token is a `%name` that names an operand. A name that
// opens a result list (`%a = `, `%a, %b:2 = `, then an operation's name)
// starts the next operation: MLIR never reads it as an operand of the one
// before, which ends there.
bool at_operand(const Parser& parser);

// operand ::= `%name` `#index`?  as an Operand node holding an OperandUse
// node, both flagged when the name is missing. Result: clean.
Result<bool> shaped_operand(Parser& parser);

// An Operand node holding an OperandUse node around the current `%name` and
// a `#index` written directly after it, without error flags.
Status bare_operand(Parser& parser);

// trailing-location ::= `loc` `(` location `)`  as a TrailingLocation node,
// flagged unless the location was clean. The current token must be `loc`.
// Result: clean.
Result<bool> trailing_location(Parser& parser);

// What a function signature's argument list held.
struct FunctionArguments {
  bool clean = false;
  // Whether the arguments were `%name: type` (a body's entry arguments)
  // rather than bare types (a declaration's).
  bool named = true;
};

// function-arguments ::= block-arg-list
//                      | `(` type attr-dict? loc? (`,` type attr-dict? loc?)* `)`
// Both as a BlockArgumentList node of BlockArgument nodes; an empty list
// counts as named.
Result<FunctionArguments> function_arguments(Parser& parser);

}  // namespace kavrel::parser::custom
