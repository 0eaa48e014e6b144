#pragma once
// Older name of `run_on_stack_of`, kept for the tests that call it.

#include <cstddef>
#include <functional>

#include "support/small_stack_thread.hpp"

namespace kavrel::testing {

inline void run_on_small_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  run_on_stack_of(stack_bytes, work);
}

}  // namespace kavrel::testing
