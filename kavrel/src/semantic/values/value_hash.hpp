#pragma once
// The hash of the value vocabulary and of interned strings, keyed afresh in
// every process. Hash values never leave the process: they key the
// document's interned tables and sets of values, nothing else.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kavrel::semantic::values {

// The random key of this process, drawn on first use.
std::uint64_t process_hash_key();

// Accumulates words and byte strings into one 64-bit hash.
class ValueHasher {
 public:
  ValueHasher() : state_(process_hash_key()) {}

  void add(std::uint64_t word) { state_ = mix(state_ ^ word, MULTIPLIER); }
  void add_bool(bool flag) { add(flag ? 1 : 0); }
  // The length first, so that a list of texts hashes apart from their
  // concatenation.
  void add_bytes(std::string_view bytes);

  std::uint64_t finish() const { return mix(state_, state_ ^ MULTIPLIER); }

 private:
  static constexpr std::uint64_t MULTIPLIER = 0xA0761D6478BD642Full;

  // The folded 128-bit product: every input bit reaches every output bit
  // in one multiplication.
  static std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }

  std::uint64_t state_;
};

// The hash of one text, as the string table keys it.
std::uint64_t hash_text(std::string_view text);

}  // namespace kavrel::semantic::values
