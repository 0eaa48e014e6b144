#include "semantic/lowering/values/spelling_scan.hpp"

#include <vector>

#include "lexer/byte_class.hpp"
#include "lexer/dialect_body.hpp"
#include "semantic/lowering/values/nesting_scan.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values {
namespace {

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Follows `//` comments, which run to the next line feed.
class LineCommentTracker {
 public:
  // Whether byte `i` belongs to a comment (its `//` included).
  bool skips(std::string_view text, std::size_t i) {
    if (in_comment_) {
      in_comment_ = text[i] != '\n';
      return true;
    }
    in_comment_ = text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/';
    return in_comment_;
  }

 private:
  bool in_comment_ = false;
};

struct SplitRules {
  bool strings = false;
  bool comments = false;
};

// The trimmed pieces of `text` between the top-level bytes for which
// `separates(i)` holds; the last piece is always added. `separates` sees
// every byte outside dialect bodies, strings and comments, at any depth.
template <typename Separates>
std::vector<std::string_view> split_top_level(std::string_view text, SplitRules rules,
                                              Separates&& separates) {
  std::vector<std::string_view> pieces;
  std::ptrdiff_t depth = 0;
  LiteralTracker literals(rules.strings);
  LineCommentTracker comments;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (literals.skips(text, i)) {
      continue;
    }
    if (rules.comments && comments.skips(text, i)) {
      continue;
    }
    if (separates(i) && depth == 0) {
      pieces.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
      continue;
    }
    depth += depth_step(text, i);
  }
  pieces.push_back(trim(text.substr(start)));
  return pieces;
}

// Skips blanks and `//` comments; a comment without a line feed after it
// takes the rest of the text.
std::string_view skip_trivia(std::string_view text) {
  while (true) {
    text = trim_start(text);
    if (!text.starts_with("//")) {
      return text;
    }
    const std::size_t line_end = text.find('\n');
    text = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1);
  }
}

// The length of the key at the start of an entry: a string literal through
// its closing quote (or to the end), or a bare word up to a blank, `=` or
// `//`.
std::size_t key_length(std::string_view text) {
  if (text.starts_with('"')) {
    bool escaped = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (escaped) {
        escaped = false;
      } else if (text[i] == '\\') {
        escaped = true;
      } else if (text[i] == '"') {
        return i + 1;
      }
    }
    return text.size();
  }
  std::size_t i = 0;
  while (i < text.size() && text[i] != '=' && white_space_prefix(text.substr(i)) == 0 &&
         !text.substr(i).starts_with("//")) {
    ++i;
  }
  return i;
}

}  // namespace

std::string compact(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (!is_ascii_blank(text[i]) && text[i] != '\v') {
        result.push_back(text[i]);
      }
      ++i;
    } else if (const std::size_t space = white_space_prefix(text.substr(i))) {
      i += space;
    } else {
      result.push_back(text[i]);
      ++i;
    }
  }
  return result;
}

std::optional<std::string_view> first_identifier(std::string_view text, char sigil) {
  const std::size_t at = text.find(sigil);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  // The name's bytes as the lexer takes them: digits alone after a digit
  // (`%12abc` names `%12`), else suffix-identifier bytes. Whatever follows,
  // a comment written right after the name included, is not part of it.
  const auto is = [&](std::size_t i, std::uint8_t byte_class) {
    return i < text.size() && lexer::bytes::is(static_cast<std::uint8_t>(text[i]), byte_class);
  };
  const std::size_t start = at + 1;
  std::size_t end = start;
  if (is(end, lexer::bytes::DIGIT)) {
    while (is(end, lexer::bytes::DIGIT)) {
      ++end;
    }
  } else if (is(end, lexer::bytes::SUFFIX_START)) {
    while (is(end, lexer::bytes::SUFFIX)) {
      ++end;
    }
  }
  return text.substr(start, end - start);
}

std::optional<std::string_view> bracket_inner(std::string_view text, char open, char close) {
  const std::string_view trimmed = trim(text);
  if (!trimmed.starts_with(open)) {
    return std::nullopt;
  }
  const std::string_view rest = trimmed.substr(1);
  if (!rest.ends_with(close)) {
    return std::nullopt;
  }
  return rest.substr(0, rest.size() - 1);
}

