#pragma once
// Runs a function on a thread with a small stack, to show that a deep
// input does not need a deep stack.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace kavrel::testing {

inline void run_on_small_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (pthread_attr_setstacksize(&attributes, stack_bytes) != 0) {
    pthread_attr_destroy(&attributes);
    throw std::runtime_error("cannot set the stack size");
  }
  pthread_t thread;
  auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const int created = pthread_create(&thread, &attributes, body,
                                     const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    throw std::runtime_error("cannot start a thread");
  }
  pthread_join(thread, nullptr);
}

}  // namespace kavrel::testing
