#pragma once
// Runs a function on a thread of its own with a stack of a given size, as a
// caller with a small stack (a worker pool, an embedding program) would.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace kavrel::testing {

// Runs `work` on a new thread whose stack holds `stack_bytes` (rounded up by
// the system to its minimum and page size) and waits for it.
inline void run_on_stack_of(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    throw std::runtime_error("pthread_attr_init failed");
  }
  int failed = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (failed == 0) {
    failed = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
          (*static_cast<const std::function<void()>*>(argument))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    throw std::runtime_error("could not start a thread with a stack of " +
                             std::to_string(stack_bytes) + " bytes");
  }
  pthread_join(thread, nullptr);
}

}  // namespace kavrel::testing
