#pragma once
// Reading printed text back under a registry, so that the custom forms are
// read by their registered programs: with the parser alone, and lowered.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "dialect/registry.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"
#include "parser/parse_diagnostic.hpp"
#include "representation/syntax_tree.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "source/source.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::testing {

// The parser's findings on `text` under `registry`: lexer and parser
// diagnostics and every operation kept as unparsed custom text, one line
// each; empty when the text reads cleanly.
inline std::string registered_parse_findings(std::string_view text,
                                             const dialect::DialectRegistry& registry) {
  auto source = source::Source::create(text);
  if (!source) {
    return "the text is no source";
  }
  auto syntax = parser::grammar::parse_owned_operations_with_registry(
      lexer::lex(*source), source->text(), registry, {});
  if (!syntax) {
    return "the text could not be parsed at all";
  }
  std::string findings;
  for (const auto& diagnostic : syntax->lexer_diagnostics) {
    findings += "lexer diagnostic at " + std::to_string(diagnostic.start) + "\n";
  }
  for (const auto& diagnostic : syntax->diagnostics) {
    findings += parser::debug_text(diagnostic.kind) + " at " +
                std::to_string(diagnostic.range.start) + ": " +
                std::string(text.substr(diagnostic.range.start, 40)) + "\n";
  }
  const representation::SyntaxTree& tree = *syntax->tree;
  for (std::uint32_t node = 0; node < tree.node_count(); ++node) {
    if (tree.node(representation::NodeId(node)).kind ==
        representation::SyntaxKind::UnparsedCustomOperation) {
      const auto range = tree.text_range(representation::NodeId(node));
      findings += "unparsed custom operation: " +
                  std::string(range ? text.substr(range->start, range->end - range->start) : "") +
                  "\n";
    }
  }
  return findings;
}

// The document that `text` lowers to strictly under `registry`; none when
// the text does not parse or lowering finds anything.
inline std::optional<semantic::Document> lower_strictly(std::string_view text,
                                                        const dialect::DialectRegistry& registry) {
  const auto parsed = parse_input(text, registry);
  if (!parsed) {
    return std::nullopt;
  }
  semantic::LoweringResult result = semantic::lowering::lower_with_registry(
      *parsed, false, semantic::RetentionMode::Semantic, registry);
  return std::move(result.document);
}

}  // namespace kavrel::testing
