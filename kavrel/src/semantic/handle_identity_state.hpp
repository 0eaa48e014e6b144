#pragma once
// The allocator of 32-bit generation stamps of one document family: a
// document and all its edit copies share one, so a stamp handed out while
// editing a copy differs from every stamp in use anywhere in the family.
// A fresh allocator hands out 1, 2, 3, ...; stamps are never 0 and never a
// stamp already in use.

#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <vector>

#include "semantic/poison_guard.hpp"
#include "semantic/store_error.hpp"

namespace kavrel::semantic {

class HandleIdentityState {
 public:
  static constexpr std::uint32_t MAX_STAMP = 0xFFFFFFFF;

  HandleIdentityState() = default;
  // An allocator whose stamps run from 1 to `max_stamp` only, so that
  // running out of stamps can be exercised.
  explicit HandleIdentityState(std::uint32_t max_stamp) : max_stamp_(max_stamp) {}
  HandleIdentityState(const HandleIdentityState&) = delete;
  HandleIdentityState& operator=(const HandleIdentityState&) = delete;

  // The stamp after the last one handed out that is not in use (wrapping
  // past MAX_STAMP to 1), now marked in use; StampsExhausted when every
  // stamp is in use. Never searches stamp by stamp.
  std::expected<std::uint32_t, StoreError> allocate();
  // Fills `stamps` under one hold of the lock, all or nothing: lowering
  // draws its operation, type and attribute stamps this way.
  std::expected<void, StoreError> allocate_into(std::span<std::uint32_t> stamps);

  std::uint32_t last_stamp() const;
  bool is_in_use(std::uint32_t stamp) const;
  std::uint64_t stamps_in_use() const;

 private:
  // Stamps first..last, all in use. Draws are mostly consecutive, so a few
  // runs hold every stamp a family has used.
  struct Run {
    std::uint32_t first;
    std::uint32_t last;
  };

  using Guard = PoisoningGuard<std::lock_guard<std::mutex>>;
  Guard lock() const;

  std::uint32_t after(std::uint32_t stamp) const;
  // The run holding `stamp`, or runs_.end().
  std::vector<Run>::const_iterator run_holding(std::uint32_t stamp) const;
  std::uint32_t next_free() const;
  void mark_in_use(std::uint32_t stamp);

  mutable std::mutex mutex_;
  mutable PoisonFlag poison_;
  std::uint32_t max_stamp_ = MAX_STAMP;
  std::uint32_t last_ = 0;
  std::uint64_t in_use_ = 0;
  std::vector<Run> runs_;  // sorted, disjoint, never adjacent
};

}  // namespace kavrel::semantic
