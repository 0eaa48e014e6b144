#include "semantic/lowering/values/attributes/tensor_literal.hpp"

#include <format>
#include <tuple>
#include <utility>

#include "lexer/dialect_body.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

constexpr std::string_view INCONSISTENT =
    "tensor literal is invalid; ranks are not consistent between elements";
constexpr std::string_view NO_ELEMENT = "expected element literal of primitive type";
constexpr std::string_view NO_NUMBER = "expected integer or floating point literal";
constexpr std::string_view NO_CLOSE = "expected ']'";
constexpr std::string_view NO_PART_COMMA = "expected ',' between complex elements";
constexpr std::string_view NO_PART_CLOSE = "expected ')' after complex elements";

// The offset a failed step returns; the reader holds its message.
constexpr std::size_t FAILED = std::string_view::npos;

std::size_t digits_end(std::string_view text, std::size_t at) {
  while (at < text.size() && is_ascii_digit(text[at])) {
    ++at;
  }
  return at;
}

bool starts_identifier(char c) { return is_ascii_letter(c) || c == '_'; }

bool continues_identifier(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '$' || c == '.';
}

// The end and token of the number whose first digit is at `at`, as MLIR's
// lexer reads it: `0x` makes a hexadecimal integer only before a
// hexadecimal digit, and an exponent belongs to a float only when digits
// follow it.
std::pair<std::size_t, LiteralToken> number_end(std::string_view text, std::size_t at) {
  if (text[at] == '0' && at + 2 < text.size() && text[at + 1] == 'x' &&
      hex_digit_value(text[at + 2]) >= 0) {
    std::size_t end = at + 2;
    while (end < text.size() && hex_digit_value(text[end]) >= 0) {
      ++end;
    }
    return {end, LiteralToken::HexInteger};
  }
  std::size_t end = digits_end(text, at);
  if (end >= text.size() || text[end] != '.') {
    return {end, LiteralToken::Integer};
  }
  end = digits_end(text, end + 1);
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
      ++exponent;
    }
    if (exponent < text.size() && is_ascii_digit(text[exponent])) {
      end = digits_end(text, exponent);
    }
  }
  return {end, LiteralToken::Float};
}

// The end of the exponent that follows an integer's digits at `at`, where
// MLIR's lexer ends the integer (`1e3` is `1` and then `e3`); `at` when
// none follows.
std::size_t exponent_end(std::string_view text, std::size_t at) {
  if (at >= text.size() || (text[at] != 'e' && text[at] != 'E')) {
    return at;
  }
  std::size_t end = at + 1;
  while (end < text.size() && (is_ascii_digit(text[end]) || text[end] == '+' || text[end] == '-')) {
    ++end;
  }
  return end;
}

// What one literal reading keeps: for each depth of nesting whether its
// values are lists and, once one is closed, how many values they hold.
// Lists side by side have one shape exactly when all values at each depth
// agree in both, which needs no shape per list. Each step returns the
// offset after what it read, or FAILED after keeping its message.
class Reader {
 public:
  Reader(std::string_view text, ElementJudge* judge, const parser::GrammarLimits* limits)
      : text_(text), judge_(judge), limits_(limits) {}

  std::expected<TensorLiteral, std::string> read(std::size_t at, bool hex, bool absent);

 private:
  struct Depth {
    bool list = false;
    bool counted = false;
    std::uint64_t count = 0;
  };

  bool at_char(std::size_t at, char c) const { return at < text_.size() && text_[at] == c; }

