#pragma once
// A hint for large, freshly reserved arrays.

#include <cstddef>

namespace kavrel::support {

// Asks the kernel to back the whole pages of [data, data + bytes) with huge
// pages, where it supports that. Filling a large token or node array
// otherwise costs one page fault per 4 KiB. Only a hint: never fails, and
// does nothing for small ranges or on other systems.
void advise_huge_pages(void* data, std::size_t bytes) noexcept;

}  // namespace kavrel::support
