/*
 * Checks how a recorded stream of starts, tokens and completions becomes a flat array of nodes,
 * and which error each kind of misuse gives. A marker is the index of a start event in the stream;
 * completing it gives the node its kind, and preceding a completed one opens a new parent around
 * it. Finishing consumes the builder together with a token table and returns either a tree or an
 * error. The fixture tables hold n tokens plus Eof, so a whole tree has to cover indices 0 to n.
 * The last test reads token words directly, without a builder.
 */
#include "representation/event_builder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "representation/event_words.hpp"
#include "support/lexed_checks.hpp"
#include "support/token_fixtures.hpp"

namespace kavrel::representation {
namespace {

using lexer::Token;
using lexer::TokenKind;

using testing::table_for;
using testing::tokens_for;

// Builds an expected node. The count includes the tokens of descendants, and `end` is the array
// index just past the node's last descendant, so a leaf at index 2 has end 3. The error flags
// default to 0, so a case that omits them demands that both are clear.
FlatNode node(std::uint32_t first, std::uint32_t count, std::uint32_t end, SyntaxKind kind,
              std::uint8_t error = 0, std::uint8_t subtree_error = 0) {
  return {first, count, end, kind, error, subtree_error};
}

// Compares the whole array in order, where a parent comes before its children and siblings follow
// in token order. The size is asserted first because the loop indexes the tree by the expected
// length. Each field has its own check so that a failure names the field that differs.
void expect_nodes(const SyntaxTree& tree, const std::vector<FlatNode>& expected) {
  ASSERT_EQ(tree.node_count(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("node " + std::to_string(i));
    const FlatNode& got = tree.nodes()[i];
    EXPECT_EQ(got.first_token, expected[i].first_token);
    EXPECT_EQ(got.token_count, expected[i].token_count);
    EXPECT_EQ(got.subtree_end, expected[i].subtree_end);
    EXPECT_EQ(syntax_kind_name(got.kind), syntax_kind_name(expected[i].kind));
    EXPECT_EQ(got.error, expected[i].error);
    EXPECT_EQ(got.subtree_error, expected[i].subtree_error);
  }
}

// The smallest tree: the table holds nothing but Eof, so token 0 is Eof itself. The root therefore
// counts one token while its text range is empty.
TEST(EventBuilder, FileAroundEof) {
  EventBuilder events;
  const Marker file = events.start();
  ASSERT_TRUE(events.token(0));
  ASSERT_TRUE(events.complete(file, SyntaxKind::File));
  auto tree = EventBuilder::finish_parser(std::move(events), table_for(0));
  ASSERT_TRUE(tree.has_value()) << to_string(tree.error());
  expect_nodes(*tree, {node(0, 1, 1, SyntaxKind::File)});
  EXPECT_TRUE(tree->verify());
  EXPECT_EQ(tree->text_range(NodeId{0}), (source::TextRange{0, 0}));
}

// Every lexed token goes into the root, blanks, comment and Eof included, since a token left out
// would make finishing fail. The root's range must then span the source from its first byte to its
// last.
TEST(EventBuilder, FlatTreeOverLexedTextIsLossless) {
  const source::Source source = testing::make_source("%0 = \"t.op\"() : () -> i32 // c\n");
  lexer::Lexed lexed = lexer::lex(source);
  testing::expect_lossless(source, lexed);
  EventBuilder events;
  const Marker file = events.start();
  for (std::uint32_t i = 0; i < lexed.tokens.size(); ++i) {
    ASSERT_TRUE(events.token(i));
  }
  ASSERT_TRUE(events.complete(file, SyntaxKind::File));
  // The table is moved into the tree only here, after the loop above has finished reading its
  // size.
  auto tree = EventBuilder::finish_parser(std::move(events), std::move(lexed.tokens));
  ASSERT_TRUE(tree.has_value());
  EXPECT_TRUE(tree->verify());
  EXPECT_EQ(tree->text_range(NodeId{0}), (source::TextRange{0, source.length()}));
}

// A parent opened after its child was completed still comes before it in the tree. Operation's
// start is recorded after token 0, yet its node begins at token 0, because it takes in the
// finished Operand. It then gains token 1 directly, which gives a count of 2, and Eof goes to
// File.
TEST(EventBuilder, PrecedeEnclosesTheCompletedNode) {
  EventBuilder events;
  const Marker file = events.start();
  const Marker operand = events.start();
  ASSERT_TRUE(events.token(0));
  auto completed = events.complete(operand, SyntaxKind::Operand);
  ASSERT_TRUE(completed);
  auto outer = events.precede(*completed);
  ASSERT_TRUE(outer);
  EXPECT_EQ(*outer, 4u);  // start, start, token, finish
  ASSERT_TRUE(events.token(1));
  ASSERT_TRUE(events.complete(*outer, SyntaxKind::Operation));
  ASSERT_TRUE(events.token(2));
  ASSERT_TRUE(events.complete(file, SyntaxKind::File));
  auto tree = EventBuilder::finish_parser(std::move(events), table_for(2));
  ASSERT_TRUE(tree.has_value()) << to_string(tree.error());
  expect_nodes(*tree, {node(0, 3, 3, SyntaxKind::File), node(0, 2, 3, SyntaxKind::Operation),
                       node(0, 1, 3, SyntaxKind::Operand)});
  EXPECT_TRUE(tree->verify());
}

// A preceding marker can itself be completed and preceded. The starts are recorded from the inside
// out, Operand, Operation, File, and the nodes come out in the opposite order. The root is thus
// the marker opened last, and there is no enclosing start before it.
TEST(EventBuilder, PrecedeTwiceNestsOutward) {
  EventBuilder events;
  const Marker inner = events.start();
  ASSERT_TRUE(events.token(0));
  auto a = events.complete(inner, SyntaxKind::Operand);
  ASSERT_TRUE(a);
  auto middle = events.precede(*a);
  ASSERT_TRUE(middle);
  auto b = events.complete(*middle, SyntaxKind::Operation);
  ASSERT_TRUE(b);
  auto top = events.precede(*b);
  ASSERT_TRUE(top);
  ASSERT_TRUE(events.token(1));
  ASSERT_TRUE(events.complete(*top, SyntaxKind::File));
  auto tree = EventBuilder::finish_parser(std::move(events), table_for(1));
  ASSERT_TRUE(tree.has_value()) << to_string(tree.error());
  expect_nodes(*tree, {node(0, 2, 3, SyntaxKind::File), node(0, 1, 3, SyntaxKind::Operation),
                       node(0, 1, 3, SyntaxKind::Operand)});
}

// A start that is not completed needs no cleanup: it yields no node, and the tokens recorded after
// it go to the enclosing File.
TEST(EventBuilder, AbandonedMarkerLeavesNoNode) {
  EventBuilder events;
  const Marker file = events.start();
  static_cast<void>(events.start());  // abandoned
  ASSERT_TRUE(events.token(0));
  ASSERT_TRUE(events.token(1));
  ASSERT_TRUE(events.complete(file, SyntaxKind::File));
  auto tree = EventBuilder::finish_parser(std::move(events), table_for(1));
  ASSERT_TRUE(tree.has_value());
  expect_nodes(*tree, {node(0, 2, 1, SyntaxKind::File)});
}

// If the marker returned by `precede` is not completed, the child stays in the tree and hangs from
// the nearest node around it. Operand is then a direct child of File, and token 1 belongs to File
// alone.
TEST(EventBuilder, PrecededNodeWhoseParentIsAbandonedStandsAlone) {
  EventBuilder events;
  const Marker file = events.start();
  const Marker inner = events.start();
  ASSERT_TRUE(events.token(0));
  auto a = events.complete(inner, SyntaxKind::Operand);
  ASSERT_TRUE(a);
  ASSERT_TRUE(events.precede(*a));  // never completed
  ASSERT_TRUE(events.token(1));
  ASSERT_TRUE(events.complete(file, SyntaxKind::File));
  auto tree = EventBuilder::finish_parser(std::move(events), table_for(1));
  ASSERT_TRUE(tree.has_value()) << to_string(tree.error());
  expect_nodes(*tree, {node(0, 2, 2, SyntaxKind::File), node(0, 1, 2, SyntaxKind::Operand)});
}

// `error` marks only the node completed with an error, while `subtree_error` marks that node and
// its ancestors. File and the first Operation get 0 and 1, and Error gets 1 and 1. The second
// Operation, a later sibling completed with `false`, keeps both at 0.
TEST(EventBuilder, ErrorFlagsPropagateToAncestors) {
  EventBuilder events;
  const Marker file = events.start();
  const Marker operation = events.start();
  const Marker bad = events.start();
  ASSERT_TRUE(events.token(0));
  ASSERT_TRUE(events.complete_with_error(bad, SyntaxKind::Error, true));
  ASSERT_TRUE(events.complete(operation, SyntaxKind::Operation));
  const Marker clean = events.start();
  ASSERT_TRUE(events.token(1));
  ASSERT_TRUE(events.complete_with_error(clean, SyntaxKind::Operation, false));
  ASSERT_TRUE(events.complete(file, SyntaxKind::File));
  auto tree = EventBuilder::finish_parser(std::move(events), table_for(1));
  ASSERT_TRUE(tree.has_value());
  expect_nodes(*tree, {node(0, 2, 4, SyntaxKind::File, 0, 1),
                       node(0, 1, 3, SyntaxKind::Operation, 0, 1),
                       node(0, 1, 3, SyntaxKind::Error, 1, 1),
                       node(1, 1, 4, SyntaxKind::Operation, 0, 0)});
  EXPECT_TRUE(tree->verify());
}

TEST(EventBuilder, InvalidMarkers) {
  EventBuilder events;
  const Marker open = events.start();
  ASSERT_TRUE(events.token(0));
  // Markers are plain event indices, so a number can point at something that is not a start. Event
  // 0 is the open start and event 1 the token.
  const Marker token_event = 1;
  const Marker done = events.start();
  ASSERT_TRUE(events.complete(done, SyntaxKind::Operand));
  const Marker preceded = events.start();
  ASSERT_TRUE(events.complete(preceded, SyntaxKind::Operand));
  ASSERT_TRUE(events.precede(preceded));
  // Seven events are recorded by now, the last being the start that `precede` added, so this is
  // index 7, one past the end.
  const Marker past_end = events.size();

  struct Case {
    std::string name;
    std::expected<Marker, CompactError> result;
  };
  // The calls run in the order written, all on the same builder. `open` has to stay uncompleted
  // for its case, and `done` and `preceded` fail because they were already completed or given a
  // parent in the setup above.
  const Case cases[] = {
      {"complete past the end", events.complete(past_end, SyntaxKind::File)},
      {"complete a token event", events.complete(token_event, SyntaxKind::File)},
      {"complete twice", events.complete(done, SyntaxKind::File)},
      {"complete with error twice", events.complete_with_error(done, SyntaxKind::File, true)},
      {"precede past the end", events.precede(past_end)},
      {"precede the last event", events.precede(events.size() - 1)},
      {"precede an open start", events.precede(open)},
      {"precede a token event", events.precede(token_event)},
      {"precede twice", events.precede(preceded)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result.has_value());
    EXPECT_EQ(c.result.error(), CompactError::InvalidMarker);
  }
}

// Limits that are checked while recording. The largest token index accepted is 2^30 - 1. No token
// table of that size is needed, because indices are compared with a table only on finishing, which
// does not happen here.
TEST(EventBuilder, RepresentationLimits) {
  EventBuilder events;
  EXPECT_TRUE(events.token((1u << 30) - 1));
  auto too_big = events.token(1u << 30);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), CompactError::RepresentationLimit);