  // skip_blanks(), inline for the bytes that start no blank, which most
  // positions between a payload's tokens hold.
  std::size_t blanks(std::size_t at) const {
    if (at < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at]);
      if (c > ' ' && c < 0x80 && c != '/') {
        return at;
      }
    }
    return skip_blanks(text_, at);
  }

  std::size_t fail(std::string_view message) {
    message_ = message;
    return FAILED;
  }

  // The parser's scan of the payload holds its `<` and every list and pair
  // open around an opener, and refuses the opener once they fill its
  // delimiter depth. A literal read so far is made of lists, pairs and
  // elements only, so its openers are exactly the parser's.
  bool opens_past_parser_depth() const {
    return limits_ != nullptr && 1 + open_.size() + pairs_.size() >= limits_->max_delimiter_depth;
  }

  // Ends the reading where the parser refused the literal.
  std::size_t stop_at_parser_limit() {
    literal_.past_parser_limit = true;
    return FAILED;
  }

  bool note_kind(std::size_t depth, bool list) {
    if (depth == depths_.size()) {
      depths_.push_back({list, false, 0});
      return true;
    }
    return depths_[depth].list == list;
  }

  bool note_count(std::size_t depth, std::uint64_t count) {
    Depth& record = depths_[depth];
    if (record.counted) {
      return record.count == count;
    }
    record.counted = true;
    record.count = count;
    return true;
  }

  std::size_t read_scalar(std::size_t at);
  std::size_t read_element(std::size_t at);
  std::size_t close_lists(std::size_t at, bool& done);
  std::size_t read_values(std::size_t at);

  std::string_view text_;
  ElementJudge* judge_;
  const parser::GrammarLimits* limits_;
  TensorLiteral literal_;
  std::string_view message_;
  // A message made from the text (an exponent without a fraction).
  std::string made_message_;
  std::vector<Depth> depths_;
  // The number of values read so far in each open list.
  std::vector<std::uint64_t> open_;
  // For each open complex pair, whether its first part is read.
  std::vector<bool> pairs_;
};

// element ::= string | 'true' | 'false' | '-'? (integer | float)
std::size_t Reader::read_scalar(std::size_t at) {
  const std::size_t start = at;
  const bool negative = at_char(at, '-');
  if (negative) {
    at = blanks(at + 1);
    if (at >= text_.size() || !is_ascii_digit(text_[at])) {
      return fail(NO_NUMBER);
    }
  }
  LiteralToken token = LiteralToken::Integer;
  std::size_t end = at;
  if (at < text_.size() && is_ascii_digit(text_[at])) {
    std::tie(end, token) = number_end(text_, at);
    // The parser's lexer ends the number where this reading does.
    if (limits_ != nullptr && end - at > limits_->max_numeric_literal_bytes) {
      return stop_at_parser_limit();
    }
    if (token == LiteralToken::Integer) {
      // MLIR reads an exponent only after a fraction.
      if (const std::size_t exponent = exponent_end(text_, end); exponent != end) {
        made_message_ = std::format("number `{}` has an exponent but no fraction",
                                    text_.substr(at, exponent - at));
        return fail(made_message_);
      }
    }
  } else if (at_char(at, '"')) {
    end = lexer::string_literal_end(text_, at);
    if (end <= at + 1 || text_[end - 1] != '"') {
      return fail(NO_ELEMENT);
    }
    token = LiteralToken::String;
  } else if (at < text_.size() && starts_identifier(text_[at])) {
    while (end < text_.size() && continues_identifier(text_[end])) {
      ++end;
    }
    const std::string_view word = text_.substr(at, end - at);
    if (word != "true" && word != "false") {
      return fail(NO_ELEMENT);
    }
    token = LiteralToken::Boolean;
  } else {
    return fail(NO_ELEMENT);
  }
  ++literal_.stored;
  if (judge_ != nullptr && !literal_.element_refusal) {
    literal_.element_refusal = judge_->judge(
        {token, negative, text_.substr(start, end - start), text_.substr(at, end - at)});
  }
  return end;
}

// element ::= '(' element ',' element ')' | ...
// Pairs nest (`((1, 2), 3)`).
std::size_t Reader::read_element(std::size_t at) {
  while (true) {
    at = blanks(at);
    if (at_char(at, '(')) {
      if (opens_past_parser_depth()) {
        return stop_at_parser_limit();
      }
      literal_.has_pairs = true;
      pairs_.push_back(false);
      ++at;
      continue;
    }
    at = read_scalar(at);
    if (at == FAILED) {
      return FAILED;
    }
    while (!pairs_.empty()) {
      at = blanks(at);
      if (!pairs_.back()) {
        if (!at_char(at, ',')) {
          return fail(NO_PART_COMMA);
        }
        pairs_.back() = true;
        ++at;
        break;
      }
      if (!at_char(at, ')')) {
        return fail(NO_PART_CLOSE);
      }
      pairs_.pop_back();
      ++at;
    }
    if (pairs_.empty()) {
      return at;
    }
  }
}

