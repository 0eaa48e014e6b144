#pragma once
// Lazy sequences of node ids over the flat preorder node array: the children
// of a node, its subtree, and walks filtered by kind. They hold a span of the
// nodes and two indexes, so they are as cheap to copy as the span itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>

#include "representation/syntax_kind.hpp"
#include "support/strong_index.hpp"

namespace kavrel::representation {

// Index of a node in the tree's preorder node array; the root is node 0.
using NodeId = support::StrongIndex<struct NodeIdTag>;

// A set of syntax kinds as a bit mask (69 kinds need two words).
struct KindSet {
  std::array<std::uint64_t, 2> bits{};

  constexpr KindSet() = default;
  constexpr KindSet(std::initializer_list<SyntaxKind> kinds) {
    for (SyntaxKind kind : kinds) {
      insert(kind);
    }
  }
  constexpr void insert(SyntaxKind kind) {
    auto index = static_cast<std::uint32_t>(kind);
    bits[index / 64] |= std::uint64_t{1} << (index % 64);
  }
  constexpr bool contains(SyntaxKind kind) const {
    auto index = static_cast<std::uint32_t>(kind);
    return index < 128 && ((bits[index / 64] >> (index % 64)) & 1U) != 0;
  }
};

// The ranges are templates over the node record so that the tree's own header
// can offer them as members; `Node` is always FlatNode.

// The direct children of one node: node + 1, then each previous child's
// subtree end, while below the parent's subtree end. A malformed subtree end
// (not moving forward, or past the parent) ends the walk instead of looping.
template <typename Node>
class BasicChildIds {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = NodeId;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = NodeId;

    iterator() = default;
    iterator(const Node* nodes, std::uint32_t current, std::uint32_t end)
        : nodes_(nodes), current_(current), end_(end) {}
    NodeId operator*() const { return NodeId(current_); }
    iterator& operator++() {
      std::uint32_t next = nodes_[current_].subtree_end;
      current_ = next > current_ && next < end_ ? next : end_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.current_ == b.current_;
    }

   private:
    const Node* nodes_ = nullptr;
    std::uint32_t current_ = 0;
    std::uint32_t end_ = 0;
  };

  BasicChildIds() = default;
  BasicChildIds(std::span<const Node> nodes, NodeId id) : nodes_(nodes) {
    if (std::uint32_t node = id.value(); node < nodes.size()) {
      std::uint32_t subtree_end = clamp_end(nodes, node);
      first_ = node + 1 < subtree_end ? node + 1 : subtree_end;
      end_ = subtree_end;
    }
  }

  iterator begin() const { return {nodes_.data(), first_, end_}; }
  iterator end() const { return {nodes_.data(), end_, end_}; }
  bool empty() const { return first_ == end_; }

  // A node's subtree end, limited to the node array and never before the node.
  static std::uint32_t clamp_end(std::span<const Node> nodes, std::uint32_t node) {
    auto count = static_cast<std::uint32_t>(nodes.size());
    std::uint32_t end = nodes[node].subtree_end;
    if (end > count) {
      end = count;
    }
    return end > node ? end : node + 1;
  }

 private:
  std::span<const Node> nodes_;
  std::uint32_t first_ = 0;
  std::uint32_t end_ = 0;
};

// The ids of the nodes of a subtree, in preorder, optionally only those whose
// kind is in a set.
template <typename Node>
class BasicSubtreeIds {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = NodeId;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = NodeId;

    iterator() = default;
    iterator(const Node* nodes, std::uint32_t current, std::uint32_t end, const KindSet* kinds)
        : nodes_(nodes), current_(current), end_(end) {
      if (kinds != nullptr) {
        kinds_ = *kinds;
        filtered_ = true;
      }
      skip();
    }
    NodeId operator*() const { return NodeId(current_); }
    iterator& operator++() {
      ++current_;
      skip();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.current_ == b.current_;
    }

   private:
    void skip() {
      while (filtered_ && current_ < end_ && !kinds_.contains(nodes_[current_].kind)) {
        ++current_;
      }
    }
    const Node* nodes_ = nullptr;
    std::uint32_t current_ = 0;
    std::uint32_t end_ = 0;
    KindSet kinds_;
    bool filtered_ = false;
  };

  BasicSubtreeIds() = default;
  BasicSubtreeIds(std::span<const Node> nodes, NodeId id) : nodes_(nodes) {
    if (std::uint32_t node = id.value(); node < nodes.size()) {
      first_ = node;
      end_ = BasicChildIds<Node>::clamp_end(nodes, node);
    }
  }
  BasicSubtreeIds(std::span<const Node> nodes, NodeId node, KindSet kinds)
      : BasicSubtreeIds(nodes, node) {
    kinds_ = kinds;
    filtered_ = true;
  }

  iterator begin() const { return {nodes_.data(), first_, end_, filtered_ ? &kinds_ : nullptr}; }
  iterator end() const { return {nodes_.data(), end_, end_, nullptr}; }

 private:
  std::span<const Node> nodes_;
  std::uint32_t first_ = 0;
  std::uint32_t end_ = 0;
  KindSet kinds_;
  bool filtered_ = false;
};

