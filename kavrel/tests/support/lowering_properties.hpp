#pragma once
// What lowering must never do silently, checked against the parsed text
// by the tests and the lowering fuzz target:
//
// - call a document complete, strictly, when the lexer or the parser
//   reported anything anywhere in the file;
// - drop or change an attribute entry, a property entry or a name that a
//   generic operation writes, without a finding about that operation.
//
// Names and strings are compared as the bytes they decode to.

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parsed_file.hpp"
#include "representation/syntax_kind.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/lowering/lowering_result.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/string_literal.hpp"

namespace kavrel::testing {

// Why a strict lowering result breaks the rule; nothing when it keeps it.
inline std::optional<std::string> strict_completeness_violation(
    const parser::ParsedFile& parsed, const semantic::LoweringResult& strict) {
  const bool reported =
      !parsed.syntax.diagnostics.empty() || !parsed.syntax.lexer_diagnostics.empty();
  if (reported && (strict.document.has_value() || strict.semantically_complete)) {
    return "a file with syntax findings lowered strictly to a complete document";
  }
  return std::nullopt;
}

namespace detail {

inline std::string_view source_slice(const parser::ParsedFile& parsed, source::TextRange range) {
  const std::string_view text = parsed.source.text();
  if (range.start > range.end || range.end > text.size()) {
    return {};
  }
  return text.substr(range.start, range.end - range.start);
}

// The keys written in the dictionaries of kind `kind` among the node's
// direct children, as lowering names them.
inline std::vector<std::string> written_keys(const parser::ParsedFile& parsed,
                                             representation::NodeId node,
                                             representation::SyntaxKind kind) {
  const representation::SyntaxTree& tree = *parsed.syntax.tree;
  std::vector<std::string> keys;
  for (const representation::NodeId dictionary : tree.children(node)) {
    if (tree.node(dictionary).kind != kind) {
      continue;
    }
    for (const representation::NodeId entry : tree.children(dictionary)) {
      const auto range = tree.text_range(entry);
      if (tree.node(entry).kind == representation::SyntaxKind::Attribute && range) {
        keys.push_back(semantic::values::split_dictionary_entry(source_slice(parsed, *range)).key);
      }
    }
  }
  std::ranges::sort(keys);
  return keys;
}

inline std::vector<std::string> stored_names(const semantic::Document& document,
                                             std::span<const semantic::NamedEntry> entries) {
  std::vector<std::string> names;
  for (const semantic::NamedEntry& entry : entries) {
    names.emplace_back(document.string(entry.name).value_or("<missing>"));
  }
  std::ranges::sort(names);
  return names;
}

// The operation name a generic operation writes, decoded.
inline std::string written_name(const parser::ParsedFile& parsed, representation::NodeId node) {
  const auto mnemonic = parser::syntax::OperationSyntax(*parsed.syntax.tree, node).mnemonic_range();
  const std::string_view written = mnemonic ? source_slice(parsed, *mnemonic) : "<invalid>";
  if (written.size() > 1 && written.front() == '"' && written.back() == '"') {
    return semantic::decode_mlir_bytes(written).value_or(
        std::string(written.substr(1, written.size() - 2)));
  }
  return std::string(written);
}

// Whether a finding of the document touches the range.
inline bool explained(const semantic::Document& document, source::TextRange range) {
  return std::ranges::any_of(document.diagnostics, [&](const semantic::SemanticDiagnostic& d) {
    return d.range.start <= range.end && range.start <= d.range.end;
  });
}

}  // namespace detail

// The first entry or name of a generic operation that the document does
// not hold as written, with no finding about that operation; nothing when
// there is none or there is no document.
inline std::optional<std::string> silent_loss(const parser::ParsedFile& parsed,
                                              const semantic::LoweringResult& result) {
  using representation::SyntaxKind;
  if (!result.document || !parsed.syntax.tree) {
    return std::nullopt;
  }
  const semantic::Document& document = *result.document;
  const representation::SyntaxTree& tree = *parsed.syntax.tree;
  std::uint32_t operation = 0;
  for (const representation::NodeId node : tree.subtree(representation::NodeId(0))) {
    const SyntaxKind kind = tree.node(node).kind;
    if (kind != SyntaxKind::Operation && kind != SyntaxKind::DialectOperation &&
        kind != SyntaxKind::UnparsedCustomOperation) {
      continue;
    }
    const std::uint32_t index = operation++;
    const auto range = tree.text_range(node);
    if (kind != SyntaxKind::Operation || !range || index >= document.operations.size() ||
        detail::explained(document, *range)) {
      continue;
    }
    const semantic::Operation& record = document.operations[index];
    const std::string at = " of operation " + std::to_string(index);
    if (document.string(record.name).value_or("<missing>") != detail::written_name(parsed, node)) {
      return "the name" + at;
    }
    const auto attributes = document.named_entry_pool.list(record.attributes);
    const auto properties = document.named_entry_pool.list(record.properties);
    // A registered branch that passes its values among its operands keeps
    // them as successor arguments: its segment sizes are derived from them
    // and written again by the printer, not lost.
    const auto lost = [&](std::span<const semantic::NamedEntry> stored, SyntaxKind dictionary) {
      std::vector<std::string> kept = detail::stored_names(document, stored);
      std::vector<std::string> written = detail::written_keys(parsed, node, dictionary);
      if (record.successor_operands) {
        std::erase(kept, std::string(semantic::OPERAND_SEGMENT_SIZES));
        std::erase(written, std::string(semantic::OPERAND_SEGMENT_SIZES));
      }
      return kept != written;
    };
    if (!attributes || lost(*attributes, SyntaxKind::AttributeDict)) {
      return "the attribute entries" + at;
    }
    if (!properties || lost(*properties, SyntaxKind::PropertyDict)) {
      return "the property entries" + at;
    }
  }
  return std::nullopt;
}

}  // namespace kavrel::testing
