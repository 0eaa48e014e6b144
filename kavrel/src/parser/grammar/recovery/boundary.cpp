// Look-ahead predicates that decide where an operation written in custom
// syntax ends. None of them consumes anything.

#include <algorithm>

#include "dialect/registry.hpp"
#include "parser/grammar/parser.hpp"

namespace kavrel::parser::grammar {

bool Parser::region_shaped_body() const {
  const auto first = nth_nontrivia_index(1);
  if (!first) return false;
  switch (tokens_.kind(*first)) {
    case TokenKind::PercentIdentifier:
    case TokenKind::CaretIdentifier:
      return true;
    case TokenKind::String:
      return nth_nontrivia(2) == TokenKind::LParen;
    case TokenKind::BareIdentifier:
      if (nth_nontrivia(2) == TokenKind::Equal) return false;
      return token_text(*first).find('.') != std::string_view::npos;
    default:
      return false;
  }
}

bool Parser::trivia_crosses_line(std::uint32_t from) const {
  std::uint32_t begin = std::min(from, position_);
  if (from == position_) {
    while (begin > 0 && lexer::is_trivia(tokens_.kind(begin - 1))) --begin;
  }
  for (std::uint32_t i = begin; i < position_; ++i) {
    if (tokens_.kind(i) != TokenKind::Whitespace) continue;
    if (token_text(i).find('\n') != std::string_view::npos) return true;
  }
  return false;
}

bool Parser::shaped_operation_boundary(bool crossed_line) const {
  if (crossed_line) return true;
  switch (current()) {
    case TokenKind::CaretIdentifier:
    case TokenKind::RBrace:
    case TokenKind::Eof:
      return true;
    case TokenKind::String:
      return nth_nontrivia(1) == TokenKind::LParen;
    case TokenKind::BareIdentifier:
      return bare_name_starts_operation();
    default:
      return result_assignment_starts_operation(true);
  }
}

// An operation without results starts with its bare name: a dotted name,
// unless `=` makes it the key of a clause, or a name such as `return` that
// the registry reads as an operation.
bool Parser::bare_name_starts_operation() const {
  if (nth_nontrivia(1) == TokenKind::Equal) return false;
  const std::string_view name = current_text();
  return name.contains('.') || registry().custom_operation(name) != nullptr;
}

std::uint32_t Parser::next_nontrivia_from(std::uint32_t index) const {
  while (index < token_count_ && lexer::is_trivia(tokens_.kind(index))) ++index;
  return index;
}

// %a, %b:2 = "name" (or = name with allow_bare); trivia anywhere between.
//
// The recovery asks this at every percent identifier of a result list, and
// every start inside one list reaches the same `=` (or the same break), so
// the verdicts of the last list scanned are kept: a long list costs one scan
// instead of one per element.
bool Parser::result_assignment_starts_operation(bool allow_bare) const {
  if (!at(TokenKind::PercentIdentifier)) return false;
  if (position_ < assignment_scan_.begin || position_ >= assignment_scan_.end) {
    assignment_scan_ = scan_result_assignment(position_);
  }
  return allow_bare ? assignment_scan_.bare : assignment_scan_.quoted;
}

Parser::AssignmentScan Parser::scan_result_assignment(std::uint32_t begin) const {
  AssignmentScan scan{.begin = begin, .end = begin + 1};
  std::uint32_t i = next_nontrivia_from(begin + 1);
  while (true) {
    if (kind_at(i) == TokenKind::Colon) {
      const std::uint32_t count = next_nontrivia_from(i + 1);
      if (kind_at(count) != TokenKind::Integer) return scan;
      i = next_nontrivia_from(count + 1);
    }
    if (kind_at(i) != TokenKind::Comma) break;
    const std::uint32_t name = next_nontrivia_from(i + 1);
    if (kind_at(name) != TokenKind::PercentIdentifier) return scan;
    scan.end = name + 1;
    i = next_nontrivia_from(name + 1);
  }
  if (kind_at(i) != TokenKind::Equal) return scan;
  const TokenKind name = kind_at(next_nontrivia_from(i + 1));
  scan.quoted = name == TokenKind::String;
  scan.bare = scan.quoted || name == TokenKind::BareIdentifier;
  return scan;
}

}  // namespace kavrel::parser::grammar
