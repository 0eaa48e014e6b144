/*
 * Writes and reads symbol reference paths, and finds the top-level arrow in a function type's
 * spelling. Formatting picks the bare or quoted form for each component; parsing runs the text
 * through the lexer, checks the token pattern and undoes the quoting. The arrow split scans the
 * characters directly, tracking bracket depth and string literals.
 */
#include "semantic/values/symbol_path.hpp"

#include <cstddef>
#include <cstdint>

#include "lexer/lexer.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/text_scan.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values {
namespace {

bool is_bare_identifier(std::string_view text) {
  // The empty test comes first because front() needs at least one character. An empty component
  // therefore counts as not bare and is written as `""`.
  if (text.empty() || !(is_ascii_letter(text.front()) || text.front() == '_')) {
    return false;
  }
  for (const char c : text.substr(1)) {
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '$' || c == '.')) {
      return false;
    }
  }
  return true;
}

template <typename Component>
std::string format_path(std::span<const Component> components, bool with_at) {
  std::string out;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) {
      out += "::";
    }
    if (with_at) {
      out.push_back('@');
    }
    out += format_symbol_component(components[i]);
  }
  return out;
}

}  // namespace

std::string format_symbol_component(std::string_view component) {
  return is_bare_identifier(component) ? std::string(component) : quote_mlir_string(component);
}

std::string format_symbol_path(std::span<const std::string> components, bool with_at) {
  return format_path(components, with_at);
}

std::string format_symbol_path(std::span<const std::string_view> components, bool with_at) {
  return format_path(components, with_at);
}

std::optional<std::vector<std::string>> parse_symbol_path(std::string_view text) {
  auto source = source::Source::create(text);
  if (!source) {
    return std::nullopt;
  }
  const lexer::Lexed lexed =
      lexer::lex_with_limits(*source, lexer::NO_FILE_LIMIT, lexer::NO_TOKEN_LIMIT);
  // A single lexer diagnostic rejects the whole text, so the checks below only see tokens that
  // lexed without complaint.
  if (!lexed.diagnostics.empty()) {
    return std::nullopt;
  }
  std::vector<lexer::Token> kept;
  for (const lexer::Token token : lexed.tokens.view()) {
    if (!lexer::is_trivia(token.kind) && token.kind != lexer::TokenKind::Eof) {
      kept.push_back(token);
    }
  }
  // Each `::` arrives as two colon tokens, so n components make 3n - 2 tokens: `@a::@b` gives 4,
  // and 4 % 3 is 1. Empty text gives 0 and is refused here, as is a trailing `::`.
  if (kept.size() % 3 != 1) {
    return std::nullopt;
  }
  std::vector<std::string> components;
  components.reserve(kept.size() / 3 + 1);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const lexer::TokenKind expected =
        i % 3 == 0 ? lexer::TokenKind::AtIdentifier : lexer::TokenKind::Colon;
    if (kept[i].kind != expected) {
      return std::nullopt;
    }
    if (expected != lexer::TokenKind::AtIdentifier) {
      continue;
    }
    const std::string_view name =
        source->slice({kept[i].start, kept[i].end}).substr(1);  // after the `@`
    // Quoted names are decoded as bytes, without the UTF-8 check. Bare names are copied into the
    // result because `name` only views `source`, which ends with this call.
    if (!name.empty() && name.front() == '"') {
      auto decoded = decode_mlir_bytes(name);
      if (!decoded) {
        return std::nullopt;
      }
      components.push_back(std::move(*decoded));
    } else {
      components.emplace_back(name);
    }
  }
  return components;
}

std::optional<std::pair<std::string_view, std::string_view>> split_arrow(std::string_view text) {
  // Most spellings asked are no function type and hold no arrow at all,
  // which the library's search tells fastest.
  if (text.find("->") == std::string_view::npos) {
    return std::nullopt;
  }
  // A signed word: it can never overflow, since it moves by one per byte.
  std::ptrdiff_t depth = 0;
  LiteralTracker literals;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const char c = text[i];
    // The tracker carries state from byte to byte, so it must be shown every index in order,
    // before any other test. Brackets and arrows inside a literal then leave the depth alone.
    if (literals.skips(text, i)) {
      continue;
    }
    if (c == '-' && text[i + 1] == '>' && depth == 0) {
      return std::pair{text.substr(0, i), text.substr(i + 2)};
    }
    switch (c) {
      case '(':
      case '[':
      case '<':
      case '{':
        ++depth;
        break;
      case ')':
      case ']':
      case '}':
        --depth;
        break;
      case '>':
        // In `(() -> i32) -> i64` the inner arrow is met at depth 1. If its `>` lowered the depth,
        // the closing parenthesis would take it to -1 and the outer arrow would never be seen at
        // depth 0.
        if (i == 0 || text[i - 1] != '-') {
          --depth;
        }
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace kavrel::semantic::values
