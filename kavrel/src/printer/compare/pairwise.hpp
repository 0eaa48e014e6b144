#pragma once
// The shape of the list comparisons: as many elements on both sides, and a
// test that holds for each pair by position.

#include <cstddef>

namespace kavrel::printer::compare {

// Whether `a` and `b` are of one length and `equal(a[i], b[i])` holds at
// every position, tried first to last until one fails.
template <typename ListA, typename ListB, typename Equal>
bool pairwise(const ListA& a, const ListB& b, Equal&& equal) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!equal(a[i], b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace kavrel::printer::compare
