// Scanning a format text into items: backquoted literals, type directives
// and whitespace-separated words.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <format>
#include <optional>

#include "dialect/format/format_item.hpp"
#include "dialect/format/unicode_space.hpp"
#include "lexer/lexer.hpp"
#include "source/source.hpp"

namespace kavrel::dialect::format {
namespace {

// Only these five ASCII bytes separate items.
constexpr bool is_separator(char c) {
  // A vertical tab or a non-ASCII space thus stays inside a word, which classify_word then does
  // not recognise.
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

FormatError refuse(std::string message) { return FormatError{std::move(message)}; }

// A cursor over the text: each item routine starts with pos_ on the item's first byte and, on
// success, leaves it just past the last. Literals and directives end at their own closing mark, so
// the next item may follow without a separator, whereas a word runs on to one. The text is only
// viewed and must outlive the scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::expected<std::vector<FormatItem>, FormatError> run() {
    while (true) {
      while (pos_ < text_.size() && is_separator(text_[pos_])) {
        ++pos_;
      }
      // Tested after the separators are skipped, so trailing space ends the scan and next_item may
      // rely on at least one byte being left.
      if (pos_ == text_.size()) {
        break;
      }
      std::expected<FormatItem, FormatError> item = next_item();
      if (!item) {
        return std::unexpected(std::move(item.error()));
      }
      items_.push_back(std::move(*item));
    }
    if (items_.empty()) {
      return std::unexpected(refuse("operation format must not be empty"));
    }
    // Moves the list out of the scanner, so run is meant for one call per object.
    return std::move(items_);
  }

 private:
  std::expected<FormatItem, FormatError> next_item() {
    std::string_view rest = text_.substr(pos_);
    if (rest.front() == '`') {
      return literal();
    }
    // The "(" is part of the test, so "type (" with a space is read as the word "type" and
    // refused.
    if (rest.starts_with("type(")) {
      return type_directive(false);
    }
    if (rest.starts_with("types(")) {
      return type_directive(true);
    }
    return word();
  }

  // literal ::= '`' one-mlir-token '`'
  std::expected<FormatItem, FormatError> literal() {
    std::size_t open = pos_;
    // There is no escape: the next backquote closes the literal.
    std::size_t close = text_.find('`', open + 1);
    if (close == std::string_view::npos) {
      return std::unexpected(refuse(std::format("unterminated literal at byte {}", open)));
    }
    std::size_t start = open + 1;
    std::string_view body = text_.substr(start, close - start);
    if (body.empty() || std::ranges::any_of(body, is_separator)) {
      return std::unexpected(
          refuse(std::format("invalid empty or whitespace literal at byte {}", start)));
    }
    std::expected<source::Source, source::SourceError> source = source::Source::create(body);
    if (!source) {
      return std::unexpected(
          refuse(std::format("invalid literal {} at byte {}", debug_quote(body), start)));
    }
    lexer::Lexed lexed =
        lexer::lex_with_limits(*source, lexer::NO_FILE_LIMIT, lexer::NO_TOKEN_LIMIT);
    // Two entries are the one allowed token and the entry that ends the list; a body that lexes
    // into more tokens, or draws a diagnostic, is refused.
    if (lexed.tokens.size() != 2 || !lexed.diagnostics.empty()) {
      return std::unexpected(refuse(std::format(
          "literal {} must be exactly one MLIR token at byte {}", debug_quote(body), start)));
    }
    pos_ = close + 1;
    return FormatItem{FormatItem::Literal{std::string(body)}};
  }