  const Marker bad_kind = events.start();
  // The cast makes a kind value equal to the number of kinds, which must be refused even though
  // the marker itself is valid.
  auto kind = events.complete(bad_kind, static_cast<SyntaxKind>(SYNTAX_KIND_COUNT));
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error(), CompactError::RepresentationLimit);
}

TEST(EventBuilder, ForwardParentDistanceLimit) {
  EventBuilder events;
  const Marker far = events.start();
  ASSERT_TRUE(events.complete(far, SyntaxKind::Operand));
  // precede() would store a distance of events.size() - far.
  while (events.size() < (1u << 23)) {
    // Repeating token 0 is enough to lengthen the stream, since the order of tokens is not checked
    // until finishing.
    ASSERT_TRUE(events.token(0));
  }
  // `far` is event 0, so the distance equals the stream's size, 2^23, which is one more than fits.
  auto result = events.precede(far);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), CompactError::RepresentationLimit);
  // Dropping one event brings the distance down to 2^23 - 1, the largest that fits. The start and
  // finish of `far` are events 0 and 1, so they survive the cut, and the refused call has not used
  // up the marker.
  events.truncate((1u << 23) - 1);
  EXPECT_TRUE(events.precede(far));
}

// Faults that the recording calls accept and that only show when the stream is finished against a
// token table.
TEST(EventBuilder, FinishParserReportsStreamFaults) {
  struct Case {
    std::string name;
    std::function<void(EventBuilder&)> record;
    // The n given to `table_for`, not the length of the table: Eof is added, so the valid indices
    // are 0 to n.
    std::uint32_t tokens;
    CompactError error;
  };
  const std::vector<Case> cases = {
      {"nothing recorded", [](EventBuilder&) {}, 0, CompactError::EmptyEventStream},
      {"only an abandoned marker", [](EventBuilder& e) { e.start(); }, 0,
       CompactError::EmptyEventStream},
      {"two roots",
       [](EventBuilder& e) {
         // Both tokens of the table are used once and in order, which leaves the second root as
         // the only fault.
         const Marker a = e.start();
         ASSERT_TRUE(e.token(0));
         ASSERT_TRUE(e.complete(a, SyntaxKind::File));
         const Marker b = e.start();
         ASSERT_TRUE(e.token(1));
         ASSERT_TRUE(e.complete(b, SyntaxKind::File));
       },
       1, CompactError::MultipleRoots},
      {"token before any node", [](EventBuilder& e) { ASSERT_TRUE(e.token(0)); }, 0,
       CompactError::TokenOutsideNode},
      {"token out of order",
       [](EventBuilder& e) {
         const Marker a = e.start();
         ASSERT_TRUE(e.token(1));
         ASSERT_TRUE(e.complete(a, SyntaxKind::File));
       },
       1, CompactError::InvalidTokenIndex},
      {"token past the array",
       [](EventBuilder& e) {
         const Marker a = e.start();
         ASSERT_TRUE(e.token(0));
         ASSERT_TRUE(e.token(1));
         ASSERT_TRUE(e.complete(a, SyntaxKind::File));
       },
       0, CompactError::InvalidTokenIndex},
      {"token out of order after tokens in order",
       [](EventBuilder& e) {
         // Index 2 exists in the table, but after token 0 the next must be 1.
         const Marker a = e.start();
         ASSERT_TRUE(e.token(0));
         ASSERT_TRUE(e.token(2));
         ASSERT_TRUE(e.complete(a, SyntaxKind::File));
       },
       3, CompactError::InvalidTokenIndex},
      {"token out of order in a node of tokens only",
       [](EventBuilder& e) {
         // The same kind of gap, 0 then 3, inside a nested node that holds nothing but tokens,
         // with both indices within the table.
         const Marker a = e.start();
         const Marker b = e.start();
         ASSERT_TRUE(e.token(0));
         ASSERT_TRUE(e.token(3));
         ASSERT_TRUE(e.complete(b, SyntaxKind::Operand));
         ASSERT_TRUE(e.complete(a, SyntaxKind::File));
       },
       4, CompactError::InvalidTokenIndex},
      {"token after the root",
       [](EventBuilder& e) {
         // Token 1 exists and is next in order, but completing the root has left no node open to
         // take it.
         const Marker a = e.start();
         ASSERT_TRUE(e.token(0));
         ASSERT_TRUE(e.complete(a, SyntaxKind::File));
         ASSERT_TRUE(e.token(1));
       },
       2, CompactError::TokenOutsideNode},
      {"token referenced twice",
       [](EventBuilder& e) {
         const Marker a = e.start();
         ASSERT_TRUE(e.token(0));
         ASSERT_TRUE(e.token(0));
         ASSERT_TRUE(e.complete(a, SyntaxKind::File));
       },
       1, CompactError::InvalidTokenIndex},
      {"token never referenced",
       [](EventBuilder& e) {
         // The table also holds Eof at index 1. The root closes without it, so the tree would not
         // cover the whole table.
         const Marker a = e.start();
         ASSERT_TRUE(e.token(0));
         ASSERT_TRUE(e.complete(a, SyntaxKind::File));
       },
       1, CompactError::IncompleteRoot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventBuilder events;
    // Each case records into a fresh builder. A failed assertion in the lambda returns from the
    // lambda only, so finishing still runs.
    c.record(events);
    auto tree = EventBuilder::finish_parser(std::move(events), table_for(c.tokens));
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(to_string(tree.error()), to_string(c.error));
  }
}

// The runs of token words in sequence, read without building a tree, so
// that indices near the limit of a word need no token array of that size.
TEST(EventWords, TokenRuns) {
  using events::FINISH;
  using events::TOKEN;
  // Kept in 64 bits like the counter, which ends one past the last index. The 32-bit copy below is
  // for building words, where the index is combined with the token tag.
  constexpr std::uint64_t LAST = events::TOKEN_INDEX_LIMIT - 1;
  const auto last = static_cast<std::uint32_t>(LAST);
  struct Case {
    std::string name;
    std::vector<std::uint32_t> words;  // an open start follows them
    // The index that the next token word must hold; it goes up by one for each word taken. In the
    // first case the counter starts at 5, words 5 and 6 are taken, and 8 is refused because 7 is
    // due, so two words are taken and the counter ends at 7.
    std::uint64_t counter;
    std::size_t taken;
    std::uint64_t counter_after;
    // Past index 2^30 - 1 the single comparison would take a finish word; a
    // token array of fewer tokens never gets there, so only the checked
    // form meets the case.
    bool checked_only = false;
  };
  const std::vector<Case> cases = {
      {"a run stops at a token out of sequence", {TOKEN | 5, TOKEN | 6, TOKEN | 8}, 5, 2, 7},
      {"a token out of sequence first", {TOKEN | 4, TOKEN | 5}, 5, 0, 5},
      {"a run stops at a finish", {TOKEN | 0, FINISH}, 0, 1, 1},
      {"a run stops at a start", {TOKEN | 0, events::COMPLETED_START | 2}, 0, 1, 1},
      {"no token at all", {FINISH | 1}, 3, 0, 3},
      {"up to the last index a word holds", {TOKEN | (last - 1), TOKEN | last}, LAST - 1, 2,
       LAST + 1},
      {"a finish after the last index stays a finish", {TOKEN | last, FINISH, FINISH | 1}, LAST,
       1, LAST + 1, true},
  };
  using Consume = void (*)(const std::uint32_t*&, std::uint64_t&);
  // Both forms share one signature and must give the same results on the cases they both run.
  const std::pair<const char*, Consume> forms[] = {
      {"one comparison", events::consume_token_run},
      {"checked", events::consume_token_run_checked}};
  for (const auto& [form_name, consume] : forms) {
    for (const Case& c : cases) {
      if (c.checked_only && consume == events::consume_token_run) {
        continue;
      }
      SCOPED_TRACE(std::string(form_name) + ": " + c.name);
      std::vector<std::uint32_t> words = c.words;
      // The functions get no end pointer, so a word that is not a token has to stop them inside
      // the array. The case that runs up to the last index consists of token words only and relies
      // on this one.
      words.push_back(events::OPEN_START);
      // Taken after the append, which may move the vector's storage. The call advances the pointer
      // through its reference, so its distance from the start is the number of words taken.
      const std::uint32_t* word = words.data();
      std::uint64_t counter = c.counter;
      consume(word, counter);
      EXPECT_EQ(static_cast<std::size_t>(word - words.data()), c.taken);
      EXPECT_EQ(counter, c.counter_after);
    }
  }
}

}  // namespace
}  // namespace kavrel::representation
