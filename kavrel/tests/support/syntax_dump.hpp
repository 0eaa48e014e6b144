#pragma once
// Compact dumps of syntax trees for grammar tests: the node kinds of a
// subtree in preorder, and the parse diagnostics by kind and token text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parse_diagnostic.hpp"
#include "representation/syntax_kind.hpp"
#include "representation/syntax_tree.hpp"
#include "source/source.hpp"

namespace kavrel::testing {

using representation::NodeId;

// "ArrayAttribute!(IntegerAttribute Error!)": the node's kind, `!` when its
// own error flag is set, then its children in parentheses. Recursive: meant
// for small trees only.
inline void append_kind_tree(const representation::SyntaxTree& tree, std::uint32_t node,
                             std::string& out) {
  const auto& flat = tree.node(NodeId{node});
  out += representation::syntax_kind_name(flat.kind);
  if (flat.error != 0) {
    out += '!';
  }
  std::uint32_t child = node + 1;
  if (child >= flat.subtree_end) {
    return;
  }
  out += '(';
  for (bool first = true; child < flat.subtree_end; child = tree.node(NodeId{child}).subtree_end) {
    if (!first) {
      out += ' ';
    }
    first = false;
    append_kind_tree(tree, child, out);
  }
  out += ')';
}

inline std::string kind_tree(const representation::SyntaxTree& tree, std::uint32_t node) {
  std::string out;
  append_kind_tree(tree, node, out);
  return out;
}

// The kind trees of the children of `node`, separated by blanks.
inline std::string children_kind_trees(const representation::SyntaxTree& tree, std::uint32_t node) {
  std::string out;
  const auto end = tree.node(NodeId{node}).subtree_end;
  for (std::uint32_t child = node + 1; child < end; child = tree.node(NodeId{child}).subtree_end) {
    if (!out.empty()) {
      out += ' ';
    }
    append_kind_tree(tree, child, out);
  }
  return out;
}

// "Syntax')' DepthLimit'['": each diagnostic's kind and the text of its range.
inline std::string diagnostics_by_text(const std::vector<parser::ParseDiagnostic>& diagnostics,
                                       const source::Source& source) {
  std::string out;
  for (const auto& diagnostic : diagnostics) {
    if (!out.empty()) {
      out += ' ';
    }
    out += parser::debug_text(diagnostic.kind);
    out += '\'';
    out += source.slice(diagnostic.range);
    out += '\'';
  }
  return out;
}

// The text of every node of `kind` in preorder, for checking which tokens a
// node received.
inline std::vector<std::string> texts_of_kind(const representation::SyntaxTree& tree,
                                              const source::Source& source,
                                              representation::SyntaxKind kind) {
  std::vector<std::string> texts;
  for (std::uint32_t id = 0; id < tree.node_count(); ++id) {
    if (tree.node(NodeId{id}).kind != kind) {
      continue;
    }
    const auto range = tree.text_range(NodeId{id});
    texts.emplace_back(range ? source.slice(*range) : std::string_view{});
  }
  return texts;
}

}  // namespace kavrel::testing
