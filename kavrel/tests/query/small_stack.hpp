#pragma once
// Runs a test body on a thread with a small stack, so that a walk that
// recursed once per level of a deep tree would overflow it at a depth the
// sanitizer builds still run quickly.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

namespace kavrel::query::testing {

inline constexpr std::size_t SMALL_STACK_BYTES = 256 * 1024;

template <typename F>
void on_small_stack(F body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, SMALL_STACK_BYTES), 0);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        (*static_cast<F*>(argument))();
        return nullptr;
      },
      &body);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

}  // namespace kavrel::query::testing
