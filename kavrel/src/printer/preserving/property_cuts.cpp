#include "printer/preserving/property_cuts.hpp"

#include <algorithm>

#include "printer/preserving/dictionary_cuts.hpp"
#include "printer/preserving/function_head_cuts.hpp"
#include "printer/preserving/source_ranges.hpp"
#include "printer/preserving/syntax_lookup.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;
using representation::NodeId;
using representation::SyntaxKind;
using representation::SyntaxTree;
using source::TextRange;

std::optional<TextRange> child_range(const SyntaxTree& tree, NodeId node, SyntaxKind kind) {
  for (const NodeId child : tree.children(node)) {
    if (tree.node(child).kind == kind) {
      return tree.text_range(child);
    }
  }
  return std::nullopt;
}

// The `)` that closes the operands of a generic form: its first own `)`,
// the operands being nodes of their own.
std::optional<TextRange> operands_end(const SyntaxTree& tree, NodeId node) {
  const representation::FlatNode& flat = tree.node(node);
  const lexer::TokenSpan tokens = tree.tokens();
  std::uint32_t at = flat.first_token;
  const std::uint32_t end = flat.first_token + flat.token_count;
  if (end > tokens.size()) {
    return std::nullopt;
  }
  for (const NodeId child : tree.children(node)) {
    const representation::FlatNode& held = tree.node(child);
    for (; at < held.first_token && at < end; ++at) {
      if (tokens.kind(at) == lexer::TokenKind::RParen) {
        return TextRange{tokens.start(at), tokens.end(at)};
      }
    }
    at = std::max(at, held.first_token + held.token_count);
  }
  for (; at < end; ++at) {
    if (tokens.kind(at) == lexer::TokenKind::RParen) {
      return TextRange{tokens.start(at), tokens.end(at)};
    }
  }
  return std::nullopt;
}

// The cut that rewrites a generic form's property dictionary; none when
// the text stays true (it writes none and the operation holds none).
std::optional<std::optional<PreservingReplacement>> property_dictionary_cut(
    const semantic::Document& document, const semantic::OperationId& operation,
    const semantic::Operation& record, NodeId node, TextRange range) {
  const SyntaxTree& tree = *document.syntax_tree;
  if (record.successor_operands) {
    return std::nullopt;
  }
  if (const auto written = child_range(tree, node, SyntaxKind::PropertyDict)) {
    const std::uint32_t start = trim_trailing_trivia(document, range.start, written->start).second;
    return PreservingReplacement{
        Kind::PropertyDictionary, start, written->end, operation, 0, false};
  }
  if (record.properties.length == 0 && !semantic::writes_empty_properties(record)) {
    return std::optional<PreservingReplacement>();
  }
  const auto after = child_range(tree, node, SyntaxKind::SuccessorList);
  const auto anchor = after ? std::optional<TextRange>(TextRange{after->end - 1, after->end})
                            : operands_end(tree, node);
  if (!anchor || anchor->start < range.start || anchor->end > range.end) {
    return std::nullopt;
  }
  return PreservingReplacement{Kind::PropertyDictionary, anchor->start, anchor->end, operation,
                               INSERTS_PROPERTIES,       false};
}

}  // namespace

std::optional<std::vector<PreservingReplacement>> property_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::StringIndex> properties,
    std::span<const semantic::EditedAttribute> attributes) {
  const semantic::Operation* record = document.operation(operation);
  const auto node = record == nullptr || document.syntax_tree == nullptr
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, range);
  if (!node) {
    return std::nullopt;
  }
  if (document.syntax_tree->node(*node).kind != SyntaxKind::Operation) {
    return function_head_cuts(document, operation, range, properties, attributes);
  }
  std::vector<PreservingReplacement> cuts;
  if (!properties.empty()) {
    const auto cut = property_dictionary_cut(document, operation, *record, *node, range);
    if (!cut) {
      return std::nullopt;
    }
    if (*cut) {
      cuts.push_back(**cut);
    }
  }
  if (!attributes.empty()) {
    const auto rewritten = dictionary_cuts(document, operation, range, attributes);
    if (!rewritten) {
      return std::nullopt;
    }
    // A new attribute dictionary may go right after the property
    // dictionary, or after the token a new one goes after: one cut would
    // hide the other.
    for (const PreservingReplacement& cut : *rewritten) {
      if (!cuts.empty() && cut.start < cuts.front().end && cuts.front().start < cut.end) {
        return std::nullopt;
      }
    }
    cuts.insert(cuts.end(), rewritten->begin(), rewritten->end());
  }
  return cuts;
}

}  // namespace kavrel::printer
