#pragma once
// Decides, in one pass over a syntax tree's nodes, whether each of a list of
// text ranges is the range of some node.
//
// In a tree that verifies, node start offsets never decrease in preorder: a
// first child starts at or after its parent's first token, and a later
// sibling after the last token of the node before it (and of everything in
// that node's subtree). So the wanted ranges, sorted, are met in order: a
// cursor passes every wanted range that starts before the current node, and
// only nodes that start where a wanted range starts are looked up at all.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "source/source.hpp"

namespace kavrel::semantic {

class NodeRangeMatcher {
 public:
  // Starts over with `wanted`, which must outlive the matcher's use; an
  // unsorted list is copied and sorted.
  void reset(std::span<const source::TextRange> wanted);

  bool empty() const { return wanted_.empty(); }

  // Offers one node, in preorder, by its start offset; `end` is called for
  // the end offset only when some wanted range starts there.
  template <typename End>
  void offer(std::uint32_t start, End&& end) {
    while (cursor_ < wanted_.size() && wanted_[cursor_].start < start) {
      ++cursor_;
    }
    if (cursor_ < wanted_.size() && wanted_[cursor_].start == start) {
      mark(source::TextRange{start, end()});
    }
  }

  // Whether every wanted range was offered.
  bool all_found() const;

 private:
  void mark(source::TextRange range);

  std::span<const source::TextRange> wanted_;
  std::vector<source::TextRange> sorted_;
  // One flag per wanted range; of equal ranges only the first is marked.
  std::vector<std::uint8_t> found_;
  std::size_t cursor_ = 0;
};

}  // namespace kavrel::semantic
