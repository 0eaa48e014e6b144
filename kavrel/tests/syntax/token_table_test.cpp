/*
 * Checks a token table that is filled with start offsets and kinds and hands back whole tokens,
 * each end derived from the boundary that follows. The tests build tables by hand or through the
 * lexer, then compare them as vectors, by index and through spans. A table filled by hand needs
 * its closing offset after the last push.
 */
#include "lexer/token_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "source/source.hpp"

namespace kavrel::lexer {
namespace {

std::vector<Token> three_tokens() {
  return {{0, 2, TokenKind::PercentIdentifier},
          {2, 3, TokenKind::Whitespace},
          {3, 3, TokenKind::Eof}};
}

TEST(TokenTable, EndsAreTheNextStartsAndTheLastEndClosesTheTable) {
  const TokenTable table = TokenTable::from_tokens(three_tokens());
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.to_vector(), three_tokens());
  EXPECT_EQ(table[1], (Token{2, 3, TokenKind::Whitespace}));
  EXPECT_EQ(table.back(), (Token{3, 3, TokenKind::Eof}));
  // Three tokens have four boundaries, 0, 2, 3 and 3: the extra one is the end of the last token.
  EXPECT_EQ(table.view().starts().size(), 4u);
  EXPECT_EQ(table.view().kinds().size(), 3u);
}

TEST(TokenTable, GrowsPastItsReservationAndKeepsEveryToken) {
  TokenTable table;
  table.reserve(2);
  std::vector<Token> expected;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    const auto kind = i % 2 == 0 ? TokenKind::Integer : TokenKind::Comma;
    // Only the start is given; token 7 gets its end, 8, from the next push.
    table.push(i, kind);
    expected.push_back({i, i + 1, kind});
  }
  // Token 999 has no successor, so this call supplies its end.
  table.close(1000);
  EXPECT_GE(table.capacity(), 1000u);
  EXPECT_GE(table.memory_bytes(), 1000u * 5);
  EXPECT_EQ(table.to_vector(), expected);
}

TEST(TokenTable, CopiesAreIndependentAndMovesEmptyTheSource) {
  TokenTable original = TokenTable::from_tokens(three_tokens());
  const TokenTable copy = original;
  EXPECT_EQ(copy, original);
  TokenTable moved = std::move(original);
  EXPECT_EQ(moved, copy);
  EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move)
  // The moved-from table must still be usable, here as the receiver of a swap.
  moved.swap(original);
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(original.to_vector(), three_tokens());
}

TEST(TokenTable, EqualityLooksAtKindsAndBoundaries) {
  const TokenTable table = TokenTable::from_tokens(three_tokens());
  auto other_kind = three_tokens();
  other_kind[1].kind = TokenKind::LineComment;
  auto other_end = three_tokens();
  // Starts and kinds stay the same here; only the closing boundary moves from 3 to 4.
  other_end[2] = {3, 4, TokenKind::Eof};
  EXPECT_NE(table, TokenTable::from_tokens(other_kind));
  EXPECT_NE(table, TokenTable::from_tokens(other_end));
}

TEST(TokenTable, SpansIterateAndSliceLikeTheTable) {
  auto source = source::Source::create(std::string_view("%a = x"));
  ASSERT_TRUE(source.has_value());
  const Lexed lexed = lex(*source);
  const TokenSpan all = lexed.tokens.view();
  std::vector<Token> iterated(all.begin(), all.end());
  EXPECT_EQ(iterated, lexed.tokens.to_vector());
  const TokenSpan middle = all.subspan(1, 2);
  ASSERT_EQ(middle.size(), 2u);
  EXPECT_EQ(middle.front(), all[1]);
  EXPECT_EQ(middle.back(), all[2]);
  // Index 1 of the slice is index 2 of the whole span, so both ends must agree.
  EXPECT_EQ(middle.end(1), all.end(2));
}

TEST(TokenTable, LexerGrowsTheTablePastItsEstimateForDenseInput) {
  // One token per byte is twice what the lexer reserves for, so the
  // appender must grow the table while it writes.
  const std::string text(5000, '(');
  auto source = source::Source::create(std::string_view(text));
  ASSERT_TRUE(source.has_value());
  const Lexed lexed = lex(*source);
  // The extra token is the empty Eof at offset 5000.
  ASSERT_EQ(lexed.tokens.size(), 5001u);
  for (std::uint32_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(lexed.tokens[i], (Token{i, i + 1, TokenKind::LParen})) << i;
  }
  EXPECT_EQ(lexed.tokens.back(), (Token{5000, 5000, TokenKind::Eof}));
}

}  // namespace
}  // namespace kavrel::lexer
