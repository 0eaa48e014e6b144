#pragma once
// Shared pieces of the attribute, type and affine grammar tests: an input
// is written inside a small file (an alias definition or a generic
// operation), parsed through the file grammar, and judged by the node kinds
// of its first top-level node and the diagnostics that reach into it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parse_test_support.hpp"
#include "parser/grammar/parser.hpp"
#include "representation/event_builder.hpp"
#include "support/syntax_dump.hpp"

namespace kavrel::parser::testing {

// How a case's text is placed in a file.
enum class Wrap : std::uint8_t {
  Attribute,  // `#a = TEXT`
  Type,       // `!t = TEXT`
  Operation,  // `"t.op"() TEXT : () -> ()`
};

inline std::string wrapped(Wrap wrap, std::string_view text) {
  switch (wrap) {
    case Wrap::Attribute:
      return "#a = " + std::string(text);
    case Wrap::Type:
      return "!t = " + std::string(text);
    case Wrap::Operation:
      return "\"t.op\"() " + std::string(text) + " : () -> ()";
  }
  return std::string(text);
}

// The diagnostics that start inside the first top-level node or at the
// token right after it. Further leftovers are the file loop's business; a
// leftover token right after the node is reported both by the value that
// stopped before it and by the file loop.
inline std::vector<ParseDiagnostic> diagnostics_within_first_node(const Parsed& parsed) {
  std::vector<ParseDiagnostic> within;
  const auto range = parsed.tree().text_range(NodeId{1});
  const std::uint32_t end = range ? range->end : 0;
  for (const auto& diagnostic : parsed.syntax.diagnostics) {
    if (diagnostic.range.start <= end) {
      within.push_back(diagnostic);
    }
  }
  return within;
}

struct GrammarCase {
  std::string_view name = {};
  Wrap wrap = Wrap::Attribute;
  std::string_view text = {};
  // Kind trees of the children of the alias definition or operation.
  std::string_view tree = {};
  // Kind and token text of each diagnostic (see diagnostics_by_text).
  std::string_view diagnostics = {};
  GrammarLimits limits = {};
};

inline void check_grammar_case(const GrammarCase& c) {
  SCOPED_TRACE(c.name);
  const std::string input = wrapped(c.wrap, c.text);
  SCOPED_TRACE(input);
  const Parsed parsed = parse(input, c.limits);
  expect_sound(parsed);
  ASSERT_GT(parsed.tree().node_count(), 1u);
  EXPECT_EQ(kavrel::testing::children_kind_trees(parsed.tree(), 1), c.tree);
  EXPECT_EQ(
      kavrel::testing::diagnostics_by_text(diagnostics_within_first_node(parsed), parsed.source),
      c.diagnostics);
}

}  // namespace kavrel::parser::testing

namespace kavrel::parser::testing {

// A grammar method run on its own: the tokens it left are put raw into the
// File node, so that the tree is whole and can be verified.
struct DirectRun {
  source::Source source;
  std::shared_ptr<const SyntaxTree> tree;
  std::vector<ParseDiagnostic> diagnostics;
  bool clean = false;
  // The text the method consumed.
  std::string consumed;
};

template <typename Method>
DirectRun run_direct(std::string_view text, Method method, GrammarLimits limits = {}) {
  auto source = source::Source::create(text);
  EXPECT_TRUE(source.has_value());
  lexer::Lexed lexed = lexer::lex(*source);
  grammar::Parser parser(lexed.tokens, source->text(), empty_registry(), limits);
  const grammar::Marker root = parser.start();
  const auto result = method(parser);
  EXPECT_TRUE(result.has_value());
  const auto stop = parser.token_range(parser.position()).start;
  while (!parser.at(lexer::TokenKind::Eof)) {
    EXPECT_TRUE(parser.bump().has_value());
  }
  EXPECT_TRUE(parser.bump().has_value());
  EXPECT_TRUE(parser.complete(root, SyntaxKind::File).has_value());
  DirectRun run{.source = *source,
                .tree = nullptr,
                .diagnostics = parser.take_diagnostics(),
                .clean = result.has_value() && *result,
                .consumed = std::string(source->text().substr(0, stop))};
  auto tree =
      representation::EventBuilder::finish_parser(parser.take_events(), std::move(lexed.tokens));
  EXPECT_TRUE(tree.has_value());
  if (tree) {
    run.tree = std::make_shared<const SyntaxTree>(*std::move(tree));
  }
  return run;
}

struct DirectCase {
  std::string_view name = {};
  std::string_view text = {};
  // Kind trees of the nodes the method made.
  std::string_view tree = {};
  std::string_view diagnostics = {};
  bool clean = true;
  std::string_view consumed = {};
  GrammarLimits limits = {};
};

template <typename Method>
void check_direct_case(const DirectCase& c, Method method) {
  SCOPED_TRACE(c.name);
  SCOPED_TRACE(c.text);
  const DirectRun run = run_direct(c.text, method, c.limits);
  ASSERT_NE(run.tree, nullptr);
  EXPECT_TRUE(run.tree->verify().has_value());
  std::string joined;
  for (const auto& token : run.tree->tokens()) {
    joined += run.source.slice({token.start, token.end});
  }
  EXPECT_EQ(joined, c.text);
  EXPECT_EQ(kavrel::testing::children_kind_trees(*run.tree, 0), c.tree);
  EXPECT_EQ(kavrel::testing::diagnostics_by_text(run.diagnostics, run.source), c.diagnostics);
  EXPECT_EQ(run.clean, c.clean);
  EXPECT_EQ(run.consumed, c.consumed);
}

}  // namespace kavrel::parser::testing
