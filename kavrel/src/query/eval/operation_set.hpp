#pragma once
// A set of operation handles keyed by the evaluation's hash seed, which
// also lists its members in the order they were first inserted: callers
// that walk it see an order that no hash key can change.
//
// Given the document the handles come from, a set that grows large keeps
// the document's own current handles (its owner, a slot of the arena, the
// slot's generation) as bits of a bitmap over the arena instead: a set of
// most of a large document then costs a bit per slot and no hash probe
// into memory the caches no longer hold. The bitmap is made only once the
// set holds a fair share of the arena, so a small set of a large document
// never pays for the whole arena.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "query/eval/seeded_hash.hpp"
#include "semantic/document.hpp"

namespace kavrel::query {

class OperationSet {
 public:
  explicit OperationSet(std::uint64_t seed, const semantic::Document* document = nullptr)
      : hash_(seed), document_(document) {}

  // Adds `id`; true when it was not a member before.
  bool insert(const semantic::OperationId& id);
  bool contains(const semantic::OperationId& id) const;

  std::size_t size() const { return members_.size(); }
  // The members in the order of their first insertion.
  std::span<const semantic::OperationId> members() const { return members_; }

 private:
  // 0 marks an empty slot; otherwise the member's position plus one.
  using Slot = std::uint64_t;

  // The arena slot of a handle the bitmap holds, or none.
  std::optional<std::size_t> dense_slot(const semantic::OperationId& id) const;
  bool test_and_set(std::size_t slot);
  void make_bitmap();

  std::size_t find_slot(const semantic::OperationId& id, std::size_t hash) const;
  bool insert_hashed(const semantic::OperationId& id);
  void grow();

  SeededHash hash_;
  const semantic::Document* document_;
  std::vector<semantic::OperationId> members_;
  // One bit per arena slot, once made.
  std::vector<std::uint64_t> bitmap_;
  // Each hashed member's position in `members_` and its hash, so that
  // growing rehashes nothing.
  std::vector<std::size_t> hashed_;
  std::vector<std::size_t> hashes_;
  std::vector<Slot> slots_;
};

}  // namespace kavrel::query
