#include "printer/compare/metadata_comparison.hpp"

#include <cstddef>

namespace kavrel::printer::compare {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A byte that may continue a word, where a blank between two of them
// separates tokens.
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '.' || c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of the string literal that starts at `start`: after its closing
// quote, or the end of the text when it is not closed.
std::size_t string_end(std::string_view text, std::size_t start) {
  for (std::size_t at = start + 1; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return text.size();
}

}  // namespace

std::string without_layout(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  bool gap = false;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (is_blank(c)) {
      gap = true;
      ++at;
      continue;
    }
    if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
      const std::size_t line_end = text.find('\n', at);
      at = line_end == std::string_view::npos ? text.size() : line_end;
      gap = true;
      continue;
    }
    if (gap && !kept.empty() && is_word_byte(kept.back()) && is_word_byte(c)) {
      kept.push_back(' ');
    }
    gap = false;
    const std::size_t end = c == '"' ? string_end(text, at) : at + 1;
    kept.append(text.substr(at, end - at));
    at = end;
  }
  return kept;
}

bool equal_file_metadata(const semantic::Document& first, const semantic::Document& second) {
  const auto& a = first.file_metadata;
  const auto& b = second.file_metadata;
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].view() != b[i].view() && without_layout(a[i].view()) != without_layout(b[i].view())) {
      return false;
    }
  }
  return true;
}

}  // namespace kavrel::printer::compare
