#include "support/u128.hpp"

#include <algorithm>

namespace kavrel::support {

std::string to_string(U128 value) {
  if (value.high == 0) {
    return std::to_string(value.low);
  }
  // Long division of the two words by 10, one digit at a time.
  std::string digits;
  std::uint64_t high = value.high;
  std::uint64_t low = value.low;
  while (high != 0 || low != 0) {
    const std::uint64_t high_quotient = high / 10;
    std::uint64_t remainder = high % 10;
    // remainder * 2^64 + low, divided by 10 in two 32-bit halves.
    const std::uint64_t upper = (remainder << 32) | (low >> 32);
    const std::uint64_t upper_quotient = upper / 10;
    remainder = upper % 10;
    const std::uint64_t lower = (remainder << 32) | (low & 0xFFFFFFFFull);
    const std::uint64_t lower_quotient = lower / 10;
    remainder = lower % 10;
    digits.push_back(static_cast<char>('0' + remainder));
    high = high_quotient;
    low = (upper_quotient << 32) | lower_quotient;
  }
  std::ranges::reverse(digits);
  return digits;
}

}  // namespace kavrel::support
