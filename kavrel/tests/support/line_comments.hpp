#pragma once
// The comments of a text, which source-preserving output must keep: its
// line comments and the `//` comments inside registered dialect bodies
// (printer/preserving/token_comments.hpp).

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printer/preserving/token_comments.hpp"
#include "source/source.hpp"

namespace kavrel::testing {

// The texts of the comments of `text`, in order.
inline std::vector<std::string> line_comment_texts(std::string_view text) {
  std::vector<std::string> comments;
  for (const source::TextRange& comment : printer::text_comments(text)) {
    comments.emplace_back(text.substr(comment.start, comment.length()));
  }
  return comments;
}

// Whether `output` writes every comment of `text`, in order, but those
// inside one of the ranges `gone` of `text` (the text of a removed
// dictionary entry, which takes the comments inside its value with it),
// and no other.
inline bool keeps_line_comments(std::string_view text, std::string_view output,
                                std::span<const source::TextRange> gone) {
  std::vector<std::string> kept;
  for (const source::TextRange& comment : printer::text_comments(text)) {
    const bool inside = std::ranges::any_of(gone, [&](const source::TextRange& range) {
      return range.start <= comment.start && comment.end <= range.end;
    });
    if (!inside) {
      kept.emplace_back(text.substr(comment.start, comment.length()));
    }
  }
  return line_comment_texts(output) == kept;
}

}  // namespace kavrel::testing
