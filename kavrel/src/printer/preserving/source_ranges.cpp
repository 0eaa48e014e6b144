/*
 * Turns byte offsets into cut points in the retained source. The token queries share one path:
 * take the root's tokens, find the one at the offset by binary search, then step along until a
 * token decides the answer. Without a tree the token span is empty, so the loops end at once and
 * the fallback is returned. The block query works on nodes instead, and line numbers and
 * indentation are read from the text alone.
 */
#include "printer/preserving/source_ranges.hpp"

#include <algorithm>
#include <span>

#include "printer/preserving/syntax_lookup.hpp"
#include "printer/preserving/token_comments.hpp"
#include "representation/syntax_views.hpp"

namespace kavrel::printer {

namespace {

using representation::NodeId;
using representation::SyntaxTree;

bool significant(lexer::TokenKind kind) {
  return kind != lexer::TokenKind::Whitespace && kind != lexer::TokenKind::LineComment &&
         kind != lexer::TokenKind::Eof;
}

// The shortest Block node containing `span`, the earliest of equal length,
// found by looking at every node.
std::optional<NodeId> shortest_block_containing(const SyntaxTree& tree, source::TextRange span) {
  std::optional<NodeId> best;
  std::uint32_t best_length = 0;
  // Node 0 is read here, so the tree must not be empty; the caller checks that. The clamp keeps
  // the scan inside the node array.
  const std::uint32_t end = std::min(tree.nodes()[0].subtree_end, tree.node_count());
  for (std::uint32_t k = 0; k < end; ++k) {
    if (tree.nodes()[k].kind != representation::SyntaxKind::Block) {
      continue;
    }
    const auto range = tree.text_range(NodeId(k));
    if (range && range->start <= span.start && range->end >= span.end &&
        (!best || range->length() < best_length)) {
      best = NodeId(k);
      best_length = range->length();
    }
  }
  return best;
}

// The tokens of the tree's root, in source order; none without a tree or
// where the root's range does not fit the token array.
lexer::TokenSpan root_tokens(const SyntaxTree* tree) {
  if (tree == nullptr || tree->node_count() == 0) {
    return {};
  }
  const lexer::TokenSpan all = tree->tokens();
  const representation::FlatNode& root = tree->nodes()[0];
  // The order matters: the first test keeps the unsigned subtraction from wrapping, and comparing
  // with the remainder avoids a sum that could overflow.
  const bool fits =
      root.first_token <= all.size() && root.token_count <= all.size() - root.first_token;
  return fits ? all.subspan(root.first_token, root.token_count) : lexer::TokenSpan();
}

// The index of the first token that starts at or after `offset`.
std::size_t first_token_from(const lexer::TokenSpan& tokens, std::uint32_t offset) {
  std::size_t low = 0;
  std::size_t high = tokens.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (tokens.start(middle) < offset) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> trim_trailing_trivia(const semantic::Document& document,
                                                             std::uint32_t start,
                                                             std::uint32_t end) {
  if (start > end) {
    return {start, end};
  }
  const lexer::TokenSpan tokens = root_tokens(document.syntax_tree.get());
  // Tokens are in source order, so their ends rise with them.
  std::size_t low = 0;
  std::size_t high = tokens.size();
  // Ends with `low` as the number of tokens that end at or before `end`. For tokens [0,3), [3,4),
  // [4,9) and `end` 6 that is 2, so a token straddling `end` is left out.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (tokens.end(middle) <= end) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // `p-- > 0` tests before it steps down, so the walk begins at `low - 1` and reads no token when
  // `low` is 0. For `a // c` over [0, 6) the comment and the blank are passed and the result is
  // {0, 1}.
  for (std::size_t p = low; p-- > 0 && tokens.start(p) >= start;) {
    if (significant(tokens.kind(p))) {
      return {start, tokens.end(p)};
    }
  }
  return {start, end};
}

std::uint32_t skip_leading_trivia(const semantic::Document& document, std::uint32_t start,
                                  std::uint32_t end) {
  const lexer::TokenSpan tokens = root_tokens(document.syntax_tree.get());
  // A token that began before `start` is not looked at. Just the token's start is held against
  // `end`, so the token found may reach past `end`.
  for (std::size_t at = first_token_from(tokens, start);
       at < tokens.size() && tokens.start(at) < end; ++at) {
    if (significant(tokens.kind(at))) {
      return tokens.start(at);
    }
  }
  return end;
}

bool holds_token(const semantic::Document& document, std::uint32_t start, std::uint32_t end,
                 lexer::TokenKind kind) {
  const lexer::TokenSpan tokens = root_tokens(document.syntax_tree.get());
  for (std::size_t at = first_token_from(tokens, start);
       at < tokens.size() && tokens.end(at) <= end; ++at) {
    if (tokens.kind(at) == kind) {
      return true;
    }
  }
  return false;
}

std::vector<source::TextRange> line_comments(const semantic::Document& document,
                                             std::uint32_t start, std::uint32_t end) {
  const lexer::TokenSpan tokens = root_tokens(document.syntax_tree.get());
  const std::string_view text =
      document.retained_source ? document.retained_source->text() : std::string_view();
  return token_comments(tokens, text, first_token_from(tokens, start), end);
}

std::uint32_t line_number(std::string_view text, std::uint32_t offset) {
  const std::string_view before = text.substr(0, std::min<std::size_t>(offset, text.size()));
  return static_cast<std::uint32_t>(1 + std::ranges::count(before, '\n'));
}

// The document must have a retained source, and `tree` must be its own tree: the range is read
// from `tree` but trimmed with the tokens of `document.syntax_tree`.
std::optional<source::TextRange> trimmed_range(const semantic::Document& document,
                                               const SyntaxTree& tree, NodeId node) {
  const auto range = tree.text_range(node);
  if (!range || range->end > document.retained_source->text().size()) {
    return std::nullopt;
  }
  const auto [start, end] = trim_trailing_trivia(document, range->start, range->end);
  return source::TextRange{start, end};
}

std::string_view line_indentation(std::string_view text, std::uint32_t offset) {
  if (offset > text.size()) {
    return {};
  }
  // Searching from one byte before `offset` makes a newline at `offset` end its line. At offset 0
  // a newline at 0 can still be found, which `newline >= offset` discards. For `a\n  b` and offset
  // 4 the line starts at 2 and two blanks are returned.
  const std::size_t newline = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t line = newline == std::string_view::npos || newline >= offset ? 0 : newline + 1;
  const std::string_view before = text.substr(line, offset - line);
  // Where nothing but blanks precede `offset` the search gives npos, which the minimum turns into
  // the full length.
  return before.substr(0, std::min(before.find_first_not_of(" \t"), before.size()));
}

std::optional<source::TextRange> block_syntax_range(const semantic::Document& document,
                                                    const semantic::BlockId& id) {
  const semantic::Block* block = document.block(id);
  // A missing block is turned into an empty optional, so the test below covers it together with a
  // list the pool does not give.
  const auto operations =
      block == nullptr ? std::nullopt : document.operation_id_pool.list(block->operations);
  if (!operations || operations->empty()) {
    return std::nullopt;
  }
  const auto first = document.operation_syntax_range(operations->front());
  const auto last = document.operation_syntax_range(operations->back());
  const SyntaxTree* tree = document.syntax_tree.get();
  if (!first || !last || tree == nullptr || tree->node_count() == 0) {
    return std::nullopt;
  }
  const source::TextRange span{first->start, last->end};
  // The block node is the innermost one around the first operation's node,
  // a few nodes before it; every node is looked at only when that node is
  // not in the tree.
  std::optional<NodeId> node;
  if (const auto first_node = find_operation_node(*tree, *first)) {
    node = enclosing_block_node(*tree, *first_node, span);
  } else {
    node = shortest_block_containing(*tree, span);
  }
  return node ? tree->text_range(*node) : std::nullopt;
}

}  // namespace kavrel::printer
