/*
 * Takes MLIR text through lexing, parsing and matching, and turns each match into one line that a
 * table test can compare. A test picks or extends a registry, and describe_matches then runs
 * match_text, which parses and matches under that same registry, and joins the descriptions in
 * operation order. The registry builders report a failed extension as a test failure and hand back
 * a default-constructed registry, so the calling test runs on.
 */
#pragma once
// Parsing a text under a registry and matching its operations, with a
// compact description of each match for table tests.

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/operation_grammar.hpp"
#include "dialect/registry.hpp"
#include "dialect/registry_entries.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/lowering/registered/registered_matching.hpp"
#include "source/source.hpp"

namespace kavrel::testing {

using semantic::lowering::MatchedLowering;

// The operations are read through the tree that `syntax` holds, and matching needs the source as
// well, so the three are kept together and should live equally long.
struct ParsedText {
  source::Source source;
  parser::syntax::ParsedSyntax syntax;
  std::vector<parser::syntax::OperationSyntax> operations;
};

// The baseline registry with more shapes, formats or alternatives.
inline dialect::DialectRegistry with_shapes(std::initializer_list<dialect::ShapeEntry> entries) {
  auto registry = dialect::DialectRegistry::baseline().extend_operation_shapes(
      std::vector<dialect::ShapeEntry>(entries));
  EXPECT_TRUE(registry.has_value());
  return registry ? *std::move(registry) : dialect::DialectRegistry{};
}

// `base` lets extensions be stacked: the registry returned by one helper can be passed to the
// next. The base is not changed; the extended registry is a new value.
inline dialect::DialectRegistry with_formats(std::initializer_list<dialect::FormatEntry> entries,
                                             const dialect::DialectRegistry& base =
                                                 dialect::DialectRegistry::baseline()) {
  auto registry = base.extend_operation_formats(std::vector<dialect::FormatEntry>(entries));
  // error() may be read only when there is no value, hence the condition inside the message.
  EXPECT_TRUE(registry.has_value()) << (registry ? "" : to_string(registry.error()));
  return registry ? *std::move(registry) : dialect::DialectRegistry{};
}

inline dialect::DialectRegistry with_alternatives(
    std::string_view name, std::vector<dialect::OperationGrammarConfig> grammars,
    const dialect::DialectRegistry& base = dialect::DialectRegistry::baseline()) {
  const dialect::AlternativesEntry entries[] = {{.name = name, .grammars = grammars}};
  auto registry = base.extend_operation_alternatives(entries);
  EXPECT_TRUE(registry.has_value()) << (registry ? "" : to_string(registry.error()));
  return registry ? *std::move(registry) : dialect::DialectRegistry{};
}

// The baseline registry where `x.s0` to `x.s9` have the ten shapes.
inline const dialect::DialectRegistry& every_shape_registry() {
  // Built once, on the first call, and shared by later ones, so the returned reference stays valid
  // between tests.
  static const dialect::DialectRegistry registry = [] {
    std::vector<dialect::ShapeEntry> entries;
    // Static storage keeps the strings alive after the lambda returns, so a view of them held by
    // an entry cannot dangle.
    static const std::string names[] = {"x.s0", "x.s1", "x.s2", "x.s3", "x.s4",
                                        "x.s5", "x.s6", "x.s7", "x.s8", "x.s9"};
    for (std::size_t shape = 0; shape < std::size(names); ++shape) {
      // The position in `names` is the enum value: `x.s2` gets the shape with value 2. Reordering
      // the names would silently change which shape each one has.
      entries.push_back({names[shape], static_cast<dialect::OperationShape>(shape)});
    }
    auto extended = dialect::DialectRegistry::baseline().extend_operation_shapes(entries);
    EXPECT_TRUE(extended.has_value());
    return extended ? *std::move(extended) : dialect::DialectRegistry{};
  }();
  return registry;
}

inline ParsedText parse_text(std::string_view text, const dialect::DialectRegistry& registry) {
  auto source = source::Source::create(text);
  EXPECT_TRUE(source.has_value());
  auto syntax = parser::grammar::parse_owned_operations_with_registry(
      lexer::lex(*source), source->text(), registry, {});
  EXPECT_TRUE(syntax.has_value());
  ParsedText parsed{*std::move(source), *std::move(syntax), {}};
  // `syntax` has been moved from by now, so the tree has to be reached through `parsed`.
  for (const auto operation : parser::syntax::FileSyntax(*parsed.syntax.tree).operations()) {
    parsed.operations.push_back(operation);
  }
  return parsed;
}

inline std::vector<std::optional<MatchedLowering>> match_text(
    std::string_view text, const dialect::DialectRegistry& registry) {
  // `parsed` dies when this function returns, so the matches handed back must own their strings.
  const ParsedText parsed = parse_text(text, registry);
  return semantic::lowering::match_registered_operations(parsed.operations, parsed.source,
                                                         registry);
}

// `name=spelling; ...` inside `open` and `close`, or nothing for no entries.
inline std::string describe_entries(
    const std::vector<std::pair<std::string, std::string>>& entries, std::string_view open,
    std::string_view close) {
  // Without entries the delimiters go too, so a description never shows an empty `{}`.
  if (entries.empty()) {
    return "";
  }
  std::string text(open);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entries `a=1` and `p=2` between ` <{` and `}>` give ` <{a=1; p=2}>`.
    text += (i > 0 ? "; " : "") + entries[i].first + "=" + entries[i].second;
  }
  return text + std::string(close);
}

// `name [results] function-type <{prop=spelling, ...}> {attr=spelling, ...}
// #shape`, or `-` for no match; the shape is left out for formats and
// programs.
inline std::string describe(const std::optional<MatchedLowering>& match) {
  if (!match) {
    return "-";
  }
  // The brackets appear even without results. An addition of two i32 values reads `arith.addi
  // [i32] (i32, i32) -> i32 #2`.
  std::string text = match->name + " [";
  for (std::size_t i = 0; i < match->lowering.result_types.size(); ++i) {
    text += (i > 0 ? ", " : "") + match->lowering.result_types[i];
  }
  text += "] " + match->lowering.function_type;
  text += describe_entries(match->lowering.properties, " <{", "}>");
  text += describe_entries(match->lowering.attributes, " {", "}");
  if (match->shape != MatchedLowering::NO_SHAPE) {
    text += " #" + std::to_string(match->shape);
  }
  return text;
}

// One description per operation, joined by " | ".
inline std::string describe_matches(std::string_view text,
                                    const dialect::DialectRegistry& registry) {
  std::string described;
  for (const auto& match : match_text(text, registry)) {
    // An operation without a match still adds `-`, so no description is empty: this test is true
    // only before the first one, and positions in the text match those of the operations.
    if (!described.empty()) {
      described += " | ";
    }
    described += describe(match);
  }
  return described;
}

}  // namespace kavrel::testing