  // type-directive ::= ('type' | 'types') '(' target (',' target)* ')'
  std::expected<FormatItem, FormatError> type_directive(bool plural) {
    std::size_t directive = pos_;
    // Found in each case, because next_item has already matched "type(" or "types(" at this
    // position.
    std::size_t open = text_.find('(', directive);
    // Targets carry parentheses of their own: in "type($attr(a), $result)" the first ")" closes
    // only the attribute.
    std::optional<std::size_t> close = matching_paren(open);
    if (!close) {
      return std::unexpected(
          refuse(std::format("unterminated type directive at byte {}", directive)));
    }
    std::size_t content_start = open + 1;
    std::string_view content = text_.substr(content_start, *close - content_start);
    FormatTypeCapture capture{.targets = {}, .plural = plural};
    // Even empty content yields one piece, so "type()" is refused below as an unknown target and
    // the list is not empty after this loop.
    for (std::string_view piece : split_commas(content)) {
      std::string_view trimmed = trim_unicode_space(piece);
      std::optional<FormatTarget> target = read_target(trimmed);
      if (!target) {
        return std::unexpected(refuse(
            std::format("unknown type target {} at byte {}", debug_quote(trimmed), content_start)));
      }
      capture.targets.push_back(std::move(*target));
    }
    // Targets are compared as read, not as written, so "$value" and "$attr(value)" count as the
    // same target, as do "$operands[1]" and "$operands[01]".
    if (has_equal_pair(capture.targets)) {
      return std::unexpected(
          refuse(std::format("empty or duplicate type targets at byte {}", content_start)));
    }
    bool only_operands = capture.targets.size() == 1 &&
                         std::holds_alternative<FormatTarget::Operands>(capture.targets[0].value);
    if (plural && !only_operands) {
      return std::unexpected(
          refuse(std::format("types(...) only accepts $operands at byte {}", directive)));
    }
    pos_ = *close + 1;
    return FormatItem{std::move(capture)};
  }

  // The `)` that closes the `(` at `open`, counting nested parentheses.
  std::optional<std::size_t> matching_paren(std::size_t open) const {
    std::size_t depth = 0;
    for (std::size_t i = open; i < text_.size(); ++i) {
      if (text_[i] == '(') {
        // depth cannot wrap below zero: the walk starts on a "(", and it returns as soon as the
        // count is back at 0.
        ++depth;
      } else if (text_[i] == ')' && --depth == 0) {
        return i;
      }
    }
    return std::nullopt;
  }

