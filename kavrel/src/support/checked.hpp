#pragma once
// Checked narrowing for sizes that become 32-bit offsets or indexes.

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace kavrel::support {

// Narrows a size that an earlier check already bounded below 2^32; a value
// that does not fit is a broken invariant, never an input condition.
template <typename T>
constexpr std::uint32_t checked_u32(T value) {
  if (value < 0 || static_cast<unsigned long long>(value) >
                       std::numeric_limits<std::uint32_t>::max()) {
    std::abort();
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace kavrel::support