std::optional<std::size_t> matching_delimiter(std::string_view text, char /*open*/, char close) {
  std::vector<char> expected{close};
  LiteralTracker literals;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (literals.skips(text, i)) {
      continue;
    }
    switch (c) {
      case '(':
        expected.push_back(')');
        continue;
      case '[':
        expected.push_back(']');
        continue;
      case '{':
        expected.push_back('}');
        continue;
      case '<':
        if (!is_angle_operator(text, i)) {
          expected.push_back('>');
        }
        continue;
      case '>':
        if (is_angle_operator(text, i)) {
          continue;
        }
        break;
      case ')':
      case ']':
      case '}':
        break;
      default:
        continue;
    }
    if (c != expected.back()) {
      return std::nullopt;
    }
    if (expected.size() == 1) {
      return i;
    }
    expected.pop_back();
  }
  return std::nullopt;
}

std::vector<std::string_view> split_types(std::string_view text) {
  std::string_view list = trim(text);
  if (list.starts_with('(')) {
    const auto closer = matching_delimiter(list.substr(1), '(', ')');
    if (closer && *closer + 2 == list.size()) {
      list = list.substr(1, list.size() - 2);
    }
  }
  if (trim(list).empty()) {
    return {};
  }
  return split_top_level(list, {.strings = true}, [&](std::size_t i) { return list[i] == ','; });
}

std::vector<std::string_view> split_top_level_commas(std::string_view text) {
  return split_top_level(text, {.strings = true}, [&](std::size_t i) { return text[i] == ','; });
}

std::vector<std::string_view> split_top_level_x(std::string_view text) {
  // The last byte before the current one that is not an ASCII blank.
  char last_significant = 0;
  return split_top_level(text, {}, [&](std::size_t i) {
    const char c = text[i];
    const bool separates =
        c == 'x' && (is_ascii_digit(last_significant) || last_significant == '*' ||
                     last_significant == '?' || last_significant == ']');
    if (!is_ascii_blank(c)) {
      last_significant = c;
    }
    return separates;
  });
}

std::vector<std::string_view> split_dictionary_entries(std::string_view text) {
  const std::string_view body = trim(text);
  if (body.empty()) {
    return {};
  }
  return split_top_level(body, {.strings = true, .comments = true},
                         [&](std::size_t i) { return body[i] == ','; });
}

DictionaryEntryText split_dictionary_entry(std::string_view text) {
  const std::string_view rest = skip_trivia(text);
  const std::size_t length = key_length(rest);
  const std::string_view written_key = rest.substr(0, length);
  DictionaryEntryText entry;
  if (auto decoded = decode_mlir_bytes(written_key)) {
    entry.key = std::move(*decoded);
  } else {
    entry.key = std::string(written_key);
  }
  const std::string_view after_key = skip_trivia(rest.substr(length));
  if (after_key.starts_with('=')) {
    entry.value = after_key.substr(1);
  }
  return entry;
}

std::optional<std::size_t> dialect_value_end(std::string_view spelling) {
  const std::size_t open = spelling.find('<');
  if (open == std::string_view::npos) {
    return spelling.size();
  }
  const lexer::DialectBodyEnd body = lexer::dialect_body_end(spelling, open + 1);
  if (!body.closed) {
    return std::nullopt;
  }
  return body.end + 1;
}

std::size_t find_outside_literals(std::string_view text, std::string_view needle) {
  // Most texts hold no needle at all, which the library's search tells
  // fastest; the scan starts at the first one.
  const std::size_t first = text.find(needle);
  if (first == std::string_view::npos) {
    return first;
  }
  LiteralTracker literals;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!literals.skips(text, i) && text.substr(i).starts_with(needle)) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string_view argument_type(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return "<invalid>";
  }
  std::string_view type = trim(text.substr(colon + 1));
  // A dialect body may hold `loc(` too; the location comes after the type.
  if (const std::size_t location = find_outside_literals(type, "loc(");
      location != std::string_view::npos) {
    type = type.substr(0, location);
  }
  return trim(type);
}

}  // namespace kavrel::semantic::values
