// The display and debug texts of every DeclarativeRegistryError variant.

#include "dialect/registry_error.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <variant>

namespace kavrel::dialect {
namespace {

using E = DeclarativeRegistryError;

// Checks that each kind of registry error is written with fixed wording in two forms, a sentence
// for display and a constructor-like form for debugging. One table holds an error of each kind
// with both texts, and its loop compares them with to_string and debug_string. The table is tied
// to the variant by its length and its order. A second test covers payloads with quotes and an
// empty payload, where the two forms differ most.
struct Case {
  E error;
  std::string_view display;
  std::string_view debug;
};

TEST(DeclarativeRegistryErrorTest, EveryVariantHasItsFixedTexts) {
  // The rows must stand in the order of the variant's alternatives, because the loop compares each
  // row number with index(). A new alternative in the middle needs its row at the same place.
  const Case cases[] = {
      {.error = {E::InvalidOperationName{"a b"}},
       .display = "invalid custom operation name: a b",
       .debug = "InvalidOperationName(\"a b\")"},
      {.error = {E::InvalidOperationFormat{"x.y", "attr-dict may appear at most once"}},
       .display = "invalid operation format for x.y: attr-dict may appear at most once",
       .debug = "InvalidOperationFormat { name: \"x.y\", reason: \"attr-dict may appear at most "
                "once\" }"},
      {.error = {E::ConflictingShape{"x.y"}},
       .display = "conflicting operation shapes for: x.y",
       .debug = "ConflictingShape(\"x.y\")"},
      {.error = {E::ConflictingFormat{"x.y"}},
       .display = "conflicting operation formats for: x.y",
       .debug = "ConflictingFormat(\"x.y\")"},
      {.error = {E::ConflictingAlternatives{"x.y"}},
       .display = "conflicting operation alternatives for: x.y",
       .debug = "ConflictingAlternatives(\"x.y\")"},
      {.error = {E::ConflictingCallTargetAttribute{"x.y"}},
       .display = "conflicting call-target attributes for: x.y",
       .debug = "ConflictingCallTargetAttribute(\"x.y\")"},
      {.error = {E::InvalidCallTargetAttribute{"x.y"}},
       .display = "callee_attribute requires direct-call grammar and a dotted ASCII attribute "
                  "name: x.y",
       .debug = "InvalidCallTargetAttribute(\"x.y\")"},
      {.error = {E::InvalidOperationAlternatives{"x.y"}},
       .display = "operation alternatives require at least two valid grammars: x.y",
       .debug = "InvalidOperationAlternatives(\"x.y\")"},
      {.error = {E::UnknownOperation{"x.y"}},
       .display = "unknown declarative operation: x.y",
       .debug = "UnknownOperation(\"x.y\")"},
      {.error = {E::DuplicateOperation{"x.y"}},
       .display = "duplicate declarative operation: x.y",
       .debug = "DuplicateOperation(\"x.y\")"},
      {.error = {E::EmptyOperation{}},
       .display = "operation name must not be empty",
       .debug = "EmptyOperation"},
      {.error = {E::CoreOperation{"func.call"}},
       .display = "custom operation conflicts with core operation: func.call",
       .debug = "CoreOperation(\"func.call\")"},
      {.error = {E::RegisteredOperation{"cf.br"}},
       .display = "custom operation conflicts with registered operation: cf.br",
       .debug = "RegisteredOperation(\"cf.br\")"},
      {.error = {E::UnknownPreset{"nope"}},
       .display = "unknown registry preset: nope",
       .debug = "UnknownPreset(\"nope\")"},
      {.error = {E::DuplicatePreset{"arith"}},
       .display = "duplicate registry preset: arith",
       .debug = "DuplicatePreset(\"arith\")"},
      {.error = {E::UnresolvedImports{}},
       .display = "registry imports require a filesystem loader such as "
                  "DialectRegistry::from_config_file",
       .debug = "UnresolvedImports"},
  };
  // Fails the build when an alternative is added without a row. Together with the index check in
  // the loop, it proves that each alternative occurs exactly once: equal lengths alone would still
  // let one kind appear twice and another not at all.
  static_assert(std::variant_size_v<E::Variant> == std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.debug);
    // index() is the position of the active alternative, so a swapped or repeated row fails here
    // even if its texts are right.
    EXPECT_EQ(c.error.value.index(), i) << "the table follows the variant order";
    EXPECT_EQ(to_string(c.error), c.display);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
}

// The display form copies payloads unchanged, so q"x keeps its bare quote. The debug form puts
// each payload in quotes and escapes the quotes inside it, which keeps the end of the name apart
// from the start of the reason.
TEST(DeclarativeRegistryErrorTest, PayloadsAreWrittenVerbatimInDisplayAndEscapedInDebug) {
  E error{E::InvalidOperationFormat{"q\"x", "unknown directive \"a\" at byte 0"}};
  EXPECT_EQ(to_string(error),
            "invalid operation format for q\"x: unknown directive \"a\" at byte 0");
  EXPECT_EQ(debug_string(error),
            "InvalidOperationFormat { name: \"q\\\"x\", reason: \"unknown directive \\\"a\\\" at "
            "byte 0\" }");
  // An empty payload leaves the text ending in a colon and a space; nothing is put in its place.
  EXPECT_EQ(to_string(E{E::UnknownOperation{""}}), "unknown declarative operation: ");
}

}  // namespace
}  // namespace kavrel::dialect
