#pragma once
// The ranges of retained source that source-preserving output cuts out:
// an operation's or block's text, ending at its last significant token so
// that the blanks and comments after it stay in place.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "representation/syntax_tree.hpp"
#include "semantic/document.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

// (start, end) with `end` moved back to the end of the last token that is
// neither white space, a line comment nor the end of input and starts at or
// after `start`; unchanged when there is no such token or the document
// keeps no tree. `start` never moves.
std::pair<std::uint32_t, std::uint32_t> trim_trailing_trivia(const semantic::Document& document,
                                                             std::uint32_t start,
                                                             std::uint32_t end);

// The start of the first token at or after `start` and before `end` that
// is neither white space nor a line comment; `end` when there is none or
// the document keeps no tree.
std::uint32_t skip_leading_trivia(const semantic::Document& document, std::uint32_t start,
                                  std::uint32_t end);

// Whether a token of the kind, of the retained tree, lies inside
// [start, end).
bool holds_token(const semantic::Document& document, std::uint32_t start, std::uint32_t end,
                 lexer::TokenKind kind);

// The comments of the retained tree inside [start, end), in order: its
// line comments and those inside registered dialect bodies
// (token_comments.hpp).
std::vector<source::TextRange> line_comments(const semantic::Document& document,
                                             std::uint32_t start, std::uint32_t end);

// Whether a line comment lies inside [start, end).
inline bool holds_comment(const semantic::Document& document, std::uint32_t start,
                          std::uint32_t end) {
  return holds_token(document, start, end, lexer::TokenKind::LineComment);
}

// The line, from 1, that holds byte `offset` of the text (the last line
// for an offset past it).
std::uint32_t line_number(std::string_view text, std::uint32_t offset);

// The text of a node of the retained tree from its first token to its last
// significant one; none when the tree's range lies outside the source.
std::optional<source::TextRange> trimmed_range(const semantic::Document& document,
                                               const representation::SyntaxTree& tree,
                                               representation::NodeId node);

// The blanks (spaces and tabs) between the start of the line that holds
// `offset` and `offset`; when other text stands there, the blanks that the
// line starts with. Empty for an offset past the text.
std::string_view line_indentation(std::string_view text, std::uint32_t offset);

// The text of the block: the shortest Block node of the retained tree that
// contains the text from its first operation to its last; none when the
// block has no operations, they have no retained text, or no Block node
// contains it.
std::optional<source::TextRange> block_syntax_range(const semantic::Document& document,
                                                    const semantic::BlockId& block);

}  // namespace kavrel::printer
