#pragma once
// An unsigned 128-bit number kept as two 64-bit words, so that records that
// hold one stay 8-byte aligned (a compiler's own 128-bit integer would make
// every handle 16-byte aligned and pad it to 32 bytes).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace kavrel::support {

struct U128 {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  constexpr U128() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a small number is a U128.
  constexpr U128(std::uint64_t value) : low(value) {}
  static constexpr U128 from_words(std::uint64_t high_word, std::uint64_t low_word) {
    U128 value;
    value.high = high_word;
    value.low = low_word;
    return value;
  }
  static constexpr U128 max() {
    return from_words(std::numeric_limits<std::uint64_t>::max(),
                      std::numeric_limits<std::uint64_t>::max());
  }

  // This value plus one; the caller checks that it is not max().
  constexpr U128 next() const {
    return low == std::numeric_limits<std::uint64_t>::max() ? from_words(high + 1, 0)
                                                           : from_words(high, low + 1);
  }

  friend constexpr bool operator==(U128 a, U128 b) { return a.low == b.low && a.high == b.high; }
  friend constexpr std::strong_ordering operator<=>(U128 a, U128 b) {
    if (auto order = a.high <=> b.high; order != 0) {
      return order;
    }
    return a.low <=> b.low;
  }
};

// Decimal digits of the whole value ("340282366920938463463374607431768211455").
std::string to_string(U128 value);

}  // namespace kavrel::support

template <>
struct std::hash<kavrel::support::U128> {
  std::size_t operator()(kavrel::support::U128 value) const noexcept {
    return std::hash<std::uint64_t>{}(value.low ^ (value.high * 0x9E3779B97F4A7C15ull));
  }
};
