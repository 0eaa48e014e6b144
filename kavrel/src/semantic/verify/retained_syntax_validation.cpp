#include "semantic/verify/retained_syntax_validation.hpp"

#include <span>
#include <vector>

#include "semantic/verify/node_range_matcher.hpp"

namespace kavrel::semantic {

namespace {

using representation::FlatNode;
using representation::SyntaxKind;
using representation::SyntaxTree;
using source::TextRange;

std::span<const OperationSyntax> map_entries(const Document& document) {
  return document.operation_syntax ? std::span<const OperationSyntax>(*document.operation_syntax)
                                   : std::span<const OperationSyntax>();
}

std::span<const TextRange> payload_entries(const Document& document) {
  return document.payload_ranges ? std::span<const TextRange>(*document.payload_ranges)
                                 : std::span<const TextRange>();
}

bool retention_consistent(const Document& document) {
  const std::size_t map_size = map_entries(document).size();
  if (!document.retained_source) {
    return document.retention == RetentionMode::Semantic && !document.syntax_tree && map_size == 0;
  }
  if (!document.syntax_tree) {
    return false;
  }
  switch (document.retention) {
    case RetentionMode::Syntax:
      return map_size == 0;
    case RetentionMode::Hybrid:
      // Erased slots count: a hybrid document has none, since erasing an
      // operation gives up the retained syntax.
      return map_size == document.operations.size();
    case RetentionMode::Semantic:
      break;
  }
  return false;
}

bool map_order_consistent(std::span<const OperationSyntax> map) {
  for (std::size_t i = 1; i < map.size(); ++i) {
    if (map[i].operation.index <= map[i - 1].operation.index) {
      return false;
    }
  }
  return true;
}

bool map_entry_consistent(const Document& document, const OperationSyntax& entry,
                          std::uint32_t source_length) {
  const OperationId& id = entry.operation;
  const std::size_t slot = id.index.index();
  return id.owner == document.identity_value && slot < document.operations.size() &&
         document.operation_live[slot] == 1 &&
         document.operation_generations[slot] == id.generation && entry.range.end <= source_length;
}

// The tree is sound and lies inside the source. Nodes without tokens have
// no range and are passed over: the parser makes them (an empty block, a
// missing function type), and lowering skips them too.
bool tree_fits_source(const SyntaxTree& tree, std::uint32_t source_length) {
  if (!tree.verify()) {
    return false;
  }
  // Verified token boundaries never decrease, so the last one is the end of
  // every token and of every node's range.
  const auto boundaries = tree.tokens().starts();
  return boundaries.empty() || boundaries.back() <= source_length;
}

// The kinds whose ranges lowering keeps as payload ranges.
constexpr representation::KindSet PAYLOAD_KINDS{SyntaxKind::DenseElementsAttribute,
                                                SyntaxKind::SparseElementsAttribute,
                                                SyntaxKind::DenseResourceElementsAttribute,
                                                SyntaxKind::WideNumber,
                                                SyntaxKind::OpaqueAttribute,
                                                SyntaxKind::OpaqueType};
// The nodes whose ranges the map may hold: generic and registered custom
// forms, and custom forms kept as text (which best-effort lowering stores
// unparsed, map entry included).
constexpr representation::KindSet OPERATION_KINDS{
    SyntaxKind::Operation, SyntaxKind::DialectOperation, SyntaxKind::UnparsedCustomOperation};

// Offers the nodes with tokens of the kinds in `offered` to `payloads` and
// the operation nodes to `operations`, in preorder.
void match_node_ranges(const SyntaxTree& tree, representation::KindSet offered,
                       NodeRangeMatcher& payloads, NodeRangeMatcher& operations) {
  const auto boundaries = tree.tokens().starts();
  for (const FlatNode& node : tree.nodes()) {
    const bool payload = offered.contains(node.kind);
    const bool operation = OPERATION_KINDS.contains(node.kind);
    if (node.token_count == 0 || !(payload || operation)) {
      continue;
    }
    const std::uint32_t start = boundaries[node.first_token];
    const auto end = [&] { return boundaries[node.first_token + node.token_count]; };
    if (payload) {
      payloads.offer(start, end);
    }
    if (operation) {
      operations.offer(start, end);
    }
  }
}

// Every payload range is the range of some node and every map range that
// of an operation node. Lowering takes payload ranges from payload nodes,
// so only those are offered at first; only when that leaves a payload
// range unfound are all nodes offered, since any node's range will do.
bool node_ranges_found(const SyntaxTree& tree, std::span<const TextRange> payloads,
                       std::span<const TextRange> operation_ranges) {
  NodeRangeMatcher payload_matcher;
  NodeRangeMatcher operation_matcher;
  payload_matcher.reset(payloads);
  operation_matcher.reset(operation_ranges);
  if (payload_matcher.empty() && operation_matcher.empty()) {
    return true;
  }
  match_node_ranges(tree, PAYLOAD_KINDS, payload_matcher, operation_matcher);
  if (!operation_matcher.all_found()) {
    return false;
  }
  if (payload_matcher.all_found()) {
    return true;
  }
  representation::KindSet every_kind;
  for (std::size_t kind = 0; kind < representation::SYNTAX_KIND_COUNT; ++kind) {
    every_kind.insert(static_cast<SyntaxKind>(kind));
  }
  payload_matcher.reset(payloads);
  operation_matcher.reset({});
  match_node_ranges(tree, every_kind, payload_matcher, operation_matcher);
  return payload_matcher.all_found();
}

}  // namespace

bool retained_syntax_consistent(const Document& document) {
  if (!retention_consistent(document)) {
    return false;
  }
  const std::span<const OperationSyntax> map = map_entries(document);
  const std::span<const TextRange> payloads = payload_entries(document);
  if (!document.retained_source) {
    return payloads.empty();
  }
  const std::uint32_t source_length = document.retained_source->length();
  const SyntaxTree& tree = *document.syntax_tree;
  if (!tree_fits_source(tree, source_length) || !map_order_consistent(map)) {
    return false;
  }
  for (const TextRange& range : payloads) {
    if (range.end > source_length) {
      return false;
    }
  }
  std::vector<TextRange> operation_ranges;
  operation_ranges.reserve(map.size());
  for (const OperationSyntax& entry : map) {
    if (!map_entry_consistent(document, entry, source_length)) {
      return false;
    }
    operation_ranges.push_back(entry.range);
  }
  return node_ranges_found(tree, payloads, operation_ranges);
}

}  // namespace kavrel::semantic
