/*
 * Draws one random key per process, from which each `ValueHasher` starts, and feeds byte strings
 * into that hasher as 64-bit words.
 */
#include "semantic/values/value_hash.hpp"

#include <random>

namespace kavrel::semantic::values {

std::uint64_t process_hash_key() {
  static const std::uint64_t key = [] {
    std::random_device device;
    const std::uint64_t high = device();
    const std::uint64_t low = device();
    // Odd, so that the first mix never multiplies by zero.
    return ((high << 32) ^ low) | 1;
  }();
  return key;
}

void ValueHasher::add_bytes(std::string_view bytes) {
  add(bytes.size());
  const char* data = bytes.data();
  std::size_t remaining = bytes.size();
  while (remaining >= 8) {
    std::uint64_t word;
    std::memcpy(&word, data, 8);
    add(word);
    data += 8;
    remaining -= 8;
  }
  if (remaining > 0) {
    // Zero bytes fill up a tail of 1 to 7 bytes; the length added first keeps "a" apart from "a"
    // followed by a zero byte.
    std::uint64_t word = 0;
    std::memcpy(&word, data, remaining);
    add(word);
  }
}

std::uint64_t hash_text(std::string_view text) {
  ValueHasher hasher;
  hasher.add_bytes(text);
  return hasher.finish();
}

}  // namespace kavrel::semantic::values
