#pragma once
// The stop for broken invariants of static tables, which no input reaches.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kavrel::dialect {

[[noreturn]] inline void fatal_internal_error(std::string_view message) {
  std::fprintf(stderr, "kavrel internal error: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::abort();
}

}  // namespace kavrel::dialect
