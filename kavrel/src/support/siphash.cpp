/*
 * Mixes the input into four 64-bit words, eight bytes at a time, then folds them into one hash
 * that does not depend on the host's byte order.
 */
#include "support/siphash.hpp"

#include <bit>

namespace kavrel::support {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void absorb(std::uint64_t word) noexcept {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

// Takes at most 8 bytes, since a ninth would shift by 64, which is undefined; an empty span gives
// 0.
std::uint64_t load_le(std::span<const std::byte> bytes) noexcept {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    word |= std::uint64_t{std::to_integer<std::uint8_t>(bytes[i])} << (8 * i);
  }
  return word;
}

}  // namespace

std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1,
                        std::span<const std::byte> bytes) noexcept {
  State s{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL,
          key0 ^ 0x6c7967656e657261ULL, key1 ^ 0x7465646279746573ULL};
  // For 13 bytes whole is 8, which leaves 5 for the last word. At most 7 are ever left, so they
  // never overlap the length byte.
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    s.absorb(load_le(bytes.subspan(at, 8)));
  }
  // The last word holds the leftover bytes and, in its top byte, the
  // length modulo 256.
  s.absorb(load_le(bytes.subspan(whole)) | (std::uint64_t{bytes.size()} << 56));
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace kavrel::support
