/*
 * Reuses blocks by best fit and evicts them by age, scanning one unsorted array under the mutex,
 * with kept_ holding the sum of its usable sizes.
 */
#include "support/large_block_cache.hpp"

namespace kavrel::support {

void* LargeBlockCache::take(std::size_t bytes) noexcept {
  if (bytes < MIN_BLOCK) {
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  // For a request of 4 MiB, blocks of 4 to 6 MiB qualify.
  const std::size_t most = bytes + bytes / 2;
  std::size_t best = count_;
  for (std::size_t i = 0; i < count_; ++i) {
    const Entry& entry = entries_[i];
    if (entry.usable >= bytes && entry.usable <= most &&
        (best == count_ || entry.usable < entries_[best].usable)) {
      best = i;
    }
  }
  if (best == count_) {
    return nullptr;
  }
  void* block = entries_[best].block;
  kept_ -= entries_[best].usable;
  // The last entry fills the gap, so array order says nothing about age; release_oldest() compares
  // the stamps instead.
  entries_[best] = entries_[--count_];
  return block;
}

bool LargeBlockCache::keep(void* block, std::size_t usable) noexcept {
  if (block == nullptr || usable < MIN_BLOCK || usable > limit_) {
    return false;
  }
  std::lock_guard lock(mutex_);
  // Ends because usable is at most limit_: once the cache is empty, kept_ is 0 and the block fits.
  while (count_ == MAX_BLOCKS || kept_ + usable > limit_) {
    release_oldest();
  }
  entries_[count_++] = Entry{block, usable, ++clock_};
  kept_ += usable;
  return true;
}

void LargeBlockCache::release_oldest() noexcept {
  std::size_t oldest = 0;
  for (std::size_t i = 1; i < count_; ++i) {
    if (entries_[i].age < entries_[oldest].age) {
      oldest = i;
    }
  }
  // Runs with the mutex held, so release_ must not call back into this cache.
  release_(entries_[oldest].block);
  kept_ -= entries_[oldest].usable;
  entries_[oldest] = entries_[--count_];
}

void LargeBlockCache::clear() noexcept {
  std::lock_guard lock(mutex_);
  while (count_ > 0) {
    release_oldest();
  }
}

std::size_t LargeBlockCache::kept_bytes() const noexcept {
  std::lock_guard lock(mutex_);
  return kept_;
}

std::size_t LargeBlockCache::kept_blocks() const noexcept {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace kavrel::support
