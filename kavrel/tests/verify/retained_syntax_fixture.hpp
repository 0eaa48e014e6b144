#pragma once
// Gives a builder-made document the retained syntax that lowering would
// give it: parses a text with the empty registry and keeps its source and
// tree, the ranges of its payload nodes and, under hybrid retention, one
// map entry per operation slot pairing slot i with the i-th operation node
// of the tree in preorder (which is how lowering numbers operations). The
// document's operations are expected to be built in that same order.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "parser/parsed_file.hpp"
#include "semantic/document.hpp"

namespace kavrel::testing {

inline bool is_payload_node(representation::SyntaxKind kind) {
  using representation::SyntaxKind;
  return kind == SyntaxKind::DenseElementsAttribute ||
         kind == SyntaxKind::SparseElementsAttribute ||
         kind == SyntaxKind::DenseResourceElementsAttribute || kind == SyntaxKind::WideNumber ||
         kind == SyntaxKind::OpaqueAttribute || kind == SyntaxKind::OpaqueType;
}

inline bool is_operation_node(representation::SyntaxKind kind) {
  using representation::SyntaxKind;
  return kind == SyntaxKind::Operation || kind == SyntaxKind::DialectOperation ||
         kind == SyntaxKind::UnparsedCustomOperation;
}

inline parser::ParsedFile parse_text(std::string_view text) {
  auto parsed = parser::ParsedFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!parsed) {
    throw std::runtime_error("the fixture text did not parse");
  }
  return std::move(*parsed);
}

// The ranges of the tree's operation nodes, in preorder.
inline std::vector<source::TextRange> operation_node_ranges(
    const representation::SyntaxTree& tree) {
  std::vector<source::TextRange> ranges;
  for (std::uint32_t i = 0; i < tree.node_count(); ++i) {
    if (is_operation_node(tree.nodes()[i].kind)) {
      if (const auto range = tree.text_range(representation::NodeId(i))) {
        ranges.push_back(*range);
      }
    }
  }
  return ranges;
}

// Keeps `text`'s syntax in `document` under `mode` (syntax or hybrid) and
// returns the parsed file.
inline parser::ParsedFile retain_syntax(semantic::Document& document, std::string_view text,
                                        semantic::RetentionMode mode) {
  parser::ParsedFile parsed = parse_text(text);
  const representation::SyntaxTree& tree = *parsed.syntax.tree;
  auto payloads = std::make_shared<std::vector<source::TextRange>>();
  for (std::uint32_t i = 0; i < tree.node_count(); ++i) {
    if (is_payload_node(tree.nodes()[i].kind)) {
      if (const auto range = tree.text_range(representation::NodeId(i))) {
        payloads->push_back(*range);
      }
    }
  }
  auto map = std::make_shared<std::vector<semantic::OperationSyntax>>();
  if (mode == semantic::RetentionMode::Hybrid) {
    const std::vector<source::TextRange> ranges = operation_node_ranges(tree);
    if (ranges.size() != document.operations.size()) {
      throw std::runtime_error("the fixture text and the document differ in operations");
    }
    for (std::uint32_t slot = 0; slot < ranges.size(); ++slot) {
      map->push_back({{document.identity_value, semantic::OperationIndex(slot),
                       document.operation_generations[slot]},
                      ranges[slot]});
    }
  }
  document.retention = mode;
  document.retained_source = parsed.source;
  document.syntax_tree = parsed.syntax.tree;
  document.payload_ranges = std::move(payloads);
  document.operation_syntax = std::move(map);
  return parsed;
}

}  // namespace kavrel::testing
