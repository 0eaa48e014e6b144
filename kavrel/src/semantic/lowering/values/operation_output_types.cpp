/*
 * Collects the spellings of an operation's result types from its function type: the text after the
 * arrow, cut into single types. When nothing follows the arrow, a bare word right after the node
 * is taken as the only type. The appending form gives slices of the source, and the string form
 * runs the same path and returns copies.
 */
#include "semantic/lowering/values/operation_output_types.hpp"

#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values {

std::optional<source::TextRange> unread_result_type(const representation::SyntaxTree& tree,
                                                    representation::NodeId function_type,
                                                    const SourceText& source) {
  // The token test first: it rejects every well-formed operation at once.
  const lexer::TokenSpan tokens = tree.tokens();
  const representation::FlatNode& node = tree.node(function_type);
  std::size_t next = std::size_t{node.first_token} + node.token_count;
  // Only whitespace is stepped over; a token of another kind before the word means there is no
  // unread type.
  while (next < tokens.size() && tokens[next].kind == lexer::TokenKind::Whitespace) {
    ++next;
  }
  if (next >= tokens.size() || tokens[next].kind != lexer::TokenKind::BareIdentifier) {
    return std::nullopt;
  }
  const auto range = tree.text_range(function_type);
  if (!range) {
    return std::nullopt;
  }
  // A word after a complete type is no result: it counts only when the arrow ends the node, as in
  // `(i32) ->` followed by `foo`.
  const auto arrow = split_arrow(source.slice(*range));
  if (!arrow || !trim(arrow->second).empty()) {
    return std::nullopt;
  }
  return source::TextRange{tokens[next].start, tokens[next].end};
}

void append_operation_output_types(const representation::SyntaxTree& tree,
                                   representation::NodeId operation, const SourceText& source,
                                   std::vector<std::string_view>& out) {
  // The first FunctionType child settles the outcome, since each path below returns. Without a
  // text range or an arrow nothing is appended, and what `out` held before stays.
  for (const auto child : tree.children(operation)) {
    if (tree.node(child).kind != representation::SyntaxKind::FunctionType) {
      continue;
    }
    const auto range = tree.text_range(child);
    if (!range) {
      return;
    }
    const std::string_view written = source.slice(*range);
    const auto arrow = split_arrow(written);
    if (!arrow) {
      return;
    }
    const std::string_view results = trim(arrow->second);
    if (results.empty()) {
      if (const auto word = unread_result_type(tree, child, source)) {
        out.push_back(source.slice(*word));
      }
      return;
    }
    for (const std::string_view piece : split_types(results)) {
      out.push_back(piece);
    }
    return;
  }
}

std::vector<std::string> operation_output_types(const representation::SyntaxTree& tree,
                                                representation::NodeId operation,
                                                std::string_view source) {
  // The tree's token and node ranges are offsets into `source`, so it must be the text the tree
  // was built from.
  const SourceText text(
      std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()),
      tree.tokens());
  std::vector<std::string_view> views;
  append_operation_output_types(tree, operation, text, views);
  // The views only borrow from the source, so each is copied into a string the caller owns.
  return {views.begin(), views.end()};
}

}  // namespace kavrel::semantic::values
