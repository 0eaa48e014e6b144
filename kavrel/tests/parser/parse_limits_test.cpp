#include "parser/parse_limits.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

#include "representation/event_words.hpp"

namespace kavrel::parser {
namespace {

// The lexer never produces more tokens than a tree can index: without a
// token limit, or with one beyond the tree's, lexing stops at the tree's.
TEST(ParseLimits, LexerTokenLimitStopsAtWhatATreeCanHold) {
  constexpr std::size_t TREE = representation::events::TOKEN_INDEX_LIMIT;
  const struct {
    std::size_t max_tokens;
    std::size_t expected;
  } cases[] = {
      {std::numeric_limits<std::size_t>::max(), TREE},
      {std::size_t{1} << 40, TREE},
      {TREE + 1, TREE},
      {TREE, TREE},
      {TREE - 1, TREE - 1},
      {10, 10},
      {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_tokens);
    ParseLimits limits;
    limits.max_tokens = c.max_tokens;
    EXPECT_EQ(lexer_token_limit(limits), c.expected);
  }
  EXPECT_EQ(lexer_token_limit(ParseLimits{}), TREE);
}

}  // namespace
}  // namespace kavrel::parser
