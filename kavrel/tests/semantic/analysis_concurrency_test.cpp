// Many threads asking one document for uses, symbols, dominance and
// spellings at once (the Python layer lets them, under the document's read
// lock) get the answers one thread gets; a thread that holds the registry
// query lock never stops others from building the indexes that do not
// need it.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dialect/registry.hpp"
#include "semantic/document.hpp"
#include "support/generated_document.hpp"

namespace kavrel::semantic {
namespace {

using dialect::DialectRegistry;

testing::GeneratedDocument make_generated() {
  return testing::generate_document({.functions = 12,
                                     .blocks_per_function = 24,
                                     .definitions_per_block = 2,
                                     .call_every = 3,
                                     .missing_every = 8,
                                     .branch_window = 6,
                                     .seed = 19});
}

// Every question a thread asks, with its answer.
struct Answers {
  std::vector<std::vector<UseSite>> uses;
  std::vector<std::optional<OperationId>> lookups;
  std::vector<bool> visible;
  std::vector<bool> visible_without_isolation;
  std::vector<std::optional<std::string>> spellings;
  std::vector<SymbolIndexDiagnostic> diagnostics;

  friend bool operator==(const Answers&, const Answers&) = default;
};

// Asks everything, starting at `offset` so that threads take the questions
// in different orders and meet each other's builds. Questions under one
// registry come together: each change of registry rebuilds the dominance
// index.
Answers ask_all(const testing::GeneratedDocument& g, std::size_t offset) {
  const Document& d = g.document;
  const std::size_t n = g.definitions.size();
  const auto value = [&](std::size_t k) {
    return OperationResult{g.definitions[(k + offset) % n], 0};
  };
  const auto later = [&](std::size_t k) { return g.definitions[((k + offset) % n * 7 + 3) % n]; };
  Answers a;
  for (std::size_t k = 0; k < n; ++k) {
    a.uses.push_back(d.uses(value(k)));
    a.spellings.push_back(d.value_spelling(value(k)));
  }
  for (std::size_t k = 0; k < n; ++k) {
    a.visible.push_back(d.dominates(value(k), later(k), DialectRegistry::baseline()));
    a.lookups.push_back(d.lookup_symbol(value(k).operation,
                                        "@f" + std::to_string((k + offset) % n % 15),
                                        DialectRegistry::baseline()));
  }
  for (std::size_t k = 0; k < n; ++k) {
    a.visible_without_isolation.push_back(
        d.dominates(value(k), later(k), DialectRegistry::empty()));
  }
  a.diagnostics = d.symbol_index_diagnostics(DialectRegistry::baseline());
  return a;
}

TEST(AnalysisConcurrencyTest, EightThreadsAgreeWithOneThread) {
  const testing::GeneratedDocument g = make_generated();
  const Answers expected = ask_all(g, 0);
  ASSERT_FALSE(expected.diagnostics.empty());
  g.document.analysis.reset();
  std::vector<std::future<Answers>> threads;
  for (std::size_t t = 0; t < 8; ++t) {
    threads.push_back(std::async(std::launch::async, [&g, t] {
      // Sort the answers back into the order of thread 0.
      Answers got = ask_all(g, t * 37);
      Answers sorted = got;
      const std::size_t n = got.uses.size();
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (k + t * 37) % n;
        sorted.uses[i] = got.uses[k];
        sorted.lookups[i] = got.lookups[k];
        sorted.visible[i] = got.visible[k];
        sorted.visible_without_isolation[i] = got.visible_without_isolation[k];
        sorted.spellings[i] = got.spellings[k];
      }
      return sorted;
    }));
  }
  for (std::size_t t = 0; t < threads.size(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(threads[t].get() == expected);
  }
}

// The lock order: registry query lock, then cache lock. A thread holding
// the registry query lock (and reading the caches under it) does not keep
// another from building the use index and the value numbers, which take
// only the cache lock and never while building; that thread's symbol
// lookup waits for the lock and then completes.
TEST(AnalysisConcurrencyTest, HoldingTheRegistryQueryLockWhileAnotherThreadBuildsAnIndex) {
  const testing::GeneratedDocument g = make_generated();
  const Document& d = g.document;
  const ValueId value = OperationResult{g.definitions[5], 0};
  std::promise<void> holding;
  std::promise<void> built;
  std::shared_future<void> built_signal = built.get_future().share();
  std::thread holder([&] {
    const auto held = d.analysis.lock_registry_queries();
    holding.set_value();
    // Read the caches under the registry query lock while the other thread
    // writes them.
    while (built_signal.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      const auto read = d.analysis.borrow();
      (void)read.caches().uses.has_value();
    }
  });
  holding.get_future().wait();
  std::future<std::optional<OperationId>> builder = std::async(std::launch::async, [&] {
    const std::vector<UseSite> uses = d.uses(value);
    const auto spelling = d.value_spelling(OperationResult{g.definitions[5], 0});
    EXPECT_FALSE(uses.empty());
    EXPECT_TRUE(spelling.has_value());
    built.set_value();
    // Waits until the holder lets go.
    return d.lookup_symbol(g.definitions[5], "@f0", DialectRegistry::baseline());
  });
  // A deadlock would leave the builder waiting; a minute is far beyond any
  // build of this small document.
  ASSERT_EQ(built_signal.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  holder.join();
  ASSERT_EQ(builder.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(builder.get(), g.functions[0]);
}

TEST(AnalysisConcurrencyTest, StatisticsAndSnapshotsBesideQueries) {
  const testing::GeneratedDocument g = make_generated();
  const Document& d = g.document;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = static_cast<std::size_t>(t); i < g.definitions.size(); i += 4) {
        (void)d.uses(OperationResult{g.definitions[i], 0});
        (void)d.dominates(OperationResult{g.definitions[i], 0}, g.definitions.back(),
                          DialectRegistry::baseline());
        (void)d.lookup_symbol(g.definitions[i], "@f1", DialectRegistry::baseline());
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        const DocumentStatistics statistics = d.statistics();
        EXPECT_EQ(statistics.operations, d.operations.size());
        const Document snapshot = d.edit_snapshot();
        EXPECT_EQ(snapshot.identity_value, d.identity_value);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const DocumentStatistics after = d.statistics();
  EXPECT_GT(after.use_index_entries, 0u);
  EXPECT_GT(after.symbol_index_entries, 0u);
  EXPECT_GT(after.dominance_index_entries, 0u);
}

}  // namespace
}  // namespace kavrel::semantic
