#pragma once
// Runs a function on a thread of its own with a stack of a given size, as a
// caller with a small stack (a worker pool, an embedding program) would.

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace kavrel::testing {

// Starts `work` on a thread made with `attributes` and waits for it; the
// error number of pthread_create, 0 when the thread ran.
inline int run_joined(const pthread_attr_t& attributes, const std::function<void()>& work) {
  pthread_t thread{};
  const int failed = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
      },
      const_cast<std::function<void()>*>(&work));
  if (failed == 0) {
    pthread_join(thread, nullptr);
  }
  return failed;
}

// Runs `work` on a new thread whose stack holds `stack_bytes` (rounded up by
// the system to its minimum and page size) and waits for it.
inline void run_on_stack_of(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    throw std::runtime_error("pthread_attr_init failed");
  }
  int failed = pthread_attr_setstacksize(&attributes, stack_bytes);
  if (failed == 0) {
    failed = run_joined(attributes, work);
  }
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    throw std::runtime_error("could not start a thread with a stack of " +
                             std::to_string(stack_bytes) + " bytes");
  }
}

// The same on a stack of exactly `stack_bytes` (rounded up to whole pages)
// that this call maps, below a guard page. The C library hands a new thread
// the stack of an ended one that is up to several times larger than asked,
// so run_on_stack_of may give more room than a test that must run short of
// it can have.
inline void run_on_exact_stack_of(std::size_t stack_bytes, const std::function<void()>& work) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t usable = (stack_bytes + page - 1) / page * page;
  void* mapping = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) {
    throw std::runtime_error("could not map a stack of " + std::to_string(usable) + " bytes");
  }
  mprotect(mapping, page, PROT_NONE);
  pthread_attr_t attributes;
  int failed = pthread_attr_init(&attributes);
  if (failed == 0) {
    failed = pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + page, usable);
  }
  if (failed == 0) {
    failed = run_joined(attributes, work);
  }
  pthread_attr_destroy(&attributes);
  munmap(mapping, usable + page);
  if (failed != 0) {
    throw std::runtime_error("could not start a thread on a stack of " + std::to_string(usable) +
                             " bytes");
  }
}

}  // namespace kavrel::testing
