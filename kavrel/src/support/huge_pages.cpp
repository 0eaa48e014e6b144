#include "support/huge_pages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kavrel::support {

void advise_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t PAGE = 4096;
  // Below a few huge pages the hint saves nothing worth a system call.
  constexpr std::size_t MINIMUM = std::size_t{4} << 20;
  if (data == nullptr || bytes < MINIMUM) {
    return;
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + PAGE - 1) & ~(PAGE - 1);
  const std::uintptr_t last = (begin + bytes) & ~(PAGE - 1);
  if (first < last) {
    // The result is ignored: without huge-page support the array simply
    // keeps ordinary pages.
    static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
  }
#endif
}

}  // namespace kavrel::support
