// dense-array: `array<T>` and `array<T: e1, e2, ...>`.

#include <string_view>

#include "parser/grammar/attributes/attribute_tokens.hpp"
#include "parser/grammar/parser.hpp"

namespace kavrel::parser::grammar {
namespace {

// The element types a dense array may have (an integer or float type token):
// `i1`, and the types whose width is a whole number of bytes, as MLIR
// stores the elements.
bool is_dense_array_element_type(std::string_view text) {
  if (text == "i1") {
    return true;
  }
  if (text == "tf32" || text == "f4E2M1FN" || text == "f6E2M3FN" || text == "f6E3M2FN") {
    return false;
  }
  if (!text.starts_with('i') && !text.starts_with("si") && !text.starts_with("ui")) {
    return true;
  }
  // The width's last three bits decide a multiple of 8; its leading
  // digits add multiples of 1000, themselves multiples of 8.
  const std::size_t first_digit = text.find_first_of("0123456789");
  if (first_digit == std::string_view::npos) {
    return false;
  }
  const std::string_view digits = text.substr(first_digit);
  const std::string_view last = digits.substr(digits.size() > 3 ? digits.size() - 3 : 0);
  unsigned width = 0;
  for (const char c : last) {
    width = width * 10 + static_cast<unsigned>(c - '0');
  }
  return width % 8 == 0;
}

// Whether the token at the current position ends more than the payload limit
// after the payload start (by its end offset, or its start for the closer).
bool past_payload_limit(const Parser& parser, std::uint32_t offset, std::uint32_t payload_start) {
  const std::uint32_t extent = offset > payload_start ? offset - payload_start : 0;
  return extent > parser.limits().max_payload_bytes;
}

void diagnose_payload_limit(Parser& parser) {
  parser.diagnostic_at(ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::PayloadBytes),
                       parser.position());
}

// element ::= ('+' | '-')? number-literal | 'true' | 'false'
// The tokens of an element go into the array's node as they are, like those
// of an elements payload: a node per element would cost more than the text
// of a long array, and lowering reads the members from the text anyway.
Result<bool> dense_array_element(Parser& parser) {
  if (attributes::is_numeric_start(parser.current())) {
    KAVREL_TRY(parser.sign());
    if (!attributes::is_number_literal(parser.current())) {
      parser.diagnostic();
      return false;
    }
    const lexer::Token token = parser.tokens()[parser.position()];
    const bool long_literal = token.end - token.start > parser.limits().max_numeric_literal_bytes;
    if (long_literal) {
      parser.diagnostic_at(ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::NumericLiteralBytes),
                           parser.position());
    }
    KAVREL_TRY(parser.bump());
    return !long_literal;
  }
  if (parser.at(TokenKind::BareIdentifier)) {
    const std::string_view word = parser.current_text();
    if (word == "true" || word == "false") {
      KAVREL_TRY(parser.bump());
      return true;
    }
  }
  KAVREL_TRY(parser.error_token());
  return false;
}

// The rest of an array whose text passed the payload limit, up to its
// closer, the end of input or a `}` that closes an enclosing group: read no
// further than the finding already made.
Status pass_dense_array_rest(Parser& parser) {
  while (!parser.at(TokenKind::Greater) && !parser.at(TokenKind::Eof) &&
         !parser.at(TokenKind::RBrace)) {
    KAVREL_TRY(parser.bump());
  }
  return {};
}

// (':' element (',' element)*)? up to the closing `>`. Sets `past_limit`
// at the first token that ends past the payload limit, which alone is
// reported; the tokens from there on are passed unread.
Result<bool> dense_array_elements(Parser& parser, std::uint32_t payload_start, bool& past_limit) {
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  bool clean = true;
  bool any = false;
  bool after_comma = false;
  while (!parser.at(TokenKind::Greater) && !parser.at(TokenKind::Eof)) {
    if (past_payload_limit(parser, parser.tokens()[parser.position()].end, payload_start)) {
      diagnose_payload_limit(parser);
      past_limit = true;
      KAVREL_TRY(pass_dense_array_rest(parser));
      return false;
    }
    KAVREL_TRY_VALUE(element_clean, dense_array_element(parser));
    clean = clean && element_clean;
    any = true;
    after_comma = false;
    KAVREL_TRY(parser.trivia());
    if (parser.at(TokenKind::Comma)) {
      KAVREL_TRY(parser.bump());
      KAVREL_TRY(parser.trivia());
      after_comma = true;
    } else if (!parser.at(TokenKind::Greater)) {
      parser.diagnostic();
      clean = false;
    }
  }
  // `array<i32:>` and `array<i32: 1,>` lack an element.
  if (after_comma || !any) {
    parser.diagnostic();
    clean = false;
  }
  return clean;
}

}  // namespace

// dense-array ::= 'array' '<' element-type (':' element (',' element)*)? '>'
// element-type ::= integer-type | float-type | type-alias
Result<bool> Parser::dense_array_attribute() {
  const Marker marker = start();
  KAVREL_TRY(bump());
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(entered, enter_attribute_container(TokenKind::Less, TokenKind::Greater));
  if (!entered) {
    KAVREL_TRY(complete_with_error(marker, SyntaxKind::DenseArrayAttribute, true));
    return refused_group_clean();
  }
  bool clean = true;
  if (at(TokenKind::Less)) {
    KAVREL_TRY(bump());
  } else {
    diagnostic();
    clean = false;
  }
  const std::uint32_t payload_start = tokens()[position() - 1].end;
  KAVREL_TRY(trivia());
  if (at(TokenKind::IntType) || at(TokenKind::FloatType)) {
    // Another width is readable but not a dense array element type.
    if (!is_dense_array_element_type(current_text())) {
      clean = false;
    }
    KAVREL_TRY(bump());
  } else if (at(TokenKind::ExclamationIdentifier)) {
    // A type alias (`!ae = i32`) names the element type; what it stands
    // for, and a dialect type here, lowering judges.
    KAVREL_TRY_VALUE(type_clean, type_syntax(0));
    clean = clean && type_clean;
  } else {
    KAVREL_TRY(error_token());
    clean = false;
  }
  KAVREL_TRY(trivia());
  // One finding for an array longer than the limit, at its first token or
  // its closer past it.
  bool past_limit = false;
  if (at(TokenKind::Colon)) {
    KAVREL_TRY_VALUE(elements_clean, dense_array_elements(*this, payload_start, past_limit));
    clean = clean && elements_clean;
  }
  if (!past_limit && past_payload_limit(*this, tokens()[position()].start, payload_start)) {
    diagnose_payload_limit(*this);
    clean = false;
  }
  KAVREL_TRY_VALUE(closed, expect(TokenKind::Greater));
  leave_delimiter();
  clean = clean && closed;
  KAVREL_TRY(complete_with_error(marker, SyntaxKind::DenseArrayAttribute, !clean));
  return clean;
}

}  // namespace kavrel::parser::grammar
