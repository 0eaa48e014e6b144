#pragma once
// The node record of the flat syntax tree and the array that owns them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "representation/syntax_kind.hpp"

namespace kavrel::representation {

struct FlatNode {
  std::uint32_t first_token = 0;
  std::uint32_t token_count = 0;  // tokens of the whole subtree
  std::uint32_t subtree_end = 0;  // first node after this node's subtree
  SyntaxKind kind = SyntaxKind::File;
  std::uint8_t error = 0;          // flagged by the grammar itself
  std::uint8_t subtree_error = 0;  // this node or a descendant is flagged
};
static_assert(sizeof(FlatNode) == 16, "a node is three words and three flag bytes");

// Nodes in one allocation whose spare capacity is never written: the tree
// builder sizes it from a bound on the node count and fills it in order, so
// the untouched rest costs no resident memory and no initialising pass.
class NodeArray {
 public:
  NodeArray() = default;
  // A copy of `nodes`.
  explicit NodeArray(std::span<const FlatNode> nodes) : NodeArray(with_capacity(nodes.size())) {
    std::ranges::copy(nodes, data_.get());
    size_ = nodes.size();
  }
  NodeArray(NodeArray&& other) noexcept
      : data_(std::move(other.data_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  NodeArray& operator=(NodeArray&& other) noexcept {
    NodeArray moved(std::move(other));
    swap(moved);
    return *this;
  }

  // Room for `capacity` nodes and none written yet.
  static NodeArray with_capacity(std::size_t capacity) {
    NodeArray array;
    if (capacity > 0) {
      array.data_.reset(static_cast<FlatNode*>(::operator new(capacity * sizeof(FlatNode))));
      array.capacity_ = capacity;
    }
    return array;
  }

  // The slot of node `index` < capacity(), for a writer that fills the array
  // in order and then calls set_size().
  FlatNode* slot(std::size_t index) { return data_.get() + index; }
  void set_size(std::size_t size) { size_ = std::min(size, capacity_); }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  const FlatNode& operator[](std::size_t i) const { return data_.get()[i]; }
  const FlatNode& front() const { return data_.get()[0]; }
  const FlatNode* begin() const { return data_.get(); }
  const FlatNode* end() const { return data_.get() + size_; }
  std::span<const FlatNode> view() const {
    return data_ == nullptr ? std::span<const FlatNode>{}
                            : std::span<const FlatNode>(data_.get(), size_);
  }
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator std::span<const FlatNode>() const { return view(); }

  void swap(NodeArray& other) noexcept {
    data_.swap(other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  struct Release {
    void operator()(FlatNode* nodes) const noexcept { ::operator delete(nodes); }
  };
  std::unique_ptr<FlatNode, Release> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kavrel::representation
