#pragma once
// Counts the allocations of the calling thread through the program's
// operator new, which this header replaces, and can make one of them fail
// as if memory ran out: include it in one test file of a test program only
// (replacement functions are defined once per program).
// Sanitizers replace operator new with their own; under them nothing is
// replaced and tests that count skip (KAVREL_TEST_SANITIZED).

#include <cstddef>
#include <cstdlib>
#include <new>

#include "support/sanitizers.hpp"

namespace kavrel::testing::counting_allocator {

inline thread_local bool counting = false;
inline thread_local std::size_t allocations = 0;
// While counting, the allocation of this number (1 for the first) throws
// std::bad_alloc; 0 fails none.
inline thread_local std::size_t failing_allocation = 0;

}  // namespace kavrel::testing::counting_allocator

#if !KAVREL_TEST_SANITIZED
// The replacements below allocate with malloc and free with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  namespace counted = kavrel::testing::counting_allocator;
  if (counted::counting && ++counted::allocations == counted::failing_allocation) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
#endif

namespace kavrel::testing {

// The allocations that `work` makes on this thread.
template <typename Work>
std::size_t allocations_of(Work&& work) {
  counting_allocator::allocations = 0;
  counting_allocator::counting = true;
  work();
  counting_allocator::counting = false;
  return counting_allocator::allocations;
}

// Runs `work` with its `nth` allocation on this thread failing with
// std::bad_alloc, which propagates to the caller. Whether `work` got that
// far: false when it made fewer allocations (and then ran to its end).
template <typename Work>
bool fails_at_allocation(std::size_t nth, Work&& work) {
  struct Stop {
    ~Stop() {
      counting_allocator::counting = false;
      counting_allocator::failing_allocation = 0;
    }
  } stop;
  counting_allocator::allocations = 0;
  counting_allocator::failing_allocation = nth;
  counting_allocator::counting = true;
  work();
  return counting_allocator::allocations >= nth;
}

}  // namespace kavrel::testing