// The nodes reached from one node by up to three child steps, each step
// keeping only the children of one kind: with the path (Result, ResultGroup)
// it yields, for each child of kind Result, its children of kind ResultGroup.
template <typename Node>
class BasicKindPathIds {
 public:
  static constexpr std::size_t MAX_DEPTH = 3;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = NodeId;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = NodeId;

    iterator() = default;
    // The end iterator.
    explicit iterator(std::uint32_t end) : current_(end), done_(true) {}
    explicit iterator(const BasicKindPathIds& range)
        : nodes_(range.nodes_.data()), path_(range.path_), depth_(range.depth_) {
      cursor_[0] = range.root_child_;
      limit_[0] = range.root_end_;
      settle();
    }
    NodeId operator*() const { return NodeId(current_); }
    iterator& operator++() {
      step(depth_ - 1);
      settle();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.done_ == b.done_ && (a.done_ || a.current_ == b.current_);
    }

   private:
    // Moves the cursor of one level to the next sibling (ending the level
    // when the subtree end does not move forward).
    void step(std::size_t level) {
      level_ = level;
      std::uint32_t at = cursor_[level];
      std::uint32_t next = nodes_[at].subtree_end;
      cursor_[level] = next > at && next < limit_[level] ? next : limit_[level];
    }
    // Descends and ascends until the deepest level stands at a node of the
    // last kind, or every level is exhausted.
    void settle() {
      for (;;) {
        if (cursor_[level_] >= limit_[level_]) {
          if (level_ == 0) {
            done_ = true;
            current_ = 0;
            return;
          }
          step(level_ - 1);
          continue;
        }
        std::uint32_t at = cursor_[level_];
        if (nodes_[at].kind != path_[level_]) {
          step(level_);
          continue;
        }
        if (level_ + 1 == depth_) {
          current_ = at;
          return;
        }
        std::uint32_t end = clamp_end_at(at);
        ++level_;
        cursor_[level_] = at + 1 < end ? at + 1 : end;
        limit_[level_] = end;
      }
    }

    std::uint32_t clamp_end_at(std::uint32_t at) const {
      std::uint32_t end = nodes_[at].subtree_end;
      std::uint32_t limit = limit_[level_];
      if (end > limit) {
        end = limit;
      }
      return end > at ? end : at + 1;
    }

    const Node* nodes_ = nullptr;
    std::array<SyntaxKind, MAX_DEPTH> path_{};
    std::size_t depth_ = 0;
    std::array<std::uint32_t, MAX_DEPTH> cursor_{};
    std::array<std::uint32_t, MAX_DEPTH> limit_{};
    std::size_t level_ = 0;
    std::uint32_t current_ = 0;
    bool done_ = false;
  };

  BasicKindPathIds() = default;
  // `path` holds one to three kinds.
  BasicKindPathIds(std::span<const Node> nodes, NodeId id, std::initializer_list<SyntaxKind> path)
      : nodes_(nodes) {
    const std::uint32_t node = id.value();
    for (SyntaxKind kind : path) {
      if (depth_ < MAX_DEPTH) {
        path_[depth_++] = kind;
      }
    }
    if (node < nodes.size() && depth_ > 0) {
      root_end_ = BasicChildIds<Node>::clamp_end(nodes, node);
      root_child_ = node + 1 < root_end_ ? node + 1 : root_end_;
    }
  }

  iterator begin() const { return depth_ == 0 ? iterator(0) : iterator(*this); }
  iterator end() const { return iterator(0); }
  bool empty() const { return begin() == end(); }

 private:
  std::span<const Node> nodes_;
  std::array<SyntaxKind, MAX_DEPTH> path_{};
  std::size_t depth_ = 0;
  std::uint32_t root_child_ = 0;
  std::uint32_t root_end_ = 0;
};


struct FlatNode;
using ChildIds = BasicChildIds<FlatNode>;
using SubtreeIds = BasicSubtreeIds<FlatNode>;
using KindPathIds = BasicKindPathIds<FlatNode>;

}  // namespace kavrel::representation
