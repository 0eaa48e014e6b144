#pragma once
// A value built once, on first use, by whichever thread gets there first,
// and then kept for the life of the process.

#include <atomic>
#include <mutex>

namespace kavrel::dialect {

// Concurrent first callers wait until the value is stored; afterwards a read
// is one acquiring load. The value is never destroyed, so threads still
// reading it while the process exits are safe.
template <typename T>
class OnceCell {
 public:
  constexpr OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  template <typename Make>
  const T& get_or_init(Make&& make) {
    if (const T* value = value_.load(std::memory_order_acquire)) {
      return *value;
    }
    std::call_once(once_, [&] { value_.store(new T(make()), std::memory_order_release); });
    return *value_.load(std::memory_order_acquire);
  }

 private:
  std::once_flag once_;
  std::atomic<const T*> value_{nullptr};
};

}  // namespace kavrel::dialect
