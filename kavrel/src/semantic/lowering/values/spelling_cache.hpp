#pragma once
// Spellings that lowered without any diagnostic, with the handle they gave.
// A later occurrence of the same text under the same alias tables lowers
// to the same value, so it can take the handle without lowering again; a
// spelling that raised a diagnostic is never kept, so that each of its
// occurrences reports its own findings at its own range.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "semantic/hash_index.hpp"
#include "semantic/values/value_hash.hpp"

namespace kavrel::semantic::values {

namespace detail {

inline std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// The folded 128-bit product.
inline std::uint64_t mix_words(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace detail

// The hash of a spelling or alias name: sixteen bytes per multiplication,
// keyed by the process's hash key. Lowering hashes every spelling it meets
// once, so this is cheaper than the hash of the value vocabulary.
inline std::uint64_t hash_spelling(std::string_view spelling) {
  const char* at = spelling.data();
  std::size_t left = spelling.size();
  std::uint64_t state = process_hash_key() ^ (left * 0x9E3779B97F4A7C15ull);
  while (left > 16) {
    state = detail::mix_words(detail::load_word(at) ^ state,
                              detail::load_word(at + 8) ^ 0xE7037ED1A0B428DBull);
    at += 16;
    left -= 16;
  }
  std::uint64_t tail[2] = {0, 0};
  if (left > 0) {
    std::memcpy(tail, at, left);
  }
  state = detail::mix_words(tail[0] ^ state, tail[1] ^ 0x8EBC6AF09C88C6E3ull);
  return detail::mix_words(state, 0xA0761D6478BD642Full);
}

template <typename Id>
class SpellingCache {
  static_assert(std::is_trivially_copyable_v<Id>);

 public:
  // The key of a spelling, for find() and remember().
  static std::uint64_t hash_of(std::string_view spelling) { return hash_spelling(spelling); }

  std::optional<Id> find(std::uint64_t hash, std::string_view spelling) const {
    const auto found =
        index_.find(hash, [&](std::uint32_t position) { return text_at(position) == spelling; });
    if (!found) {
      return std::nullopt;
    }
    Id id;
    std::memcpy(static_cast<void*>(&id), &words_[*found], sizeof(Id));
    return id;
  }

  // Keeps `id` for `spelling`, which find() did not find.
  void remember(std::uint64_t hash, std::string_view spelling, const Id& id) {
    const std::size_t position = words_.size();
    const std::size_t text_words = (spelling.size() + 7) / 8;
    // Positions are 32-bit word indices; a cache that is full stops growing.
    if (position + ID_WORDS + 1 + text_words >= 0xFFFFFFFFu) {
      return;
    }
    index_.reserve_one_more();
    words_.resize(position + ID_WORDS + 1 + text_words);
    std::memcpy(&words_[position], static_cast<const void*>(&id), sizeof(Id));
    words_[position + ID_WORDS] = spelling.size();
    if (!spelling.empty()) {
      std::memcpy(&words_[position + ID_WORDS + 1], spelling.data(), spelling.size());
    }
    index_.insert(hash, static_cast<std::uint32_t>(position));
    ++size_;
  }

  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t ID_WORDS = (sizeof(Id) + 7) / 8;

  std::string_view text_at(std::uint32_t position) const {
    const std::uint64_t length = words_[position + ID_WORDS];
    return {reinterpret_cast<const char*>(&words_[position + ID_WORDS + 1]), length};
  }

  HashIndex index_;
  // One record per spelling, side by side, so that a lookup touches one
  // place: the handle, the length of the text, the text.
  std::vector<std::uint64_t> words_;
  std::size_t size_ = 0;
};

}  // namespace kavrel::semantic::values
