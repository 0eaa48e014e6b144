#pragma once
// Making room in a vector ahead of appends that must not fail halfway.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kavrel::semantic {

// Ensures room for `extra` more elements, growing geometrically, so that
// making room before every append stays amortised constant time (a plain
// reserve(size() + 1) would reallocate on every call).
template <typename T>
void reserve_extra(std::vector<T>& vector, std::size_t extra) {
  const std::size_t needed = vector.size() + extra;
  if (needed > vector.capacity()) {
    vector.reserve(std::max({needed, vector.capacity() * 2, std::size_t{4}}));
  }
}

}  // namespace kavrel::semantic
