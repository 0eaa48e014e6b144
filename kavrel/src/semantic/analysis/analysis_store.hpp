#pragma once
// The analysis caches of a document: indexes built lazily by questions
// asked through a shared reference, possibly from several threads at once,
// so they sit behind their own readers-writer lock. Beside it sits the
// registry query lock, which guards no data and serialises the questions
// whose indexes depend on a dialect registry; it is always taken before the
// cache lock, never while holding it.

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "semantic/analysis/dominance_index.hpp"
#include "semantic/analysis/symbol_index.hpp"
#include "semantic/analysis/use_index.hpp"
#include "semantic/analysis/value_numbering.hpp"
#include "semantic/poison_guard.hpp"

namespace kavrel::semantic {

// The cached indexes, each stamped with what it was built for. Empty slots
// are indexes not yet built, so a default-constructed value is the empty
// caches value. A slot is current while its revision equals the
// document's (and, for the symbol and dominance indexes, its registry
// stamp equals the registry's content identity); whoever changes a
// document's content without giving it a new revision empties the slots
// the change affects: everything when operations, blocks or values change,
// only `dominance` when pool compaction rewrites ranges but keeps handles.
struct AnalysisCaches {
  std::optional<SymbolIndex> symbols;
  std::optional<UseIndex> uses;
  std::optional<DominanceIndex> dominance;
  // The numbers of the value and block spellings.
  std::optional<ValueNumbering> numbering;
};

static_assert(std::is_nothrow_move_constructible_v<AnalysisCaches> &&
              std::is_nothrow_move_assignable_v<AnalysisCaches>);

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
  // The functions that need the lock held take the guard as a parameter,
  // so they can only be called under it. The lock is not recursive: a
  // thread that asks for it again while holding it (which would wait for
  // itself forever) stops with a fatal internal error instead; the guards
  // a thread holds form a chain through `outer_`. The lock guards no data,
  // so a question that fails (out of memory in an index build) leaves it
  // usable.
  class RegistryQueryGuard {
   public:
    // Waits for the lock.
    explicit RegistryQueryGuard(const AnalysisStore& store)
        : RegistryQueryGuard(store, std::defer_lock) {
      lock_.lock();
    }
    // Takes the lock only when try_lock() or lock() is called. A caller that
    // must not wait long (it holds the interpreter lock of a Python thread
    // while another thread builds an index) tries first.
    RegistryQueryGuard(const AnalysisStore& store, std::defer_lock_t)
        : store_(&store), outer_(innermost_), lock_(store.registry_query_lock_, std::defer_lock) {
      check_not_held(store, outer_);
      innermost_ = this;
    }
    RegistryQueryGuard(const RegistryQueryGuard&) = delete;
    RegistryQueryGuard& operator=(const RegistryQueryGuard&) = delete;
    ~RegistryQueryGuard() { innermost_ = outer_; }

    // Takes the lock if it is free; whether it did.
    bool try_lock() { return lock_.owns_lock() || lock_.try_lock(); }
    // Waits for the lock unless this guard holds it.
    void lock() {
      if (!lock_.owns_lock()) {
        lock_.lock();
      }
    }
    bool owns_lock() const { return lock_.owns_lock(); }
    // Whether this guard holds the lock of `store`.
    bool holds(const AnalysisStore& store) const { return store_ == &store && owns_lock(); }

   private:
    static void check_not_held(const AnalysisStore& store, const RegistryQueryGuard* held) {
      for (; held != nullptr; held = held->outer_) {
        if (held->holds(store)) {
          dialect::fatal_internal_error(REGISTRY_QUERY_REENTERED);
        }
      }
    }

    static inline thread_local const RegistryQueryGuard* innermost_ = nullptr;

    const AnalysisStore* store_;
    const RegistryQueryGuard* outer_;
    std::unique_lock<std::mutex> lock_;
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
  // Moving hands over the indexes; the locks stay with each store. It
  // allocates nothing, so it cannot fail: an edit commit relies on that to
  // replace a document in one step.
  AnalysisStore(AnalysisStore&& other) noexcept : caches_(std::move(WriteGuard(other).caches())) {}
  AnalysisStore& operator=(AnalysisStore&& other) noexcept {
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

  // Installs the empty caches value (after a change to operations,
  // blocks, values or the syntax mapping).
  void reset() const { write().caches() = AnalysisCaches{}; }
  // Empties the dominance slot alone (after pool compaction, which keeps
  // every handle and so the uses, symbols and value numbers).
  void reset_dominance() const { write().caches().dominance.reset(); }

 private:
  static constexpr std::string_view CACHE_POISONED = "analysis cache lock is not poisoned";
  static constexpr std::string_view REGISTRY_QUERY_REENTERED =
      "registry query lock is not taken twice by one thread";

  mutable std::shared_mutex cache_lock_;
  mutable PoisonFlag cache_poison_;
  mutable std::mutex registry_query_lock_;
  mutable AnalysisCaches caches_;
};

}  // namespace kavrel::semantic
