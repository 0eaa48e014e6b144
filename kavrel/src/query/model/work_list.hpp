#pragma once
// Walks over query trees with an explicit work list instead of recursion,
// so that the depth of a tree never becomes call depth.

#include <utility>
#include <vector>

namespace kavrel::query::model {

// Takes items from the back of `work` until it is empty, handing each to
// `step(item, work)`, which may queue more. Stops early, answering false,
// when a step answers false.
template <typename Item, typename Step>
bool drain(std::vector<Item>& work, Step&& step) {
  while (!work.empty()) {
    Item item = std::move(work.back());
    work.pop_back();
    if (!step(item, work)) {
      return false;
    }
  }
  return true;
}

// Releases a tree node by node: when `nested(root)` holds, `detach(node,
// work)` moves every child of a node that has children of its own into
// `work`, so each node is released with only leaf children left. Without
// memory for the work list the rest is released member by member.
template <typename T, typename Nested, typename Detach>
void release_nested(T& root, Nested&& nested, Detach&& detach) noexcept {
  try {
    if (!nested(root)) {
      return;
    }
    std::vector<T> work;
    detach(root, work);
    drain(work, [&detach](T& node, std::vector<T>& more) {
      detach(node, more);
      return true;
    });
  } catch (...) {  // NOLINT(bugprone-empty-catch): the fallback is the members' own release
  }
}

}  // namespace kavrel::query::model
