// Lexes arbitrary bytes and aborts when the token stream does not tile the
// input exactly (every byte in one non-empty token, in order, Eof last at
// the end), when a diagnostic lies outside the input, or when the limits
// change anything beyond what they promise.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lexer/lexer.hpp"
#include "source/source.hpp"

namespace {

using kavrel::lexer::DiagnosticKind;
using kavrel::lexer::Lexed;
using kavrel::lexer::TokenKind;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void check_tiling(const Lexed& lexed, std::uint32_t length) {
  require(!lexed.tokens.empty());
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i + 1 < lexed.tokens.size(); ++i) {
    const auto& token = lexed.tokens[i];
    require(token.kind != TokenKind::Eof);
    require(static_cast<std::size_t>(token.kind) < kavrel::lexer::TOKEN_KIND_COUNT);
    require(token.start == offset && token.end > token.start && token.end <= length);
    offset = token.end;
  }
  const auto& eof = lexed.tokens.back();
  require(eof.kind == TokenKind::Eof && eof.start == length && eof.end == length);
  require(offset == length);
  std::uint32_t previous_start = 0;
  for (const auto& diagnostic : lexed.diagnostics) {
    require(diagnostic.start <= diagnostic.end && diagnostic.end <= length);
    // Source order, except that an unterminated string is reported after the
    // escapes inside it and a file limit covers everything from 0.
    if (diagnostic.kind != DiagnosticKind::UnterminatedString &&
        diagnostic.kind != DiagnosticKind::FileLimit) {
      require(diagnostic.start >= previous_start);
      previous_start = diagnostic.start;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto source = kavrel::source::Source::create(std::span(data, size));
  require(source.has_value());
  const std::uint32_t length = source->length();

  const Lexed lexed = kavrel::lexer::lex(*source);
  check_tiling(lexed, length);

  // A token limit keeps the tokens before it and folds the rest into one
  // Invalid token; a file limit only adds its diagnostic in front.
  const std::size_t max_tokens = size == 0 ? 0 : data[0] % 16;
  const Lexed limited = kavrel::lexer::lex_with_limits(*source, length / 2, max_tokens);
  check_tiling(limited, length);
  if (lexed.tokens.size() - 1 > max_tokens) {
    require(limited.tokens.size() == max_tokens + 2);
    for (std::size_t i = 0; i < max_tokens; ++i) {
      require(limited.tokens[i] == lexed.tokens[i]);
    }
    require(limited.tokens[max_tokens].kind == TokenKind::Invalid);
    require(limited.diagnostics.back().kind == DiagnosticKind::TokenLimit);
  } else {
    require(limited.tokens == lexed.tokens);
  }
  if (length > length / 2) {
    require(!limited.diagnostics.empty() &&
            limited.diagnostics.front().kind == DiagnosticKind::FileLimit);
  }
  return 0;
}
