#pragma once
// The flat lossless syntax tree: nodes in preorder over the token array.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "lexer/token.hpp"
#include "lexer/token_table.hpp"
#include "representation/compact_error.hpp"
#include "representation/node_array.hpp"
#include "representation/node_ranges.hpp"
#include "representation/syntax_kind.hpp"
#include "source/source.hpp"

namespace kavrel::representation {

class SyntaxTree {
 public:
  static constexpr NodeId ROOT{0};

  // Builds the tree from a packed event stream in one pass; tokens must be
  // referenced exactly once each, in order, inside a single root.
  static std::expected<SyntaxTree, CompactError> from_packed_events(
      std::span<const std::uint32_t> events, lexer::TokenTable tokens);
  // The same, consuming the stream in place instead of copying it.
  static std::expected<SyntaxTree, CompactError> from_packed_events(
      std::vector<std::uint32_t>&& events, lexer::TokenTable tokens);
  // The same, with the number of nodes the stream yields at most, which
  // spares a counting pass over it.
  static std::expected<SyntaxTree, CompactError> from_packed_events(
      std::vector<std::uint32_t>&& events, lexer::TokenTable tokens, std::size_t node_bound);
  // The same over a stream held elsewhere: all words but the last, which
  // must be writable and is used as scratch. The words are consumed.
  static std::expected<SyntaxTree, CompactError> from_event_buffer(
      std::span<std::uint32_t> words_and_stop, lexer::TokenTable tokens, std::size_t node_bound);

  SyntaxTree() = default;
  SyntaxTree(SyntaxTree&& other) noexcept;
  SyntaxTree& operator=(SyntaxTree&& other) noexcept;

  // Re-checks every structural invariant; the first fault found.
  std::expected<void, CompactError> verify() const;

  // From the start of the node's first token to the end of its last one;
  // none for a node without tokens or an id out of range.
  std::optional<source::TextRange> text_range(NodeId node) const;

  // The direct children of a node in order; empty for an id outside the tree.
  ChildIds children(NodeId node) const { return {nodes_, node}; }
  // The node and its descendants in preorder; empty for an id outside the tree.
  SubtreeIds subtree(NodeId node) const { return {nodes_, node}; }

  std::span<const FlatNode> nodes() const { return nodes_.view(); }
  lexer::TokenSpan tokens() const { return tokens_.view(); }
  // Bytes held by the tokens and the nodes, spare capacity included.
  std::size_t memory_bytes() const {
    return tokens_.memory_bytes() + nodes_.capacity() * sizeof(FlatNode);
  }
  const FlatNode& node(NodeId id) const { return nodes_[id.index()]; }
  // Whether the id names a node of this tree.
  bool contains(NodeId id) const { return id.index() < nodes_.size(); }
  std::uint32_t node_count() const { return static_cast<std::uint32_t>(nodes_.size()); }

  // Ids of the operation nodes in preorder, computed once by `compute` on
  // the first call; concurrent callers wait for it.
  template <typename Compute>
  const std::vector<NodeId>& operation_ids(Compute compute) const {
    static const std::vector<NodeId> none;
    if (!operation_ids_) {
      return none;  // a moved-from tree has no nodes
    }
    OperationIdCache& cache = *operation_ids_;
    std::call_once(cache.once, [&] {
      cache.ids = compute(*this);
      cache.built.store(true, std::memory_order_release);
    });
    return cache.ids;
  }
  // The bytes reserved by the operation-id cache; 0 until it is built.
  std::size_t operation_id_cache_bytes() const {
    if (!operation_ids_ || !operation_ids_->built.load(std::memory_order_acquire)) {
      return 0;
    }
    return operation_ids_->ids.capacity() * sizeof(NodeId);
  }

  // Test support: a tree from raw parts, not checked; verify() judges it.
  // Each token's end is taken to be the next token's start.
  static SyntaxTree from_parts(std::vector<FlatNode> nodes, std::vector<lexer::Token> tokens);

 private:
  static std::expected<SyntaxTree, CompactError> build(std::vector<std::uint32_t> events,
                                                       lexer::TokenTable tokens,
                                                       std::optional<std::size_t> node_bound);
  static std::expected<SyntaxTree, CompactError> build(std::span<std::uint32_t> words_and_stop,
                                                       lexer::TokenTable tokens,
                                                       std::optional<std::size_t> node_bound);

  NodeArray nodes_;
  lexer::TokenTable tokens_;
  // Held by pointer so that the cache moves with the nodes it was computed
  // from (a once-flag itself cannot move).
  struct OperationIdCache {
    std::once_flag once;
    std::vector<NodeId> ids;
    // Set once `ids` is complete; it never changes after that.
    std::atomic<bool> built{false};
  };
  std::unique_ptr<OperationIdCache> operation_ids_ = std::make_unique<OperationIdCache>();
};

}  // namespace kavrel::representation
