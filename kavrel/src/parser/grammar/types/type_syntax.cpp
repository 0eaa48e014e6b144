// type: builtin scalar types, aliases, dialect types, complex and tuple, and
// the dispatch to shaped types and affine forms.

#include "parser/grammar/parser.hpp"
#include "parser/grammar/types/nesting_guard.hpp"
#include "parser/grammar/types/type_tokens.hpp"

namespace kavrel::parser::grammar {

static_assert(types::TYPE_NESTING_LIMIT == 64, "the TypeNesting message names this bound");

namespace {

using types::is_type_start;

// complex-type ::= 'complex' '<' type '>'
Result<bool> complex_type(Parser& parser, std::uint32_t level) {
  const Marker marker = parser.start();
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(opened, parser.expect(TokenKind::Less));
  KAVREL_TRY(parser.trivia());
  bool element_clean = false;
  if (is_type_start(parser.current())) {
    KAVREL_TRY_VALUE(parsed, parser.type_syntax(level + 1));
    element_clean = parsed;
  } else {
    parser.diagnostic();
    KAVREL_TRY(parser.recover_type_boundary());
  }
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(closed, parser.expect(TokenKind::Greater));
  const bool clean = opened && element_clean && closed;
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::ComplexType, !clean));
  return clean;
}

// tuple-type ::= 'tuple' '<' (type attr-dict? (',' type attr-dict?)* ','?)? '>'
Result<bool> tuple_type(Parser& parser, std::uint32_t level) {
  const Marker marker = parser.start();
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(clean, parser.expect(TokenKind::Less));
  KAVREL_TRY(parser.trivia());
  while (is_type_start(parser.current())) {
    KAVREL_TRY_VALUE(element_clean, parser.type_syntax(level + 1));
    clean = clean && element_clean;
    KAVREL_TRY(parser.trivia());
    if (parser.at(TokenKind::LBrace)) {
      KAVREL_TRY(parser.attribute_dict());
      KAVREL_TRY(parser.trivia());
    }
    if (!parser.at(TokenKind::Comma)) {
      break;
    }
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
  }
  KAVREL_TRY_VALUE(closed, parser.expect(TokenKind::Greater));
  clean = clean && closed;
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::TupleType, !clean));
  return clean;
}

// `!name<...>` is an opaque dialect type, `!name` alone an alias.
Result<bool> exclamation_type(Parser& parser) {
  if (parser.nth_nontrivia(1) == TokenKind::Less) {
    return parser.opaque(SyntaxKind::OpaqueType);
  }
  return parser.leaf(SyntaxKind::TypeAlias);
}

// The scalar type keywords and their node kinds are consecutive in both
// enumerations.
static_assert(static_cast<int>(TokenKind::FloatType) == static_cast<int>(TokenKind::IntType) + 1 &&
              static_cast<int>(TokenKind::IndexType) == static_cast<int>(TokenKind::IntType) + 2);
static_assert(static_cast<int>(SyntaxKind::FloatType) ==
                  static_cast<int>(SyntaxKind::IntegerType) + 1 &&
              static_cast<int>(SyntaxKind::IndexType) ==
                  static_cast<int>(SyntaxKind::IntegerType) + 2);

Result<bool> dispatch_type(Parser& parser, std::uint32_t level) {
  // Integer, float and index types are most types: a conditional branch for
  // them ahead of the jump table.
  const unsigned scalar =
      static_cast<unsigned>(parser.current()) - static_cast<unsigned>(TokenKind::IntType);
  if (scalar < 3) {
    return parser.leaf(
        static_cast<SyntaxKind>(static_cast<unsigned>(SyntaxKind::IntegerType) + scalar));
  }
  switch (parser.current()) {
    case TokenKind::ExclamationIdentifier:
      return exclamation_type(parser);
    case TokenKind::IntType:
      return parser.leaf(SyntaxKind::IntegerType);
    case TokenKind::FloatType:
      return parser.leaf(SyntaxKind::FloatType);
    case TokenKind::IndexType:
      return parser.leaf(SyntaxKind::IndexType);
    case TokenKind::Complex:
      return complex_type(parser, level);
    case TokenKind::Tuple:
      return tuple_type(parser, level);
    case TokenKind::Tensor:
      return parser.shaped_type(SyntaxKind::TensorType, level + 1);
    case TokenKind::Vector:
      return parser.shaped_type(SyntaxKind::VectorType, level + 1);
    case TokenKind::MemRef:
      return parser.shaped_type(SyntaxKind::MemRefType, level + 1);
    case TokenKind::AffineMap:
      return parser.affine_value(SyntaxKind::AffineMap);
    case TokenKind::AffineSet:
      return parser.affine_value(SyntaxKind::IntegerSet);
    default:
      // Not a type: the caller decides what to report.
      return false;
  }
}

// Types with nested types or attributes; the others are single tokens or
// read without recursion.
bool type_may_nest(TokenKind kind) {
  return kind == TokenKind::Complex || kind == TokenKind::Tuple || kind == TokenKind::Tensor ||
         kind == TokenKind::Vector || kind == TokenKind::MemRef;
}

}  // namespace

// type ::= !alias | !dialect<...> | integer-type | float-type | 'index'
//        | complex-type | tuple-type | tensor-type | vector-type | memref-type
//        | affine-map | affine-set
Result<bool> Parser::type_syntax(std::uint32_t level) {
  // The type at the limit is passed whole, its delimiters counted, so that
  // its tokens are not each reported again.
  if (level >= types::TYPE_NESTING_LIMIT && is_type_start(current())) {
    return skip_refused_construct(ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::TypeNesting));
  }
  if (!type_may_nest(current())) {
    return dispatch_type(*this, level);
  }
  types::NestingGuard guard(*this);
  if (!guard.entered()) {
    return skip_too_deeply_nested();
  }
  return dispatch_type(*this, level);
}

// Every token up to the next type boundary becomes its own Error node.
Status Parser::recover_type_boundary() {
  while (!types::is_type_boundary(current())) {
    KAVREL_TRY(error_token());
  }
  return {};
}

}  // namespace kavrel::parser::grammar
