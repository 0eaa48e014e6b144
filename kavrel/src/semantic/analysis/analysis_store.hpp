#pragma once
// The analysis caches of a document: indexes built lazily by questions
// asked through a shared reference, possibly from several threads at once,
// so they sit behind their own readers-writer lock. Beside it sits the
// registry query lock, which guards no data and serialises the questions
// whose indexes depend on a dialect registry; it is always taken before the
// cache lock, never while holding it.

#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "semantic/poison_guard.hpp"

namespace kavrel::semantic {

// The cached indexes, each stamped with what it was built for; the
// analyses add their slots here. Empty slots are indexes not yet built, so
// a default-constructed value is the empty caches value.
struct AnalysisCaches {};

class AnalysisStore {
 public:
  // Read access to the caches for as long as the guard lives.
  class ReadGuard {
   public:
    explicit ReadGuard(const AnalysisStore& store)
        : lock_(store.cache_lock_, store.cache_poison_, CACHE_POISONED), caches_(store.caches_) {}
    const AnalysisCaches& caches() const { return caches_; }

   private:
    PoisoningGuard<std::shared_lock<std::shared_mutex>> lock_;
    const AnalysisCaches& caches_;
  };

  // Write access: store a built index, or empty the slots. Questions
  // asked through a shared reference fill the caches, so a const store
  // gives write access too.
  class WriteGuard {
   public:
    explicit WriteGuard(const AnalysisStore& store)
        : lock_(store.cache_lock_, store.cache_poison_, CACHE_POISONED), caches_(store.caches_) {}
    AnalysisCaches& caches() const { return caches_; }

   private:
    PoisoningGuard<std::unique_lock<std::shared_mutex>> lock_;
    AnalysisCaches& caches_;
  };

  // Held for the whole of a question whose index depends on the registry.
  class RegistryQueryGuard {
   public:
    explicit RegistryQueryGuard(const AnalysisStore& store)
        : lock_(store.registry_query_lock_, store.registry_query_poison_,
                REGISTRY_QUERY_POISONED) {}

   private:
    PoisoningGuard<std::unique_lock<std::mutex>> lock_;
  };

  AnalysisStore() = default;
  // A store with copies of the cached indexes, read under the source's
  // cache lock, and locks of its own (for edit snapshots).
  AnalysisStore(const AnalysisStore& other) : caches_(ReadGuard(other).caches()) {}
  AnalysisStore& operator=(const AnalysisStore& other) {
    if (this != &other) {
      AnalysisCaches copy = ReadGuard(other).caches();
      WriteGuard(*this).caches() = std::move(copy);
    }
    return *this;
  }
  // Moving hands over the indexes; the locks stay with each store.
  AnalysisStore(AnalysisStore&& other) : caches_(std::move(WriteGuard(other).caches())) {}
  AnalysisStore& operator=(AnalysisStore&& other) {
    if (this != &other) {
      AnalysisCaches moved = std::move(WriteGuard(other).caches());
      WriteGuard(*this).caches() = std::move(moved);
    }
    return *this;
  }
  ~AnalysisStore() = default;

  ReadGuard borrow() const { return ReadGuard(*this); }
  WriteGuard write() const { return WriteGuard(*this); }
  RegistryQueryGuard lock_registry_queries() const { return RegistryQueryGuard(*this); }

  // Installs the empty caches value.
  void reset() const { write().caches() = AnalysisCaches{}; }

 private:
  static constexpr std::string_view CACHE_POISONED = "analysis cache lock is not poisoned";
  static constexpr std::string_view REGISTRY_QUERY_POISONED =
      "registry query lock is not poisoned";

  mutable std::shared_mutex cache_lock_;
  mutable PoisonFlag cache_poison_;
  mutable std::mutex registry_query_lock_;
  mutable PoisonFlag registry_query_poison_;
  mutable AnalysisCaches caches_;
};

}  // namespace kavrel::semantic
