#pragma once
// Tokens of the lossless lexer: every input byte lies in exactly one token.

#include <cstdint>
#include <string_view>

namespace kavrel::lexer {

// The stored value of each kind is fixed: tables and the Python module
// depend on the numbering. DialectBody came last, after Eof, so that the
// numbers of the kinds before it stayed as they were.
enum class TokenKind : std::uint8_t {
  Whitespace, LineComment, String, BareIdentifier, AtIdentifier,
  PercentIdentifier, CaretIdentifier, ExclamationIdentifier, HashIdentifier,
  Dense, Sparse, DenseResource, Integer, WideInteger, Float, IntType,
  FloatType, IndexType, Complex, Loc, Unknown, CallSite, Fused, Tuple,
  Tensor, Vector, MemRef, AffineMap, AffineSet, Mod, FloorDiv, CeilDiv,
  Strided, X, LParen, RParen, LBrace, RBrace, LBracket, RBracket, Less,
  Greater, Colon, Comma, Equal, Plus, Star, Question, VerticalBar, Minus,
  Slash, Arrow, Ellipsis, FileMetadataBegin, FileMetadataEnd, Invalid, Eof,
  // The text between the `<` and the `>` of `#dialect.name<...>` or
  // `!dialect.name<...>`, kept as written (lexer/dialect_body.hpp).
  DialectBody,
};

inline constexpr std::size_t TOKEN_KIND_COUNT = 58;

// The kind's name, as the Python module shows it ("PercentIdentifier").
std::string_view token_kind_name(TokenKind kind);

inline constexpr bool is_trivia(TokenKind kind) {
  return kind == TokenKind::Whitespace || kind == TokenKind::LineComment;
}

// Only these kinds can hold bytes outside ASCII: every other kind is made of
// bytes from the lexer's ASCII classes, so its text is valid UTF-8 unchecked.
inline constexpr bool may_hold_non_ascii(TokenKind kind) {
  return kind == TokenKind::String || kind == TokenKind::AtIdentifier ||
         kind == TokenKind::LineComment || kind == TokenKind::Invalid ||
         kind == TokenKind::DialectBody;
}

struct Token {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  TokenKind kind = TokenKind::Eof;

  friend bool operator==(const Token&, const Token&) = default;
};
static_assert(sizeof(Token) == 12, "a token is 12 bytes");

enum class DiagnosticKind : std::uint8_t {
  FileLimit, TokenLimit, InvalidByte, UnterminatedString, InvalidEscape, InvalidIdentifier,
};

// "PercentIdentifier"-style name of a lexer diagnostic kind ("InvalidByte").
std::string_view diagnostic_kind_name(DiagnosticKind kind);
// Fixed message text ("invalid byte in input").
std::string_view diagnostic_message(DiagnosticKind kind);

struct Diagnostic {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  DiagnosticKind kind = DiagnosticKind::InvalidByte;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

}  // namespace kavrel::lexer
