#include "query/eval/operation_set.hpp"

namespace kavrel::query {
namespace {

constexpr std::size_t WORD_BITS = 64;

// The bitmap is made once the set holds one member per this many arena
// slots (and a few members at least): its cost, a bit per slot, is then at
// most a few bits per member.
constexpr std::size_t BITMAP_AT_ONE_IN = 64;
constexpr std::size_t BITMAP_AT_LEAST = 256;

}  // namespace

std::optional<std::size_t> OperationSet::dense_slot(const semantic::OperationId& id) const {
  if (bitmap_.empty() || document_ == nullptr) {
    return std::nullopt;
  }
  const std::size_t slot = id.index.index();
  const semantic::Document& document = *document_;
  if (id.owner != document.identity_value || slot >= document.operation_generations.size() ||
      document.operation_generations[slot] != id.generation) {
    return std::nullopt;
  }
  return slot;
}

bool OperationSet::test_and_set(std::size_t slot) {
  std::uint64_t& word = bitmap_[slot / WORD_BITS];
  const std::uint64_t bit = std::uint64_t{1} << (slot % WORD_BITS);
  const bool present = (word & bit) != 0;
  word |= bit;
  return !present;
}

// Every current handle of the document among the members moves to the
// bitmap; the hash table keeps its entries, which are never asked again.
void OperationSet::make_bitmap() {
  const std::size_t arena = document_->operation_generations.size();
  bitmap_.assign((arena / WORD_BITS) + 1, 0);
  for (const semantic::OperationId& member : members_) {
    if (const auto slot = dense_slot(member)) {
      test_and_set(*slot);
    }
  }
}

bool OperationSet::insert(const semantic::OperationId& id) {
  if (bitmap_.empty() && document_ != nullptr && members_.size() >= BITMAP_AT_LEAST &&
      members_.size() >= document_->operation_generations.size() / BITMAP_AT_ONE_IN) {
    make_bitmap();
  }
  if (const auto slot = dense_slot(id)) {
    if (!test_and_set(*slot)) {
      return false;
    }
    members_.push_back(id);
    return true;
  }
  return insert_hashed(id);
}

bool OperationSet::contains(const semantic::OperationId& id) const {
  if (const auto slot = dense_slot(id)) {
    return (bitmap_[*slot / WORD_BITS] >> (*slot % WORD_BITS) & 1) != 0;
  }
  return !slots_.empty() && slots_[find_slot(id, hash_(id))] != 0;
}

// The slot holding `id`, or the empty slot where it would go. The table is
// at most half full, so an empty slot is always met.
std::size_t OperationSet::find_slot(const semantic::OperationId& id, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot slot = slots_[at];
    if (slot == 0) {
      return at;
    }
    const auto entry = static_cast<std::size_t>(slot - 1);
    if (hashes_[entry] == hash && members_[hashed_[entry]] == id) {
      return at;
    }
  }
}

bool OperationSet::insert_hashed(const semantic::OperationId& id) {
  if (2 * (hashed_.size() + 1) > slots_.size()) {
    grow();
  }
  const std::size_t hash = hash_(id);
  const std::size_t at = find_slot(id, hash);
  if (slots_[at] != 0) {
    return false;
  }
  hashed_.push_back(members_.size());
  hashes_.push_back(hash);
  members_.push_back(id);
  slots_[at] = hashed_.size();
  return true;
}

void OperationSet::grow() {
  slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t entry = 0; entry < hashed_.size(); ++entry) {
    std::size_t at = hashes_[entry] & mask;
    while (slots_[at] != 0) {
      at = (at + 1) & mask;
    }
    slots_[at] = entry + 1;
  }
}

}  // namespace kavrel::query
