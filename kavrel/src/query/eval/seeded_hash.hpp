#pragma once
// The hash of the evaluator's own sets and maps. Keyed per evaluation, so
// that no caller can predict collisions, and so that tests can evaluate
// one query under two keys and show that no output depends on the order
// in which a hash set lists its members.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "semantic/document_reference.hpp"

namespace kavrel::query {

// A key drawn at random once per process; evaluations use it unless their
// caller gives another.
std::uint64_t process_hash_seed();

// Hashes strings and handles under `seed`. Transparent, so that a set of
// strings can be probed with a string_view.
class SeededHash {
 public:
  using is_transparent = void;

  explicit SeededHash(std::uint64_t seed) : seed_(seed) {}

  std::size_t operator()(std::string_view text) const;
  std::size_t operator()(const semantic::OperationId& id) const;
  std::size_t operator()(const semantic::TypeId& id) const;
  std::size_t operator()(const semantic::AttributeId& id) const;

 private:
  std::size_t hash_blocks(const char* bytes, std::size_t size, std::uint64_t& state) const;

  std::uint64_t seed_;
};

}  // namespace kavrel::query
