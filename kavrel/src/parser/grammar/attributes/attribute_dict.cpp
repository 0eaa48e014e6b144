// attribute-dict: dictionaries of named attributes, and the depth gate that
// every attribute container passes.

#include "parser/grammar/attributes/attribute_tokens.hpp"
#include "parser/grammar/parser.hpp"

namespace kavrel::parser::grammar {
namespace {

using attributes::is_key_token;

// entry ::= key ('=' attribute-value)?
// Result: whether the entry is in error.
Result<bool> dictionary_entry(Parser& parser) {
  const Marker marker = parser.start();
  bool error = false;
  if (is_key_token(parser.current())) {
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
    // A key alone is a unit entry.
    if (!parser.at(TokenKind::RBrace) && !parser.at(TokenKind::Comma)) {
      const bool has_equal = parser.at(TokenKind::Equal);
      if (has_equal) {
        KAVREL_TRY(parser.bump());
      } else {
        parser.diagnostic();
      }
      KAVREL_TRY(parser.trivia());
      if (parser.at(TokenKind::RBrace)) {
        parser.diagnostic();
        error = true;
      } else {
        KAVREL_TRY_VALUE(value_clean, parser.attribute_value());
        error = !(has_equal && value_clean);
      }
    }
  } else {
    KAVREL_TRY(parser.error_token());
    error = true;
  }
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::Attribute, error));
  return error;
}

}  // namespace

// dictionary-body ::= '{' (entry (',' entry)*)? '}'
Result<bool> Parser::dictionary_entries() {
  bool clean = true;
  if (at(TokenKind::LBrace)) {
    KAVREL_TRY(bump());
  } else {
    diagnostic();
    clean = false;
  }
  KAVREL_TRY(trivia());
  for (;;) {
    if (at(TokenKind::RBrace)) {
      KAVREL_TRY(bump());
      return clean;
    }
    if (at(TokenKind::Eof)) {
      diagnostic();
      return false;
    }
    const std::uint32_t entry_start = position();
    KAVREL_TRY_VALUE(entry_error, dictionary_entry(*this));
    // Trivia after an entry belongs to the dictionary.
    KAVREL_TRY(trivia());
    if (entry_error) {
      clean = false;
    }
    if (at(TokenKind::Comma)) {
      KAVREL_TRY(bump());
      KAVREL_TRY(trivia());
    } else if (!at(TokenKind::RBrace) && !at(TokenKind::Eof)) {
      // The stray token starts the next entry.
      diagnostic();
      clean = false;
    }
    KAVREL_TRY(ensure_progress(entry_start));
  }
}

// attribute-dict ::= '{' (entry (',' entry)*)? '}'
Status Parser::attribute_dict() {
  const Marker marker = start();
  KAVREL_TRY_VALUE(entered, enter_attribute_container(TokenKind::LBrace, TokenKind::RBrace));
  bool clean = false;
  if (entered) {
    KAVREL_TRY_VALUE(entries_clean, dictionary_entries());
    leave_delimiter();
    clean = entries_clean;
  }
  KAVREL_TRY(complete_with_error(marker, SyntaxKind::AttributeDict, !clean));
  return {};
}

// A container past the delimiter depth is passed as raw tokens, counting only
// its own kind of delimiter, so that arbitrarily deep input costs no
// recursion.
Result<bool> Parser::enter_attribute_container(TokenKind open, TokenKind close) {
  const bool within_limit = delimiter_depth() < limits().max_delimiter_depth;
  if (within_limit && stack_has_room()) {
    enter_delimiter();
    return true;
  }
  refuse_nested_group(
      ParseDiagnosticKind::DepthLimitAt(within_limit ? DepthBound::Stack : DepthBound::Configured));
  std::size_t count = 0;
  while (!at(TokenKind::Eof)) {
    const TokenKind kind = current();
    KAVREL_TRY(bump());
    if (kind == open) {
      ++count;
    } else if (kind == close) {
      if (count < 2) {
        break;
      }
      --count;
    }
  }
  return false;
}

}  // namespace kavrel::parser::grammar
