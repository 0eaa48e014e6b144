#include "query/eval/seeded_hash.hpp"

#include <cstring>
#include <random>

namespace kavrel::query {
namespace {

constexpr std::uint64_t MULTIPLIER = 0xA0761D6478BD642Full;
constexpr std::uint64_t SECOND_MULTIPLIER = 0xE7037ED1A0B428DBull;

// The folded 128-bit product: every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t read_word(const char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, count);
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

std::size_t SeededHash::operator()(std::string_view text) const {
  std::uint64_t state = mix(seed_ ^ text.size(), MULTIPLIER);
  std::size_t at = 0;
  for (; at + 16 <= text.size(); at += 16) {
    // The key enters both factors, so that no chunk can zero a product
    // without knowing it.
    state = mix(state ^ read_word(text.data() + at, 8),
                seed_ ^ SECOND_MULTIPLIER ^ read_word(text.data() + at + 8, 8));
  }
  if (at + 8 <= text.size()) {
    state = mix(state ^ read_word(text.data() + at, 8), MULTIPLIER);
    at += 8;
  }
  if (at < text.size()) {
    state = mix(state ^ read_word(text.data() + at, text.size() - at), SECOND_MULTIPLIER);
  }
  return static_cast<std::size_t>(mix(state, state ^ MULTIPLIER));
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
