/*
 * Gives a test one document, two alias tables and a short call for each value reader, so that a
 * case needs little more than its spelling. A test defines its aliases first and then calls a
 * reader, which gets both tables and a new expansion state. The lower_ calls also hand over RANGE
 * and the document, whose diagnostics the test can read afterwards. The resolve_ calls hand over
 * neither and give a value or an error text, which expect_resolution compares with a ResolveCase.
 */
#pragma once
// A document under construction with alias tables, and short calls of the
// value readers for tests. Every document diagnostic carries RANGE.

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/locations/location_lowering.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {

class LoweringFixture {
 public:
  // Differs from the {0, 1} that define gives each alias, so a diagnostic placed at the use can be
  // told from one placed at the definition.
  static constexpr source::TextRange RANGE{3, 9};

  semantic::Document& document() { return builder_.document(); }
  const std::vector<semantic::SemanticDiagnostic>& diagnostics() { return document().diagnostics; }
  std::vector<std::string> messages() {
    std::vector<std::string> texts;
    for (const auto& diagnostic : diagnostics()) {
      texts.push_back(diagnostic.message);
    }
    return texts;
  }
  std::vector<semantic::SemanticDiagnosticKind> kinds() {
    std::vector<semantic::SemanticDiagnosticKind> found;
    for (const auto& diagnostic : diagnostics()) {
      found.push_back(diagnostic.kind);
    }
    return found;
  }
  // The reference of diagnostic `index` of this document.
  semantic::DiagnosticId diagnostic(std::uint32_t index) {
    // The index is not checked against the list, so a test can build the expected handle whether
    // or not the diagnostic exists.
    return {document().identity_value, semantic::DiagnosticIndex(index)};
  }

  // Defines an alias in the table its sigil selects.
  void define(std::string_view name, std::string_view value) {
    (name.starts_with('!') ? type_aliases : attribute_aliases)
        .define(name, {std::string(value), source::TextRange{0, 1}});
  }

  // Made anew for each call that uses it, so expansions done by one reader call do not count
  // against the next.
  semantic::values::AliasExpansionState state() {
    return semantic::values::AliasExpansionState(document().alias_expansion_limit);
  }

  semantic::TypeValue lower_type(std::string_view spelling) {
    auto expansion = state();
    return semantic::values::types::lower_type_value_with_stack(
        spelling, RANGE, type_aliases, attribute_aliases, expansion, document());
  }
  std::expected<semantic::TypeValue, std::string> resolve_type(std::string_view spelling) {
    auto expansion = state();
    return semantic::values::types::resolve_type(spelling, type_aliases, attribute_aliases,
                                                 expansion);
  }
  semantic::AttributeValue lower_attribute(std::string_view spelling, std::uint64_t depth = 0) {
    auto expansion = state();
    return semantic::values::attributes::lower_attribute_value_with_depth(
        spelling, RANGE, type_aliases, attribute_aliases, expansion, document(), depth);
  }
  std::expected<semantic::AttributeValue, std::string> resolve_attribute(
      std::string_view spelling) {
    // The limit is fixed at 64 here, so the document's alias_expansion_limit has no effect on this
    // call, while resolve_type follows it.
    semantic::values::AliasExpansionState expansion(64);
    return semantic::values::attributes::resolve_attribute(spelling, type_aliases,
                                                           attribute_aliases, expansion);
  }
  semantic::LocationValue lower_location(std::string_view spelling) {
    auto expansion = state();
    return semantic::values::locations::lower_location_value(
        spelling, RANGE, type_aliases, attribute_aliases, expansion, document());
  }

  // Keys keep their sigil, since define passes the whole name on: `!t` lands here, and a name
  // without a leading `!`, such as `#a`, in attribute_aliases.
  semantic::values::AliasTable type_aliases;
  semantic::values::AliasTable attribute_aliases;

 private:
  DocumentBuilder builder_;
};

// One case of a reading without a document: the value it gives, or the
// message of its failure.
template <typename Value>
struct ResolveCase {
  std::string_view spelling;
  std::optional<Value> value;
  std::string_view message;  // when there is no value
};

// A failed ASSERT returns from this function only, before a side that result does not hold is
// read; the calling test goes on to its next statement.
template <typename Value>
void expect_resolution(const std::expected<Value, std::string>& result,
                       const ResolveCase<Value>& expected) {
  if (expected.value) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, *expected.value);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), expected.message);
  }
}

}  // namespace kavrel::testing