// After a value: the `]` of every list it completes, then the `,` before
// the next value (`done` false) or the end of the literal (`done` true).
std::size_t Reader::close_lists(std::size_t at, bool& done) {
  while (!open_.empty()) {
    at = blanks(at);
    if (at_char(at, ',')) {
      done = false;
      return at + 1;
    }
    if (!at_char(at, ']')) {
      return fail(NO_CLOSE);
    }
    const std::uint64_t count = open_.back();
    open_.pop_back();
    if (!note_count(open_.size(), count)) {
      return fail(INCONSISTENT);
    }
    ++at;
  }
  done = true;
  return at;
}

// tensor-literal ::= '[' (tensor-literal (',' tensor-literal)*)? ']'
//                  | element
std::size_t Reader::read_values(std::size_t at) {
  while (true) {
    at = blanks(at);
    const std::size_t depth = open_.size();
    if (!open_.empty()) {
      ++open_.back();
    }
    const bool list = at_char(at, '[');
    // The parser refused this list whatever stands beside it.
    if (list && opens_past_parser_depth()) {
      return stop_at_parser_limit();
    }
    if (!note_kind(depth, list)) {
      return fail(INCONSISTENT);
    }
    if (list) {
      open_.push_back(0);
      at = blanks(at + 1);
      if (!at_char(at, ']')) {
        continue;
      }
    } else {
      at = read_element(at);
      if (at == FAILED) {
        return FAILED;
      }
    }
    bool done = false;
    at = close_lists(at, done);
    if (at == FAILED || done) {
      return at;
    }
  }
}

std::expected<TensorLiteral, std::string> Reader::read(std::size_t at, bool hex, bool absent) {
  at = blanks(at);
  if (at >= text_.size()) {
    if (!absent) {
      return std::unexpected(std::string(NO_ELEMENT));
    }
    literal_.end = at;
    return std::move(literal_);
  }
  if (hex && text_[at] == '"') {
    literal_.form = TensorLiteral::Form::String;
    literal_.end = lexer::string_literal_end(text_, at);
    return std::move(literal_);
  }
  literal_.form = text_[at] == '[' ? TensorLiteral::Form::List : TensorLiteral::Form::Element;
  at = read_values(at);
  if (literal_.past_parser_limit) {
    literal_.end = text_.size();
    return std::move(literal_);
  }
  if (at == FAILED) {
    return std::unexpected(std::string(message_));
  }
  for (const Depth& record : depths_) {
    if (record.list) {
      literal_.shape.push_back(record.count);
    }
  }
  literal_.end = at;
  return std::move(literal_);
}

}  // namespace

std::expected<TensorLiteral, std::string> read_tensor_literal(std::string_view text, std::size_t at,
                                                              bool hex, bool absent,
                                                              ElementJudge* judge,
                                                              const parser::GrammarLimits* limits) {
  return Reader(text, judge, limits).read(at, hex, absent);
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    // Most blanks of a payload are spaces after its commas.
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    if (text[at] == '/' && at + 1 < text.size() && text[at + 1] == '/') {
      const std::size_t line_end = text.find('\n', at);
      at = line_end == std::string_view::npos ? text.size() : line_end + 1;
      continue;
    }
    const std::size_t blank = white_space_prefix(text.substr(at));
    if (blank == 0) {
      return at;
    }
    at += blank;
  }
  return at;
}

std::string shape_text(const std::vector<std::uint64_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) {
      text += ", ";
    }
    text += std::to_string(shape[i]);
  }
  text += ']';
  return text;
}

}  // namespace kavrel::semantic::values::attributes
