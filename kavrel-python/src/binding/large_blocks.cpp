// The module's own operator new and delete: large blocks freed by the
// module's arrays (token and node arrays, document arenas, printed text) are
// kept in a bounded cache and handed out again, so that a program that
// parses, lowers and prints file after file works in memory it has already
// touched instead of paying a page fault for every fresh page. Past the
// cache's limit the oldest blocks go back to the system.
//
// The module exports nothing but its entry point (module.map), so these
// definitions serve the module's own code and leave the rest of the process
// alone. Every block still comes from malloc and
// goes back through free, so blocks that cross into or out of code with the
// process's own operator new and delete (the C++ runtime's, another
// extension's) are handled correctly either way.
//
// Sanitizer builds keep the runtime's operators, which check every pairing
// of allocation and release.

#include <malloc.h>
#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "support/large_block_cache.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KAVREL_KEEP_LARGE_BLOCKS 0
#endif
#endif
#if !defined(KAVREL_KEEP_LARGE_BLOCKS) && \
    (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define KAVREL_KEEP_LARGE_BLOCKS 0
#endif
#if !defined(KAVREL_KEEP_LARGE_BLOCKS)
#define KAVREL_KEEP_LARGE_BLOCKS 1
#endif

#if KAVREL_KEEP_LARGE_BLOCKS

namespace {

using kavrel::support::LargeBlockCache;

// Enough for the arrays of one parse and lowering of a file of about 100 MB.
constexpr std::size_t CACHE_LIMIT = std::size_t{1} << 30;

void release_block(void* block) noexcept { std::free(block); }

// Constant-initialised and never destroyed: operator new may run before any
// constructor of the module and operator delete after every destructor.
union CacheHolder {
  constexpr CacheHolder() : cache(CACHE_LIMIT, release_block) {}
  ~CacheHolder() {}
  LargeBlockCache cache;
};
constinit CacheHolder holder;

void lock_for_fork() noexcept { holder.cache.lock_for_fork(); }
void unlock_after_fork() noexcept { holder.cache.unlock_after_fork(); }

// A process that forks while another thread takes a block would otherwise
// leave its child with the cache locked forever.
[[maybe_unused]] const int FORK_HANDLERS =
    pthread_atfork(lock_for_fork, unlock_after_fork, unlock_after_fork);

void* try_allocate(std::size_t bytes) noexcept {
  if (void* kept = holder.cache.take(bytes)) {
    return kept;
  }
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* allocate(std::size_t bytes) {
  for (bool cleared = false;; cleared = true) {
    if (void* block = try_allocate(bytes)) {
      return block;
    }
    // Out of memory: the kept blocks go back first, then the handler runs.
    if (!cleared && holder.cache.kept_blocks() > 0) {
      holder.cache.clear();
      continue;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void deallocate(void* block) noexcept {
  if (block == nullptr) {
    return;
  }
  const std::size_t usable = malloc_usable_size(block);
  if (usable >= LargeBlockCache::MIN_BLOCK && holder.cache.keep(block, usable)) {
    return;
  }
  std::free(block);
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { deallocate(block); }
void operator delete[](void* block) noexcept { deallocate(block); }
// With the size known, small blocks skip the question of their usable size.
void operator delete(void* block, std::size_t bytes) noexcept {
  if (bytes < LargeBlockCache::MIN_BLOCK / 2) {
    std::free(block);
    return;
  }
  deallocate(block);
}
void operator delete[](void* block, std::size_t bytes) noexcept {
  if (bytes < LargeBlockCache::MIN_BLOCK / 2) {
    std::free(block);
    return;
  }
  deallocate(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  deallocate(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  deallocate(block);
}

#endif  // KAVREL_KEEP_LARGE_BLOCKS
