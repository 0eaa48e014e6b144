#pragma once
// Freed large blocks kept for reuse. Parsing and lowering a big file fill
// arrays of hundreds of megabytes; on some machines each first touch of a
// fresh page costs tens of microseconds, more than the work done on it. A
// program that reads file after file asks for the same sizes again, so
// keeping the freed blocks (already touched) and handing them out again
// saves those faults. The cache is bounded: past its limit the oldest
// blocks go back to the system.
//
// The cache itself never allocates (it may serve an allocator), and it can
// be constant-initialised, so that it is usable before any constructor of
// the program ran.

#include <array>
#include <cstddef>
#include <mutex>

namespace kavrel::support {

class LargeBlockCache {
 public:
  // Blocks below this size are not worth keeping: the allocator's own free
  // lists serve them warm.
  static constexpr std::size_t MIN_BLOCK = std::size_t{1} << 20;
  static constexpr std::size_t MAX_BLOCKS = 64;

  using Release = void (*)(void*) noexcept;

  // Keeps at most `limit` bytes; `release` returns a block to the system.
  constexpr LargeBlockCache(std::size_t limit, Release release) noexcept
      : limit_(limit), release_(release) {}
  LargeBlockCache(const LargeBlockCache&) = delete;
  LargeBlockCache& operator=(const LargeBlockCache&) = delete;

  // A kept block of at least `bytes` usable bytes and at most half as many
  // again (the smallest such), taken out of the cache; nullptr when there is
  // none.
  void* take(std::size_t bytes) noexcept;
  // Keeps `block`, of `usable` bytes, for a later take(); false (nothing
  // kept) for a small block or one larger than the whole limit. Older blocks
  // are released to make room.
  bool keep(void* block, std::size_t usable) noexcept;
  // Releases every kept block.
  void clear() noexcept;

  // Held across fork() by the forking thread (pthread_atfork's prepare,
  // then parent and child), so that no child starts with the cache locked
  // by a thread it does not have.
  void lock_for_fork() noexcept { mutex_.lock(); }
  void unlock_after_fork() noexcept { mutex_.unlock(); }

  std::size_t kept_bytes() const noexcept;
  std::size_t kept_blocks() const noexcept;

 private:
  struct Entry {
    void* block = nullptr;
    std::size_t usable = 0;
    // When it was kept: the oldest entry is released first.
    std::size_t age = 0;
  };

  // Releases the oldest entry; the lock is held.
  void release_oldest() noexcept;

  mutable std::mutex mutex_;
  std::array<Entry, MAX_BLOCKS> entries_{};
  std::size_t count_ = 0;
  std::size_t kept_ = 0;
  std::size_t clock_ = 0;
  std::size_t limit_;
  Release release_;
};

}  // namespace kavrel::support
