#pragma once
// The peak of the heap a piece of work holds at once, through the
// program's operator new, which this header replaces: include it in one
// benchmark program only (replacement functions are defined once per
// program). Measuring is off until a PeakMemory is made, so that timed runs
// pay one load and branch per allocation.

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kavrel::bench::peak_memory {

struct Tally {
  bool on = false;
  // Bytes allocated minus bytes freed since measuring began; frees of
  // blocks allocated before may take it below zero.
  std::int64_t live = 0;
  std::int64_t peak = 0;
};

inline Tally tally;

// Measures from its making to peak_bytes(); one at a time, on one thread.
class PeakMemory {
 public:
  PeakMemory() { tally = {.on = true, .live = 0, .peak = 0}; }
  PeakMemory(const PeakMemory&) = delete;
  PeakMemory& operator=(const PeakMemory&) = delete;
  ~PeakMemory() { tally.on = false; }

  std::size_t peak_bytes() const { return static_cast<std::size_t>(tally.peak); }
};

inline void note(void* block, bool allocated) {
  if (!tally.on || block == nullptr) {
    return;
  }
  const auto bytes = static_cast<std::int64_t>(malloc_usable_size(block));
  tally.live += allocated ? bytes : -bytes;
  if (tally.live > tally.peak) {
    tally.peak = tally.live;
  }
}

}  // namespace kavrel::bench::peak_memory

// The replacements allocate with malloc and free with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  kavrel::bench::peak_memory::note(block, true);
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept {
  kavrel::bench::peak_memory::note(block, false);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
