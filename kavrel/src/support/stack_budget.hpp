#pragma once
// How much of the calling thread's stack a recursive walk over input may
// still use. Counts of nesting (regions, containers, types) bound recursion
// only as far as each level's frames are small and the stack is large; a
// thread started with a small stack, or a build whose frames are larger (the
// sanitizer builds), needs the stack itself measured.
//
// Contract:
// - Make one StackBudget at the entry of a walk (a parse, a lowering, a
//   printing or a comparison), on the thread that walks, and keep it for the
//   walk. Making one measures that thread's stack; the measurement is kept
//   per thread, so later budgets of the same thread cost a few loads.
// - Before each recursive step ask `has_room()`. It is true while the
//   caller's frame lies more than the reserve above the stack's end. A step
//   that finds no room must not recurse: it reports its area's depth
//   diagnostic and passes the input over iteratively, exactly as when a
//   count limit is reached.
// - The reserve must exceed what the code may use between two checks: the
//   frames of one recursive step and the non-recursive calls below the last
//   check (allocation, formatting). `reserve_for` gives the default: an
//   eighth of the stack, at least MIN_RESERVE and at most MAX_RESERVE (four
//   times more in sanitizer builds, whose frames are larger).
// - When the stack cannot be measured (the system does not tell, or the
//   caller runs on a stack of its own outside the thread's), `has_room()` is
//   always true and the walk is bounded by its counts alone.
// - Stacks are taken to grow downwards, as on every Linux target.

#include <cstddef>
#include <cstdint>

namespace kavrel::support {

class StackBudget {
 public:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr std::size_t SANITIZER_FACTOR = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  static constexpr std::size_t SANITIZER_FACTOR = 4;
#else
  static constexpr std::size_t SANITIZER_FACTOR = 1;
#endif
#else
  static constexpr std::size_t SANITIZER_FACTOR = 1;
#endif
  static constexpr std::size_t MIN_RESERVE = std::size_t{16} * 1024 * SANITIZER_FACTOR;
  static constexpr std::size_t MAX_RESERVE = std::size_t{64} * 1024 * SANITIZER_FACTOR;

  // The default reserve for a stack of `stack_bytes`.
  static constexpr std::size_t reserve_for(std::size_t stack_bytes) {
    const std::size_t eighth = stack_bytes / 8;
    return eighth < MIN_RESERVE ? MIN_RESERVE : eighth > MAX_RESERVE ? MAX_RESERVE : eighth;
  }

  // Measures the calling thread's stack and keeps the default reserve.
  StackBudget();
  // The same with an explicit reserve in bytes.
  explicit StackBudget(std::size_t reserve);

  // Whether one more recursive step fits; cheap enough for every step.
  bool has_room() const noexcept { return frame_address() > floor_; }

  // Bytes between the caller's frame and the reserve; 0 when the reserve is
  // reached, SIZE_MAX when the stack is not measured.
  std::size_t remaining() const noexcept;
  // Whether the thread's stack could be measured.
  bool measured() const noexcept { return floor_ != 0; }

 private:
  static std::uintptr_t frame_address() noexcept {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  }
  void measure(std::size_t reserve, bool default_reserve);

  // Lowest frame address at which a step still has room; 0 when unmeasured.
  std::uintptr_t floor_ = 0;
};

}  // namespace kavrel::support
