// Attribute dictionaries: entries sorted by name, repeated keys, malformed
// values, shared table entries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lowering/driver_fixture.hpp"
#include "semantic/values/attributes.hpp"

namespace kavrel::semantic::lowering {
namespace {

using testing::lower;
using Entries = std::vector<std::pair<std::string, std::string>>;
using Kind = SemanticDiagnosticKind;

// The dictionary goes in the attribute position of an operation without operands or results; the
// text before it takes 12 bytes, so its `{` is at offset 12.
std::string operation_with(std::string_view dictionary) {
  return "\"test.op\"() " + std::string(dictionary) + " : () -> ()\n";
}

TEST(DictionaryLoweringTest, EntriesComeOutSortedByName) {
  struct Case {
    std::string_view dictionary;
    // In name order, whatever the source order: the empty name comes first and `a` before `ab`. A
    // bare name reads as if its value were `unit`.
    Entries entries;
  } cases[] = {
      {"{b = 1, a = 2}", {{"a", "2"}, {"b", "1"}}},
      {"{\"x y\" = 1}", {{"x y", "1"}}},
      {"{ab = 1, a = 2, \"\" = 3}", {{"", "3"}, {"a", "2"}, {"ab", "1"}}},
      {"{flag}", {{"flag", "unit"}}},
      {"{}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dictionary);
    auto lowered = lower(operation_with(c.dictionary), {.best_effort = false});
    ASSERT_TRUE(lowered.has_document()) << ::testing::PrintToString(lowered.messages());
    EXPECT_EQ(lowered.attributes(0), c.entries);
  }
  auto flag = lower(operation_with("{flag}"));
  const AttributeValue* unit =
      flag.document().attribute_value(*flag.document().attribute_id(flag.operation(0), "flag"));
  EXPECT_EQ(unit->get_if<AttributeValue::Opaque>()->text.view(), "unit");
}

TEST(DictionaryLoweringTest, ARepeatedKeyKeepsAnInvalidEntry) {
  const std::string text = operation_with("{a = 1, b = 2, a = 3, a = 4}");
  auto lowered = lower(text);
  // Each duplicate names the entry with the same key right before it, not the first one: `a = 3`
  // points to offset 13, and `a = 4` to 27, where `a = 3` starts.
  const std::uint32_t first = lowered.range_of("a = 1").start;
  const std::uint32_t second = lowered.range_of("a = 3").start;
  EXPECT_EQ(lowered.messages(),
            (std::vector<std::string>{
                "duplicate attribute key `a` (previous at " + std::to_string(first) + ")",
                "duplicate attribute key `a` (previous at " + std::to_string(second) + ")"}));
  EXPECT_EQ(lowered.result.diagnostics[0].kind, Kind::DuplicateDefinition);
  EXPECT_EQ(lowered.result.diagnostics[0].range, lowered.range_of("a = 3"));
  Document& document = lowered.document();
  const auto entries = *document.operation_attributes(lowered.operation(0));
  // Duplicates are kept, and entries of one name stay in source order, so sorting gives 1, 3 and 4
  // under `a` and then `b`.
  ASSERT_EQ(entries.size(), 4u);
  const auto value = [&](std::size_t i) { return document.attribute_value(entries[i].attribute); };
  EXPECT_EQ(value(0)->kind(), AttributeValue::Kind::Integer);
  // An invalid value carries the index of the diagnostic that refused it, so these two checks tie
  // the entries to the order of the messages above.
  EXPECT_EQ(value(1)->get_if<AttributeValue::Invalid>()->diagnostic.index, DiagnosticIndex(0));
  EXPECT_EQ(value(2)->get_if<AttributeValue::Invalid>()->diagnostic.index, DiagnosticIndex(1));
  EXPECT_EQ(*document.string(entries[3].name), "b");
}

TEST(DictionaryLoweringTest, AnEmptyValueIsAMalformedEntry) {
  auto lowered = lower(operation_with("{a = }"));
  // The parser keeps the entry and flags its dictionary.
  EXPECT_EQ(lowered.messages(), (std::vector<std::string>{"malformed attribute dictionary",
                                                          "unsupported or malformed attribute ``",
                                                          "malformed dictionary entry"}));
  EXPECT_EQ(lowered.result.diagnostics[2].kind, Kind::Attribute);
  // The range covers the name, the equals sign and the spaces, four bytes, and stops before the
  // brace.
  EXPECT_EQ(lowered.result.diagnostics[2].range, lowered.range_of("a = "));
  Document& document = lowered.document();
  const AttributeValue* value =
      document.attribute_value(*document.attribute_id(lowered.operation(0), "a"));
  EXPECT_EQ(value->get_if<AttributeValue::Invalid>()->diagnostic.index, DiagnosticIndex(2));
}

// Identity goes by value, not by spelling: `42 : i32` gets the id already made for `42:i32`, so
// the first spelling stands for all three entries and the table holds one.
TEST(DictionaryLoweringTest, EqualValuesShareOneEntryAndTheFirstSpelling) {
  auto lowered = lower(operation_with("{a = 42:i32, b = 42 : i32, c = 42:i32}"),
                       {.best_effort = false});
  ASSERT_TRUE(lowered.has_document());
  Document& document = lowered.document();
  const auto entries = *document.operation_attributes(lowered.operation(0));
  EXPECT_EQ(entries[0].attribute, entries[1].attribute);
  EXPECT_EQ(entries[1].attribute, entries[2].attribute);
  EXPECT_EQ(document.attribute_spelling_value(entries[1].attribute), "42:i32");
  EXPECT_EQ(document.attribute_table.size(), 1u);
}

TEST(DictionaryLoweringTest, ValuesTheParserCouldNotReadWholeAreMalformed) {
  struct Case {
    std::string_view dictionary;
    // Whether the message for a value not read whole appears. In the last case the value ends at
    // its own `>` and the stray `)` comes after it, so that message is not given.
    bool malformed;
  } cases[] = {
      {"{v = 0xg}", true},
      {"{v = dense<[1, 2> : tensor<2xi32>}", true},
      {"{v = 5 : !}", true},
      {"{v = 5 : tensor<}", true},
      {"{v = #foo<\"a\" x}", true},
      {"{v = affine_map<(d0) -> (d0)> )}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dictionary);
    auto lowered = lower(operation_with(c.dictionary));
    const auto messages = lowered.messages();
    const bool reported = std::find(messages.begin(), messages.end(),
                                    "malformed attribute value") != messages.end();
    EXPECT_EQ(reported, c.malformed) << ::testing::PrintToString(messages);
  }
}

TEST(DictionaryLoweringTest, PropertiesAndAttributesAreListsOfTheirOwn) {
  // The key `a` occurs in both lists without a clash; the one message is about the repeat inside
  // `<{...}>`, where both entries are kept.
  auto lowered = lower(R"("test.op"() <{a = 1, a = 2}> {a = 3} : () -> ())");
  EXPECT_EQ(lowered.messages().size(), 1u);
  // The first 27 bytes reach up to the space after the key, so the rest of the message is not
  // compared.
  EXPECT_EQ(lowered.messages()[0].substr(0, 27), "duplicate property key `a` ");
  EXPECT_EQ(lowered.attributes(0), (Entries{{"a", "3"}}));
  EXPECT_EQ(lowered.properties(0).size(), 2u);
}

}  // namespace
}  // namespace kavrel::semantic::lowering
