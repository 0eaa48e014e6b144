// Many threads evaluating traversals over one document at once, as Python
// threads do under the document's read lock: the first users stage and
// the first symbol lookup build the document's cached indexes while other
// threads read them; every thread gets what one thread alone gets.

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "query/evaluation_fixtures.hpp"
#include "query/traversal_fixtures.hpp"

namespace kavrel::query {
namespace {

using namespace testing;
using builder::input;
using builder::op;
using builder::ops;

TEST(QueryTraversalConcurrencyTest, ThreadsAgreeWhileTheIndexesAreBuilt) {
  const ControlFlowModule alone = control_flow_module();
  const std::vector<builder::UntypedQuery> queries = {
      ops().users(),
      ops().filter(op("func.call")).fixpoint(input().closure()),
      ops().filter(op("cf.br")).reachable(),
      ops().filter(op("func.return")).slice().union_with(ops().users_at(0)),
  };
  std::vector<QueryOutput> expected;
  for (const builder::UntypedQuery& query : queries) {
    expected.push_back(evaluate(query, alone.document, baseline()).output());
  }

  // A fresh document: nothing cached yet.
  const ControlFlowModule shared = control_flow_module();
  constexpr std::size_t THREADS = 8;
  std::vector<std::vector<QueryOutput>> got(THREADS);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 20; ++round) {
        const builder::UntypedQuery& query = queries[(t + round) % queries.size()];
        EvaluationState state{.remaining_work = UNLIMITED, .max_items = UNLIMITED, .strict = false};
        EvaluationContext context{.document = shared.document,
                                  .registry = dialect::DialectRegistry::baseline(),
                                  .state = state,
                                  .hash_seed = t,
                                  .nesting = 0};
        auto output = evaluate_query(query, context);
        if (output) {
          got[t].push_back(std::move(*output));
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (std::size_t t = 0; t < THREADS; ++t) {
    ASSERT_EQ(got[t].size(), 20U);
    for (std::size_t round = 0; round < 20; ++round) {
      // Handles differ between the two documents only in their owner.
      const auto& items = std::get<QueryOutput::Operations>(got[t][round].value).items;
      const auto& wanted =
          std::get<QueryOutput::Operations>(expected[(t + round) % queries.size()].value).items;
      ASSERT_EQ(items.size(), wanted.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].index, wanted[i].index);
        EXPECT_EQ(items[i].owner, shared.document.identity_value);
      }
    }
  }
}

}  // namespace
}  // namespace kavrel::query
