#include "query/eval/seeded_hash.hpp"

#include <cstring>
#include <random>

namespace kavrel::query {
namespace {

constexpr std::uint64_t MULTIPLIER = 0xA0761D6478BD642FULL;
constexpr std::uint64_t SECOND_MULTIPLIER = 0xE7037ED1A0B428DBULL;

// The folded 128-bit product: every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

template <std::size_t COUNT>
std::uint64_t read_word(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, COUNT);
  return word;
}

template <typename Index>
std::size_t hash_generational(std::uint64_t seed, const semantic::GenerationalId<Index>& id) {
  const std::uint64_t state = mix(seed ^ id.owner.low, MULTIPLIER ^ id.owner.high);
  const std::uint64_t index_and_generation =
      (static_cast<std::uint64_t>(id.index.value()) << 32) | id.generation;
  return static_cast<std::size_t>(mix(state ^ index_and_generation, SECOND_MULTIPLIER));
}

}  // namespace

std::uint64_t process_hash_seed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

// Long texts 64 bytes at a time in four independent chains, one per 16
// bytes of each block, so that the multiplications overlap instead of each
// waiting for the one before; the chains are folded in order, so that
// blocks moved between them change the hash. Returns the offset reached,
// which leaves more than 16 bytes and at most 80 to the caller.
std::size_t SeededHash::hash_blocks(const char* bytes, std::size_t size,
                                    std::uint64_t& state) const {
  constexpr std::size_t BLOCK = 64;
  if (size <= BLOCK + 16) {
    return 0;
  }
  const std::uint64_t key = seed_ ^ SECOND_MULTIPLIER;
  std::uint64_t chains[4] = {state, state ^ MULTIPLIER, state ^ SECOND_MULTIPLIER,
                             state ^ MULTIPLIER ^ SECOND_MULTIPLIER};
  std::size_t at = 0;
  for (; at + BLOCK + 16 < size; at += BLOCK) {
    for (std::size_t chain = 0; chain < 4; ++chain) {
      const char* chunk = bytes + at + 16 * chain;
      chains[chain] = mix(chains[chain] ^ read_word<8>(chunk), key ^ read_word<8>(chunk + 8));
    }
  }
  for (const std::uint64_t chain : chains) {
    state = mix(state ^ chain, key);
  }
  return at;
}

// Short texts (names, spellings) are read in two overlapping words, so that
// no read depends on the length byte by byte; longer ones 16 bytes at a
// time, ending with the last 16 bytes.
std::size_t SeededHash::operator()(std::string_view text) const {
  const char* bytes = text.data();
  const std::size_t size = text.size();
  std::uint64_t state = seed_ ^ MULTIPLIER;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  if (size <= 16) {
    if (size >= 8) {
      first = read_word<8>(bytes);
      second = read_word<8>(bytes + size - 8);
    } else if (size >= 4) {
      first = read_word<4>(bytes);
      second = read_word<4>(bytes + size - 4);
    } else if (size > 0) {
      const auto byte = [&](std::size_t at) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at]));
      };
      first = (byte(0) << 16) | (byte(size / 2) << 8) | byte(size - 1);
    }
  } else {
    std::size_t at = hash_blocks(bytes, size, state);
    for (; at + 16 < size; at += 16) {
      // The key enters both factors, so that no chunk can zero a product
      // without knowing it.
      state = mix(state ^ read_word<8>(bytes + at),
                  seed_ ^ SECOND_MULTIPLIER ^ read_word<8>(bytes + at + 8));
    }
    first = read_word<8>(bytes + size - 16);
    second = read_word<8>(bytes + size - 8);
  }
  state = mix(state ^ first, seed_ ^ SECOND_MULTIPLIER ^ second);
  return static_cast<std::size_t>(mix(state ^ size, MULTIPLIER));
}

std::size_t SeededHash::operator()(const semantic::OperationId& id) const {
  return hash_generational(seed_, id);
}

std::size_t SeededHash::operator()(const semantic::TypeId& id) const {
  return hash_generational(seed_, id);
}

std::size_t SeededHash::operator()(const semantic::AttributeId& id) const {
  return hash_generational(seed_, id);
}

}  // namespace kavrel::query
