#pragma once
// A set of operation handles keyed by the evaluation's hash seed, which
// also lists its members in the order they were first inserted: callers
// that walk it see an order that no hash key can change.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "query/eval/seeded_hash.hpp"
#include "semantic/document_reference.hpp"

namespace kavrel::query {

class OperationSet {
 public:
  explicit OperationSet(std::uint64_t seed) : hash_(seed) {}

  // Adds `id`; true when it was not a member before.
  bool insert(const semantic::OperationId& id);
  bool contains(const semantic::OperationId& id) const;

  std::size_t size() const { return members_.size(); }
  // The members in the order of their first insertion.
  std::span<const semantic::OperationId> members() const { return members_; }

 private:
  // 0 marks an empty slot; otherwise the member's position plus one.
  using Slot = std::uint64_t;

  std::size_t find_slot(const semantic::OperationId& id, std::size_t hash) const;
  void grow();

  SeededHash hash_;
  std::vector<semantic::OperationId> members_;
  // Each member's hash, beside it, so that growing rehashes nothing.
  std::vector<std::size_t> hashes_;
  std::vector<Slot> slots_;
};

}  // namespace kavrel::query
