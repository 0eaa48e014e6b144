#include "representation/syntax_tree.hpp"

namespace kavrel::representation {

namespace {

std::uint64_t token_end(const FlatNode& node) {
  return std::uint64_t{node.first_token} + node.token_count;
}

// Checks node `index` against its direct children. Each child is reached
// through its previous sibling's subtree end, so every node is visited once
// from its parent.
std::expected<void, CompactError> check_node(std::span<const FlatNode> nodes, std::uint32_t index) {
  const FlatNode& parent = nodes[index];
  if (parent.subtree_end <= index || parent.subtree_end > nodes.size()) {
    return std::unexpected(CompactError::InvalidSubtreeRange);
  }
  std::uint8_t children_error = 0;
  std::uint64_t previous_end = parent.first_token;
  std::uint32_t last_end = index + 1;
  for (std::uint32_t child = index + 1; child < parent.subtree_end;) {
    const FlatNode& node = nodes[child];
    // A subtree end at or before the child would walk backwards forever.
    if (node.subtree_end <= child || node.first_token < previous_end ||
        node.subtree_end > parent.subtree_end || token_end(node) > token_end(parent)) {
      return std::unexpected(CompactError::InvalidSubtreeRange);
    }
    children_error |= node.subtree_error;
    previous_end = token_end(node);
    last_end = node.subtree_end;
    child = node.subtree_end;
  }
  if (last_end != parent.subtree_end) {
    return std::unexpected(CompactError::InvalidSubtreeRange);
  }
  if (parent.error > 1 || parent.subtree_error > 1 ||
      parent.subtree_error != (parent.error | children_error)) {
    return std::unexpected(CompactError::InconsistentErrorFlags);
  }
  return {};
}

}  // namespace

std::expected<void, CompactError> SyntaxTree::verify() const {
  if (nodes_.empty()) {
    return std::unexpected(CompactError::EmptyEventStream);
  }
  const FlatNode& root = nodes_.front();
  if (root.first_token != 0 || root.subtree_end != nodes_.size() ||
      root.token_count != tokens_.size()) {
    return std::unexpected(CompactError::IncompleteRoot);
  }
  // Each token ends where the next starts, so tokens are in order and do not
  // overlap exactly when the boundaries never decrease.
  const auto starts = tokens_.view().starts();
  for (std::size_t i = 1; i < starts.size(); ++i) {
    if (starts[i] < starts[i - 1]) {
      return std::unexpected(CompactError::TokensOutOfOrder);
    }
  }
  for (const FlatNode& node : nodes_) {
    if (token_end(node) > tokens_.size()) {
      return std::unexpected(CompactError::InvalidTokenRange);
    }
  }
  for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
    if (auto checked = check_node(nodes_, i); !checked) {
      return checked;
    }
  }
  return {};
}

std::optional<source::TextRange> SyntaxTree::text_range(NodeId id) const {
  if (!contains(id)) {
    return std::nullopt;
  }
  const FlatNode& node = nodes_[id.index()];
  if (node.token_count == 0 || token_end(node) > tokens_.size()) {
    return std::nullopt;
  }
  const std::uint32_t start = tokens_.start(node.first_token);
  const std::uint32_t end = tokens_.end(node.first_token + node.token_count - 1);
  if (end < start) {
    return std::nullopt;
  }
  return source::TextRange{start, end};
}

}  // namespace kavrel::representation
