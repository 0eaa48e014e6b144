// inherent-attribute: one `name = value` clause of a custom operation form.

#include <string_view>

#include "parser/grammar/attributes/attribute_tokens.hpp"
#include "parser/grammar/parser.hpp"

namespace kavrel::parser::grammar {
namespace {

// Bare words that custom forms accept as enumeration-like values: any word
// that is not itself an attribute keyword.
bool is_enumeration_word(const Parser& parser) {
  if (!parser.at(TokenKind::BareIdentifier)) {
    return false;
  }
  const std::string_view word = parser.current_text();
  return word != "true" && word != "type" && word != "unit" && word != "array" && word != "false";
}

Result<bool> unpaired_value(Parser& parser) {
  if (is_enumeration_word(parser)) {
    return parser.leaf(SyntaxKind::OpaqueAttribute);
  }
  if (attributes::is_numeric_start(parser.current())) {
    return parser.constant_value();
  }
  return parser.attribute_value();
}

// paired-value ::= array-attribute 'x' array-attribute
// Both sides must be arrays; anything else makes the clause unclean.
Result<bool> paired_value(Parser& parser) {
  const Marker marker = parser.start();
  const bool left_array = parser.at(TokenKind::LBracket);
  KAVREL_TRY_VALUE(left_clean, parser.attribute_value());
  KAVREL_TRY(parser.trivia());
  const bool separated = (parser.at(TokenKind::BareIdentifier) || parser.at(TokenKind::X)) &&
                         parser.current_text() == "x";
  if (separated) {
    KAVREL_TRY(parser.bump());
  } else {
    parser.diagnostic();
  }
  KAVREL_TRY(parser.trivia());
  const bool right_array = parser.at(TokenKind::LBracket);
  KAVREL_TRY_VALUE(right_clean, parser.attribute_value());
  const bool clean = left_array && left_clean && separated && right_array && right_clean;
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::OpaqueAttribute, !clean));
  return clean;
}

}  // namespace

// inherent-attribute ::= key '=' (value | array-attribute 'x' array-attribute)
Result<bool> Parser::inherent_attribute(bool paired) {
  const Marker marker = start();
  bool clean = true;
  if (attributes::is_key_token(current())) {
    KAVREL_TRY(bump());
  } else {
    diagnostic();
    clean = false;
  }
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(has_equal, expect(TokenKind::Equal));
  clean = clean && has_equal;
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(value_clean, paired ? paired_value(*this) : unpaired_value(*this));
  clean = clean && value_clean;
  KAVREL_TRY(complete_with_error(marker, SyntaxKind::Attribute, !clean));
  return clean;
}

}  // namespace kavrel::parser::grammar
