#pragma once
// Helpers of the parser tests: parse a text, check that the tree is lossless
// and verifies, and describe its structure compactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/parse_diagnostic.hpp"
#include "parser/syntax/parsed_syntax.hpp"
#include "representation/syntax_tree.hpp"
#include "source/source.hpp"

namespace kavrel::parser::testing {

using representation::NodeId;
using representation::SyntaxKind;
using representation::SyntaxTree;

struct Parsed {
  source::Source source;
  syntax::ParsedSyntax syntax;
  const SyntaxTree& tree() const { return *syntax.tree; }
};

inline const dialect::DialectRegistry& empty_registry() {
  static const dialect::DialectRegistry registry;
  return registry;
}

// Lexes and parses `text`; a fatal error fails the calling test.
inline Parsed parse(std::string_view text, GrammarLimits limits = {},
                    const dialect::DialectRegistry& registry = empty_registry()) {
  auto source = source::Source::create(text);
  EXPECT_TRUE(source.has_value());
  auto syntax = grammar::parse_owned_operations_with_registry(lexer::lex(*source), source->text(),
                                                              registry, limits);
  EXPECT_TRUE(syntax.has_value()) << (syntax ? "" : representation::to_string(syntax.error()));
  if (!syntax) return Parsed{*std::move(source), {}};
  return Parsed{*std::move(source), *std::move(syntax)};
}

// The token texts concatenated, which must give back the input.
inline std::string token_text(const Parsed& parsed) {
  std::string text;
  for (const auto& token : parsed.tree().tokens()) {
    text += parsed.source.slice({token.start, token.end});
  }
  return text;
}

// Losslessness and tree invariants, checked for every parsed case.
inline void expect_sound(const Parsed& parsed) {
  ASSERT_TRUE(parsed.syntax.tree != nullptr);
  EXPECT_EQ(token_text(parsed), parsed.source.text());
  const auto verified = parsed.tree().verify();
  EXPECT_TRUE(verified.has_value())
      << (verified ? "" : representation::to_string(verified.error()));
}

// Kinds whose inside belongs to the attribute and type grammar; the outline
// names them without their children.
inline bool opaque_kind(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::File:
    case SyntaxKind::AliasDefinition:
    case SyntaxKind::FileMetadata:
    case SyntaxKind::Operation:
    case SyntaxKind::UnparsedCustomOperation:
    case SyntaxKind::Result:
    case SyntaxKind::ResultGroup:
    case SyntaxKind::ResultNumber:
    case SyntaxKind::Operand:
    case SyntaxKind::OperandUse:
    case SyntaxKind::SuccessorList:
    case SyntaxKind::Successor:
    case SyntaxKind::SuccessorArguments:
    case SyntaxKind::Region:
    case SyntaxKind::Block:
    case SyntaxKind::BlockLabel:
    case SyntaxKind::BlockArgumentList:
    case SyntaxKind::BlockArgument:
    case SyntaxKind::Error:
      return false;
    default:
      return true;
  }
}

inline void append_outline(const SyntaxTree& tree, std::uint32_t node, std::string& out) {
  const auto& flat = tree.node(NodeId{node});
  out += representation::syntax_kind_name(flat.kind);
  if (flat.error) out += '!';
  if (opaque_kind(flat.kind)) return;
  std::uint32_t child = node + 1;
  if (child >= flat.subtree_end) return;
  out += '(';
  bool first = true;
  while (child < flat.subtree_end) {
    if (!first) out += ' ';
    first = false;
    append_outline(tree, child, out);
    child = tree.node(NodeId{child}).subtree_end;
  }
  out += ')';
}

// "File(Operation(Operand(OperandUse) AttributeDict))": node kinds with
// their children, `!` marking a node's own error flag. The File node is left
// out; the top-level nodes are separated by spaces.
inline std::string outline(const Parsed& parsed) {
  const auto& tree = parsed.tree();
  if (tree.node_count() == 0) return "<no tree>";
  std::string out;
  std::uint32_t child = 1;
  while (child < tree.node_count()) {
    if (!out.empty()) out += ' ';
    append_outline(tree, child, out);
    child = tree.node(NodeId{child}).subtree_end;
  }
  return out;
}

// "Syntax@12 DepthLimit@40": each diagnostic's Debug text and start offset.
inline std::string diagnostic_summary(const Parsed& parsed) {
  std::string out;
  for (const auto& d : parsed.syntax.diagnostics) {
    if (!out.empty()) out += ' ';
    out += debug_text(d.kind);
    out += '@';
    out += std::to_string(d.range.start);
  }
  return out;
}

inline std::size_t count_kind(const Parsed& parsed, SyntaxKind kind) {
  const auto nodes = parsed.tree().nodes();
  return static_cast<std::size_t>(
      std::ranges::count_if(nodes, [&](const auto& n) { return n.kind == kind; }));
}

// A parser over `text` whose events can be closed into a File tree.
struct ParserFixture {
  source::Source source;
  lexer::Lexed lexed;
  grammar::Parser parser;
  representation::Marker file;

  explicit ParserFixture(std::string_view text)
      : source(*source::Source::create(text)),
        lexed(lexer::lex(source)),
        parser(lexed.tokens, source.text(), empty_registry(), {}),
        file(parser.start()) {}

  // Bumps the rest, closes the File node and builds the tree.
  representation::SyntaxTree finish() {
    while (!parser.at(lexer::TokenKind::Eof)) {
      EXPECT_TRUE(parser.bump().has_value());
    }
    EXPECT_TRUE(parser.bump().has_value());
    EXPECT_TRUE(parser.complete(file, SyntaxKind::File).has_value());
    auto tree = representation::EventBuilder::finish_parser(parser.take_events(), lexed.tokens);
    EXPECT_TRUE(tree.has_value());
    EXPECT_TRUE(tree->verify().has_value());
    return std::move(*tree);
  }
};

}  // namespace kavrel::parser::testing