  static std::vector<std::string_view> split_commas(std::string_view content) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
      std::size_t comma = content.find(',', start);
      // Without a further comma, the huge length is cut by substr to the rest of the content. "a,"
      // therefore gives "a" and an empty piece.
      pieces.push_back(content.substr(start, comma - start));
      if (comma == std::string_view::npos) {
        return pieces;
      }
      start = comma + 1;
    }
  }

  // Maps a trimmed piece to its target, or to nothing when it is unknown. "$result" and "$results"
  // are accepted only here; as bare words they are unknown.
  static std::optional<FormatTarget> read_target(std::string_view piece) {
    if (piece == "$value") {
      return FormatTarget{FormatTarget::Attribute{"value"}};
    }
    if (piece == "$result") {
      return FormatTarget{FormatTarget::Result{}};
    }
    if (piece == "$results") {
      return FormatTarget{FormatTarget::Results{}};
    }
    if (piece == "$operands") {
      return FormatTarget{FormatTarget::Operands{}};
    }
    if (std::optional<std::size_t> index = parse_operand(piece)) {
      return FormatTarget{FormatTarget::Operand{*index}};
    }
    if (std::optional<std::string> name = parse_attribute_capture(piece)) {
      return FormatTarget{FormatTarget::Attribute{std::move(*name)}};
    }
    return std::nullopt;
  }

  static bool has_equal_pair(const std::vector<FormatTarget>& targets) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      for (std::size_t j = i + 1; j < targets.size(); ++j) {
        if (targets[i] == targets[j]) {
          return true;
        }
      }
    }
    return false;
  }

  // A word ends at a separator outside parentheses, so `$attr(a b)` is one
  // word and `attr-dict`:`` is one (unknown) word.
  std::expected<FormatItem, FormatError> word() {
    std::size_t start = pos_;
    std::size_t depth = 0;
    // An unclosed "(" keeps depth above 0, so the word then swallows the rest of the text,
    // separators included. A stray ")" leaves depth at 0. Square brackets do not count, so
    // "$operands[ 0 ]" splits at its first space.
    while (pos_ < text_.size() && !(depth == 0 && is_separator(text_[pos_]))) {
      if (text_[pos_] == '(') {
        ++depth;
      } else if (text_[pos_] == ')' && depth > 0) {
        --depth;
      }
      ++pos_;
    }
    std::string_view w = text_.substr(start, pos_ - start);
    if (std::optional<FormatItem> item = classify_word(w)) {
      return std::move(*item);
    }
    return std::unexpected(
        refuse(std::format("unknown directive {} at byte {}", debug_quote(w), start)));
  }

  // Tells captures and attr-dict apart by the whole word. "$value" is shorthand for the attribute
  // "value" and gives the same item as "$attr(value)".
  static std::optional<FormatItem> classify_word(std::string_view w) {
    if (w == "$operands") {
      return FormatItem{FormatCapture{FormatCapture::Operands{}}};
    }
    if (std::optional<std::size_t> index = parse_operand(w)) {
      return FormatItem{FormatCapture{FormatCapture::Operand{*index}}};
    }
    if (w == "$value") {
      return FormatItem{FormatCapture{FormatCapture::Attribute{"value"}}};
    }
    if (w == "$callee") {
      return FormatItem{FormatCapture{FormatCapture::Callee{}}};
    }
    if (w == "attr-dict") {
      return FormatItem{FormatItem::AttrDict{}};
    }
    if (std::optional<std::string> name = parse_attribute_capture(w)) {
      return FormatItem{FormatCapture{FormatCapture::Attribute{std::move(*name)}}};
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<FormatItem> items_;
};

bool is_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_identifier_continue(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

// The empty test guards front(). For a single character, substr(1) is empty and all_of holds, so
// "a" is a valid segment.
bool is_attribute_segment(std::string_view segment) {
  return !segment.empty() && is_identifier_start(segment.front()) &&
         std::ranges::all_of(segment.substr(1), is_identifier_continue);
}

}  // namespace

std::expected<std::vector<FormatItem>, FormatError> scan(std::string_view text) {
  return Scanner(text).run();
}

// Reads "$operands[N]" into N, or gives nothing for any other shape. "$operands[12]" gives 12.
std::optional<std::size_t> parse_operand(std::string_view word) {
  constexpr std::string_view prefix = "$operands[";
  // The length test demands at least one character between the brackets, which rules out
  // "$operands[]" and keeps the substr length below from wrapping.
  if (word.size() <= prefix.size() + 1 || !word.starts_with(prefix) || !word.ends_with(']')) {
    return std::nullopt;
  }
  std::string_view digits = word.substr(prefix.size(), word.size() - prefix.size() - 1);
  // from_chars accepts no plus sign, so one is dropped first: "+3" reads as 3, while "+" alone and
  // "++3" fail the digit test.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::size_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for std::size_t is reported by from_chars and refused rather than wrapped.
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// Takes the dotted name out of "$attr(...)" and checks it segment by segment: "$attr(a.b_1)" gives
// "a.b_1", whereas "a..b", ".a" and "a." each hold an empty segment and give nothing.
std::optional<std::string> parse_attribute_capture(std::string_view word) {
  constexpr std::string_view prefix = "$attr(";
  if (word.size() <= prefix.size() + 1 || !word.starts_with(prefix) || !word.ends_with(')')) {
    return std::nullopt;
  }
  std::string_view name = word.substr(prefix.size(), word.size() - prefix.size() - 1);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = name.find('.', start);
    if (!is_attribute_segment(name.substr(start, dot - start))) {
      return std::nullopt;
    }
    // The last segment has been checked by now, so the whole name, dots included, is returned as
    // one string.
    if (dot == std::string_view::npos) {
      return std::string(name);
    }
    start = dot + 1;
  }
}

}  // namespace kavrel::dialect::format
