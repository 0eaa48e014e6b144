// Operation content: result groups, names, operands, function types,
// locations and callee attributes.

#include <gtest/gtest.h>

#include <algorithm>
#include <format>
#include <string>
#include <vector>

#include "lowering/driver_fixture.hpp"

namespace kavrel::semantic::lowering {
namespace {

using testing::lower;
using testing::LowerOptions;
using Kind = SemanticDiagnosticKind;

// A group `%a:N` binds as many names as N says, whatever the function type returns. Plain `%a`
// counts as one, so `%a#1` stays unresolved although a second result exists; `%a:3` against two
// types still binds `%a#1` to result 1. Both mismatches are reported, yet operation 0 keeps its
// two declared result types in each case.
TEST(OperationLoweringTest, ResultGroupsBindAsManyResultsAsTheyDeclare) {
  struct Case {
    std::string_view text;
    std::vector<std::string> messages;
    // Operand i of the last operation is result bound[i] of operation 0.
    std::vector<std::uint32_t> bound;
  } cases[] = {
      {.text = "%a = \"test.two\"() : () -> (i32, i32)\n"
               "\"test.use\"(%a, %a#1) : (i32, i32) -> ()\n",
       .messages = {"result definition count 1 does not match result type count 2",
                    "unresolved SSA value `%a#1`"},
       .bound = {0}},
      {.text = "%a:2 = \"test.two\"() : () -> (i32, i32)\n"
               "\"test.use\"(%a#0, %a#1) : (i32, i32) -> ()\n",
       .messages = {},
       .bound = {0, 1}},
      {.text = "%a, %b = \"test.two\"() : () -> (i32, i32)\n"
               "\"test.use\"(%b, %a) : (i32, i32) -> ()\n",
       .messages = {},
       .bound = {1, 0}},
      {.text = "%a:3 = \"test.two\"() : () -> (i32, i32)\n"
               "\"test.use\"(%a#1) : (i32) -> ()\n",
       .messages = {"result definition count 3 does not match result type count 2"},
       .bound = {1}},
      // Results without names are results nothing uses.
      {.text = "\"test.two\"() : () -> (i32, i32)\n"
               "\"test.use\"() : () -> ()\n",
       .messages = {},
       .bound = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto lowered = lower(c.text);
    EXPECT_EQ(lowered.messages(), c.messages);
    EXPECT_EQ(lowered.result_types(0), (std::vector<std::string>{"i32", "i32"}));
    const auto operands = lowered.operands(1);
    // The loop runs over `bound`, not over the operands, so the first case compares operand 0
    // only: its `%a#1` resolves to nothing. at() throws if the lowering holds fewer operands than
    // `bound` expects.
    for (std::size_t i = 0; i < c.bound.size(); ++i) {
      EXPECT_EQ(operands.at(i), lowered.result_of(0, c.bound[i]));
    }
  }
}

TEST(OperationLoweringTest, EmptyOrRepeatedGroupsAreNotBound) {
  const std::string text =
      "%a = \"test.one\"() : () -> i32\n"
      "%a = \"test.two\"() : () -> i32\n"
      "%e:0 = \"test.none\"() : () -> ()\n"
      "\"test.use\"(%a) : (i32) -> ()\n";
  auto lowered = lower(text);
  EXPECT_EQ(lowered.messages(),
            (std::vector<std::string>{"redefinition of SSA value `%a`",
                                      "duplicate or empty SSA result group `%e`"}));
  // The space in the needle matters: `%a ` fits the two definitions but not the use `(%a)`.
  EXPECT_EQ(lowered.result.diagnostics[0].range, lowered.range_of("%a ", 1));
  EXPECT_EQ(lowered.result.diagnostics[0].kind, Kind::DuplicateDefinition);
  // The first definition wins: the use in operation 3 takes the result of operation 0, not that of
  // operation 1, whose `%a` was refused.
  EXPECT_EQ(lowered.operands(3).at(0), lowered.result_of(0));
  // Strict lowering stops there.
  EXPECT_FALSE(lower(text, {.best_effort = false}).has_document());
}

TEST(OperationLoweringTest, SiblingRegionsHaveTheirOwnNames) {
  const std::string text =
      "\"test.op\"() ({\n"
      "  %x = \"test.a\"() : () -> i32\n"
      "  \"test.use\"(%x) : (i32) -> ()\n"
      "}, {\n"
      "  %x = \"test.b\"() : () -> i32\n"
      "  \"test.use\"(%x) : (i32) -> ()\n"
      "}) : () -> ()\n";
  // Strict lowering gives no document for a redefinition, so getting one here already shows that
  // the second `%x` is not taken for a repeat of the first.
  auto lowered = lower(text, {.best_effort = false});
  ASSERT_TRUE(lowered.has_document());
  // Operations are numbered in source order with a parent before its regions: `test.op` is 0,
  // `test.a` and its use are 1 and 2, `test.b` and its use are 3 and 4.
  EXPECT_EQ(lowered.operands(2).at(0), lowered.result_of(1));
  EXPECT_EQ(lowered.operands(4).at(0), lowered.result_of(3));
}

TEST(OperationLoweringTest, UsesMayComeBeforeDefinitions) {
  const std::string text =
      "\"test.region\"() ({\n"
      "  \"test.use\"(%late, %later, %outer) : (i32, i32, i32) -> ()\n"
      "  %late = \"test.def\"() : () -> i32\n"
      "^next:\n"
      "  %later = \"test.def\"() : () -> i32\n"
      "}) : () -> ()\n"
      "%outer = \"test.def\"() : () -> i32\n";
  auto lowered = lower(text, {.best_effort = false});
  ASSERT_TRUE(lowered.has_document());
  // The three operands of operation 1 cover three distances: `%late` (operation 2) follows in the
  // same block, `%later` (3) stands in another block of the region, and `%outer` (4) comes after
  // the whole enclosing operation. Names can therefore be resolved only once the definitions of
  // the enclosing scopes are known.
  EXPECT_EQ(lowered.operands(1),
            (std::vector<ValueReference>{lowered.result_of(2), lowered.result_of(3),
                                         lowered.result_of(4)}));
}

TEST(OperationLoweringTest, BlockArgumentsAreSeenFromTheOtherBlocksOfTheirRegion) {
  const std::string text =
      "\"test.region\"() ({\n"
      "^bb0(%arg: i1):\n"
      "  \"test.br\"()[^bb1] : () -> ()\n"
      "^bb1:\n"
      "  \"test.use\"(%arg) : (i1) -> ()\n"
      "  \"test.nested\"() ({\n"
      "    \"test.use\"(%arg) : (i1) -> ()\n"
      "  }) : () -> ()\n"
      "}) : () -> ()\n";
  auto lowered = lower(text, {.best_effort = false});
  ASSERT_TRUE(lowered.has_document()) << ::testing::PrintToString(lowered.messages());
  // `%arg` is the only block argument, hence argument(0). Operation 2 uses it from the sibling
  // block `^bb1`, and operation 4 from a region nested one level deeper inside operation 3.
  EXPECT_EQ(lowered.operands(2).at(0), lowered.argument(0));
  EXPECT_EQ(lowered.operands(4).at(0), lowered.argument(0));
}

// Names are compared after decoding. `\"` and `\\` lose their backslash and `\0A` becomes the
// single byte of a newline, while `\q`, which is no known escape, stays as the two characters
// written.
TEST(OperationLoweringTest, NamesAsWritten) {
  struct Case {
    std::string_view text;
    std::string_view name;
  } cases[] = {
      {R"("test.plain"() : () -> ())", "test.plain"},
      {R"("quo\"ted\\name"() : () -> ())", "quo\"ted\\name"},
      {R"("with\0Aescape"() : () -> ())", "with\nescape"},
      {R"("bad\qescape"() : () -> ())", "bad\\qescape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto lowered = lower(c.text);
    EXPECT_EQ(lowered.name(0), c.name);
  }
}

TEST(OperationLoweringTest, FunctionTypesAndResultTypes) {
  const std::string text =
      "!t = i64\n"
      "%a, %b = \"test.op\"() : () -> (i32, !t)\n"
      "\"test.none\"() : () -> ()\n";
  auto lowered = lower(text, {.best_effort = false});
  ASSERT_TRUE(lowered.has_document());
  // The alias definition `!t = i64` takes no operation number, so operation 0 is `test.op`. Its
  // types keep the spelling `!t` as written and are not replaced by `i64`.
  EXPECT_EQ(lowered.result_types(0), (std::vector<std::string>{"i32", "!t"}));
  EXPECT_EQ(lowered.function_type(0), "() -> (i32, !t)");
  EXPECT_EQ(lowered.function_type(1), "() -> ()");
  // Behind the kept spelling, the type id leads to the alias's target: the value of `!t` is the
  // signless 64-bit integer.
  const TypeId second = lowered.document().result_types(lowered.operation(0))->back();
  EXPECT_EQ(*lowered.document().type_value(second),
            TypeValue(TypeValue::Integer{64, Signedness::Signless}));
}

TEST(OperationLoweringTest, EqualLocationsShareOneEntry) {
  const std::string text =
      "\"test.a\"() : () -> () loc(\"f.mlir\":1:2)\n"
      "\"test.b\"() : () -> () loc(\"f.mlir\":1:2)\n"
      "\"test.c\"() : () -> () loc(\"f.mlir\":3:4)\n"
      "\"test.d\"() : () -> ()\n";
  auto lowered = lower(text, {.best_effort = false});
  ASSERT_TRUE(lowered.has_document());
  Document& document = lowered.document();
  // Three operations carry a location, but two of those are the same `1:2`, which leaves two
  // entries. This is an ASSERT because the next line indexes the table.
  ASSERT_EQ(document.location_table.size(), 2u);
  EXPECT_EQ(document.location_spellings[0], "loc(\"f.mlir\":1:2)");
  const auto location = [&](std::uint32_t i) {
    // The dereference opens the lookup of the operation; what remains is still optional, so an
    // operation written without a location, such as `test.d`, gives nullopt and not a failed
    // lookup.
    return *document.operation_location_id(lowered.operation(i));
  };
  EXPECT_EQ(location(0), location(1));
  EXPECT_NE(location(0), location(2));
  EXPECT_EQ(location(3), std::nullopt);
}

TEST(OperationLoweringTest, TheCallTargetAttributeIsRecordedByName) {
  const dialect::DialectRegistry registry =
      dialect::DialectRegistry::empty().with_call_target_attributes({{"test.call", "target"}});
  auto lowered = lower(R"("test.call"() : () -> ())", {.registry = &registry});
  // What is recorded is the name of the attribute, not its value. The entry comes from the
  // registry alone: this `test.call` has no attributes at all, and still gets `target`.
  const auto callee = lowered.document().operations[0].callee_attribute;
  ASSERT_TRUE(callee.has_value());
  EXPECT_EQ(lowered.document().string(*callee), "target");
  // The same text under the default options, without the registry entry, must leave the field
  // empty.
  auto plain = lower(R"("test.call"() : () -> ())");
  EXPECT_FALSE(plain.document().operations[0].callee_attribute.has_value());
}

TEST(OperationLoweringTest, GenericAttributesStayInDictionaryOrder) {
  // Both dictionaries are written out of order (`p, a` and `z, b`) and come back sorted by name.
  // Properties in `<{...}>` stay apart from attributes in `{...}`, and a string value keeps its
  // quotes.
  auto lowered = lower(R"("test.op"() <{p = 2, a = 1}> {z = 1, b = "x"} : () -> ())");
  EXPECT_EQ(lowered.attributes(0), (std::vector<std::pair<std::string, std::string>>{
                                       {"b", "\"x\""}, {"z", "1"}}));
  EXPECT_EQ(lowered.properties(0), (std::vector<std::pair<std::string, std::string>>{
                                       {"a", "1"}, {"p", "2"}}));
}

TEST(OperationLoweringTest, UnparsedResultsAreBoundedByTheInput) {
  const std::string text = "%a:99999999999 = foo.bar\n";
  auto lowered = lower(text);
  ASSERT_TRUE(lowered.has_document());
  const auto messages = lowered.messages();
  // Only the first message is fixed; further findings about the unread `foo.bar` may follow it.
  ASSERT_GE(messages.size(), 1u);
  EXPECT_EQ(messages[0], "result group `%a` declares 99999999999 results, more than the input can "
                         "hold");
  EXPECT_EQ(lowered.result.diagnostics[0].kind, Kind::ResourceLimit);
  // The declared count must not decide how much is allocated. Results are held to at most one per
  // input byte, so this short line cannot ask for 99999999999 entries.
  EXPECT_LE(lowered.result_types(0).size(), text.size());
}


// Text the parser cannot read whole may leave a generic operation without
// its function type, or with another type in its place: lowering reports
// it, a strict lowering gives no document, and the best-effort record takes
// the placeholder type for each operand instead of any other text.
TEST(OperationLoweringTest, AGenericOperationWithoutAFunctionTypeIsAFinding) {
  struct Case {
    std::string_view text;
    // Index of the operation that lacks its function type: 1 where an operation defining `%0`
    // comes first, otherwise 0.
    std::uint32_t operation;
    std::string_view function_type;
  } cases[] = {
      {"%0 = \"test.a\"() : () -> i1\n\"func.return\"(%0) i1>) -> ()\n", 1,
       "(!kavrel.unparsed<>) -> ()"},
      {"\"test.op\"()\n", 0, "() -> ()"},
      {"%0 = \"test.a\"() : () -> i1\n\"test.op\"(%0, %0) {a = 1}\n", 1,
       "(!kavrel.unparsed<>, !kavrel.unparsed<>) -> ()"},
      {"%0 = \"test.a\"() : () -> i1\n%1 = \"test.op\"(%0) :\n", 1,
       "(!kavrel.unparsed<>) -> ()"},
      // Another type after the colon.
      {"%0 = \"test.a\"() : () -> i1\n\"test.op\"(%0) : i1\n", 1, "(!kavrel.unparsed<>) -> ()"},
      {"\"test.op\"() : !t.x\n", 0, "() -> ()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto strict = lower(c.text, {.best_effort = false});
    EXPECT_FALSE(strict.has_document());
    EXPECT_FALSE(strict.result.semantically_complete);
    auto lowered = lower(c.text);
    ASSERT_TRUE(lowered.has_document());
    EXPECT_FALSE(lowered.result.semantically_complete);
    const auto& diagnostics = lowered.result.diagnostics;
    // Other findings may stand beside this one, so it is searched for by message and not expected
    // at a fixed index.
    const auto found = std::ranges::find(diagnostics, "expected a function type",
                                         &SemanticDiagnostic::message);
    ASSERT_NE(found, diagnostics.end());
    EXPECT_EQ(found->kind, Kind::Type);
    EXPECT_EQ(found->range, lowered.document().operations[c.operation].source_range);
    // Placeholders follow the operands, not the text: `(%0, %0)` gives two of them. The result
    // list is empty even for `%1 = "test.op"(%0) :`, which names a result.
    EXPECT_EQ(lowered.function_type(c.operation), c.function_type);
  }
}

// `none` is no type the parser reads: after an arrow it is left outside the
// function type. Lowering names it as the unsupported type written there,
// rather than report result names without types.
TEST(OperationLoweringTest, AnUnreadResultTypeIsNamed) {
  struct Case {
    std::string_view text;
    std::string_view word;
    // The unread word counts as one result type, also in the second case, where the operation
    // names no result.
    std::size_t results;
  } cases[] = {
      {"%0 = \"test.op\"() : () -> none\n", "none", 1},
      {"\"test.op\"() : () -> none\n", "none", 1},
      {"%0 = \"test.op\"() : () -> f\n", "f", 1},
      {"%0 = \"test.op\"() : () ->\n  none\n", "none", 1},
      {"%0 = \"test.op\"() : () -> // c\n  none\n", "none", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(lower(c.text, {.best_effort = false}).has_document());
    auto lowered = lower(c.text);
    ASSERT_TRUE(lowered.has_document());
    const std::string named = std::format("unsupported or malformed type `{}`", c.word);
    // Each finding has to be the one naming the word; a second complaint, say about the result
    // count, would fail here. The loop passes on an empty list, so the check after it is needed as
    // well.
    for (const auto& diagnostic : lowered.result.diagnostics) {
      EXPECT_EQ(diagnostic.message, named);
      EXPECT_EQ(diagnostic.kind, Kind::Type);
    }
    EXPECT_FALSE(lowered.result.diagnostics.empty());
    EXPECT_EQ(lowered.result_types(0).size(), c.results);
  }
}

}  // namespace
}  // namespace kavrel::semantic::lowering
