// Blocks, labels, regions and successors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialect/registry.hpp"
#include "lowering/driver_fixture.hpp"
#include "lowering/lowering_fixture.hpp"
#include "semantic/lowering/values/locations/location_lowering.hpp"

namespace kavrel::semantic::lowering {
namespace {

using testing::lower;
using Kind = SemanticDiagnosticKind;

// A function-like region whose blocks branch as `branch` says.
std::string region_with(std::string_view blocks) {
  // The wrapper is the first operation in the text, so with no definitions of other operations
  // before it, it is operation 0 and the first operation inside `blocks` is operation 1. `blocks`
  // has to end with a newline, or at least not inside a `//` comment, since the closing brace
  // follows it directly.
  return "\"test.func\"() ({\n" + std::string(blocks) + "}) : () -> ()\n";
}

// The three arguments differ in what trails the type: nothing, a location, and an attribute
// dictionary. Neither trailer may leak into the stored type, so `f32 loc(...)` must come back as
// `f32` and `!t.x {d.attr}` as `!t.x`.
TEST(BlockLoweringTest, ArgumentsKeepTheirNamesAndTypes) {
  auto lowered =
      lower(region_with("^bb0(%a: i32, %b: f32 loc(\"x\":1:2), %c: !t.x {d.attr}):\n"
                        "  \"test.use\"(%a, %b, %c) : (i32, f32, !t.x) -> ()\n"));
  EXPECT_EQ(lowered.block_argument_types(0), (std::vector<std::string>{"i32", "f32", "!t.x"}));
  Document& document = lowered.document();
  std::vector<std::string> names;
  // Names are stored as string indices without the `%` sigil, so `%a` in the text is looked up
  // here as `a`.
  for (const StringIndex name : document.blocks[0].argument_names) {
    names.emplace_back(*document.string(name));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // `argument(block, index)` names an argument by its block and its position there, so this checks
  // that each operand is bound to the argument itself and not just to something of the same type.
  EXPECT_EQ(lowered.operands(1),
            (std::vector<ValueReference>{lowered.argument(0, 0), lowered.argument(0, 1),
                                         lowered.argument(0, 2)}));
}

// The location kept for each argument of a block, as the text the pure
// location reader reads into the same value; "" for an argument without one.
std::vector<std::string> argument_locations(testing::Lowered& lowered, std::uint32_t block,
                                            const std::vector<std::string>& expected) {
  Document& document = lowered.document();
  // The count comes from the argument types and not from the location list, because a block whose
  // arguments have no location keeps that list empty. The result thus has one entry for each
  // argument in either case.
  const std::size_t count = document.block_argument_types(lowered.block(block))->size();
  std::vector<std::string> found;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The lookup result has two layers, the lookup itself and the optional location inside it.
    // Both must be engaged before the double dereference below; if either is empty, the entry is
    // an empty string.
    const auto location = document.block_argument_location({lowered.block(block), i});
    if (!location || !*location) {
      found.emplace_back();
      continue;
    }
    const LocationValue* value = document.location_value(**location);
    // `expected` may be shorter than the argument list; the missing entries count as empty text,
    // so the index stays in range.
    const std::string wanted = i < expected.size() ? expected[i] : "";
    const auto reading = values::locations::parse_location(wanted);
    // A matching value gives back the expected text itself, which lets callers compare plain
    // string vectors. With `loc("x":1:2)` expected, an equal value yields that text, while a
    // different, missing or unreadable one yields `(other)`, and the comparison then fails at that
    // argument's position.
    found.push_back(value != nullptr && reading && *reading == *value ? wanted : "(other)");
  }
  return found;
}

TEST(BlockLoweringTest, ArgumentLocationsAreKept) {
  const dialect::DialectRegistry& core = dialect::DialectRegistry::core();
  struct Case {
    std::string_view name;
    std::string text;
    // Set just for the case written as `func.func`; the other cases use the quoted generic form
    // and leave it null.
    const dialect::DialectRegistry* registry = nullptr;
    // Blocks are counted over the whole document in text order. In the labelled case `^bb0` is
    // block 0 and `^bb1` is block 1, hence its `.block = 1`.
    std::uint32_t block = 0;
    std::vector<std::string> types;
    std::vector<std::string> locations;
  };
  // Each `.locations` entry stands at the position of its argument, with an empty string where
  // none is written. The alias case expects the location that `#l` names, not the alias. In the
  // comment case each `//` runs to its `\n`, so the location has to be found on the following
  // line.
  const Case cases[] = {
      {.name = "entry block of a generic region",
       .text = region_with("^bb0(%a: i32 loc(\"x\":1:2), %b: f32):\n"
                           "  \"test.use\"(%a, %b) : (i32, f32) -> ()\n"),
       .types = {"i32", "f32"},
       .locations = {"loc(\"x\":1:2)", ""}},
      {.name = "labelled block",
       .text = region_with("^bb0(%p: i1):\n"
                           "  \"test.br\"()[^bb1 : (%p : i1, %p : i1)] : () -> ()\n"
                           "^bb1(%y: i1, %z: i1 loc(\"arg\":2:2)):\n"
                           "  \"test.ret\"() : () -> ()\n"),
       .block = 1,
       .types = {"i1", "i1"},
       .locations = {"", "loc(\"arg\":2:2)"}},
      {.name = "location alias",
       .text = "#l = loc(\"here\":3:4)\n" +
               region_with("^bb0(%a: i32 loc(#l)):\n  \"test.ret\"() : () -> ()\n"),
       .types = {"i32"},
       .locations = {"loc(\"here\":3:4)"}},
      {.name = "fused, name, call-site and unknown locations",
       .text = region_with(
           "^bb0(%a: i32 loc(fused[\"a\":1:1, \"b\"]), %b: f32 loc(\"nm\"(\"c\":1:2)),\n"
           "     %c: i8 loc(callsite(\"g\" at \"h\":1:1)), %d: i1 loc(unknown),\n"
           "     %e: i2 loc(fused<\"m\">[\"a\":1:1])):\n"
           "  \"test.ret\"() : () -> ()\n"),
       .types = {"i32", "f32", "i8", "i1", "i2"},
       .locations = {"loc(fused[\"a\":1:1, \"b\"])", "loc(\"nm\"(\"c\":1:2))",
                     "loc(callsite(\"g\" at \"h\":1:1))", "loc(unknown)",
                     "loc(fused<\"m\">[\"a\":1:1])"}},
      {.name = "comments and an attribute dictionary before the location",
       .text = region_with("^bb0(%a: i32 // c\nloc(\"x\":1:2), // d\n"
                           "     %b: f32 {d.attr} // e\n loc(unknown)):\n"
                           "  \"test.ret\"() : () -> ()\n"),
       .types = {"i32", "f32"},
       .locations = {"loc(\"x\":1:2)", "loc(unknown)"}},
      {.name = "function arguments in the signature",
       .text = "func.func @f(%a: i32 loc(\"x.py\":1:2), %b: i1) {\n  func.return\n}\n",
       .registry = &core,
       .types = {"i32", "i1"},
       .locations = {"loc(\"x.py\":1:2)", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without best effort, a text that draws a diagnostic yields no document, as the unresolved
    // alias test below shows. The document check that follows therefore also tells that the text
    // was read without complaint, and it prints the messages if it was not.
    auto lowered = lower(c.text, {.best_effort = false, .registry = c.registry});
    ASSERT_TRUE(lowered.has_document()) << ::testing::PrintToString(lowered.messages());
    EXPECT_EQ(lowered.block_argument_types(c.block), c.types);
    // The same list goes in as the expectation to match against and is compared with the outcome,
    // which also checks that the number of arguments agrees.
    EXPECT_EQ(argument_locations(lowered, c.block, c.locations), c.locations);
  }
}

// The list is either empty or has an entry for the block's arguments: a single `loc(unknown)` is
// enough to create it. An explicit unknown location is thus distinct from no location at all.
TEST(BlockLoweringTest, ABlockWithoutArgumentLocationsKeepsNoList) {
  auto lowered = lower(region_with("^bb0(%a: i32, %b: f32):\n  \"test.ret\"() : () -> ()\n"
                                   "^bb1(%c: i32 loc(unknown)):\n  \"test.ret\"() : () -> ()\n"),
                       {.best_effort = false});
  ASSERT_TRUE(lowered.has_document());
  EXPECT_TRUE(lowered.document().blocks[0].argument_locations.empty());
  EXPECT_EQ(lowered.document().blocks[1].argument_locations.size(), 1u);
}

TEST(BlockLoweringTest, AnUnreadableArgumentLocationIsADiagnostic) {
  // The alias `#t` is defined but the argument asks for `#missing`, so the lookup fails by name
  // even though the document does have a location alias.
  const std::string text = "#t = loc(\"x\":1:2)\n" +
                           region_with("^bb0(%a: i32 loc(#missing)):\n"
                                       "  \"test.ret\"() : () -> ()\n");
  auto lowered = lower(text);
  EXPECT_EQ(lowered.messages(), std::vector<std::string>{"unresolved location alias `#missing`"});
  // The diagnostic covers the whole `loc(...)`, not just the alias name inside it.
  EXPECT_EQ(lowered.result.diagnostics.at(0).range, lowered.range_of("loc(#missing)"));
  // The same text is lowered twice to show both modes: by default the document survives next to
  // the diagnostic, while without best effort there is none.
  EXPECT_FALSE(lower(text, {.best_effort = false}).has_document());
}

// A comment is white space wherever it stands in an argument list: each
// text lowers as it does without its comments.
TEST(BlockLoweringTest, CommentsInArgumentListsAreWhiteSpace) {
  const dialect::DialectRegistry& core = dialect::DialectRegistry::core();
  using Entries = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::string> types;
    Entries attributes;
  };
  // Shared by the cases that differ only in where the comment stands. The entries are in name
  // order, and the test compares the names in sequence, so a new entry has to go in its sorted
  // place.
  const Entries with_dictionary = {{"arg_attrs", "[{a.b = 1}]"},
                                   {"function_type", "(i32) -> ()"},
                                   {"sym_name", "\"f\""}};
  // The `\n` after each `// c` ends the comment; without it the rest of the line would be
  // swallowed. Arguments with a location but no dictionary add no `arg_attrs`, whereas one
  // dictionary among two arguments gives an entry to both, the first being `{}`.
  const Case cases[] = {
      {"between the type and the dictionary",
       "func.func @f(%a: i32 // c\n{a.b = 1}) {\n  func.return\n}\n", {"i32"}, with_dictionary},
      {"before the colon", "func.func @f(%a // c\n: i32 {a.b = 1}) {\n  func.return\n}\n",
       {"i32"}, with_dictionary},
      {"after the colon", "func.func @f(%a: // c\ni32 {a.b = 1}) {\n  func.return\n}\n",
       {"i32"}, with_dictionary},
      {"inside a shaped type",
       "func.func @f(%a: tensor<?x1 // c\nxf32> {a.b = 1}) {\n  func.return\n}\n",
       {"tensor<?x1xf32>"},
       {{"arg_attrs", "[{a.b = 1}]"},
        {"function_type", "(tensor<?x1xf32>) -> ()"},
        {"sym_name", "\"f\""}}},
      {"between the type and the location",
       "func.func @f(%a: i32 // c\nloc(\"x\":1:2)) {\n  func.return\n}\n", {"i32"},
       {{"function_type", "(i32) -> ()"}, {"sym_name", "\"f\""}}},
      {"a line break before the location",
       "func.func @f(%a: i32\nloc(\"x\":1:2), %b: i1 {a.b = 1}\nloc(unknown)) {\n"
       "  func.return\n}\n",
       {"i32", "i1"},
       {{"arg_attrs", "[{}, {a.b = 1}]"},
        {"function_type", "(i32, i1) -> ()"},
        {"sym_name", "\"f\""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lowered = lower(c.text, {.best_effort = false, .registry = &core});
    ASSERT_TRUE(lowered.has_document()) << ::testing::PrintToString(lowered.messages());
    // Types are compared as the values they spell: a stored spelling keeps
    // the white space that stood for the comment.
    const auto types = lowered.document().block_argument_types(lowered.block(0)).value();
    // The sizes must agree before the loop, which walks `types` but indexes `c.types` with the
    // same position.
    ASSERT_EQ(types.size(), c.types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
      // The expected type is resolved by a separate fixture, so the comparison is between values
      // from two different places and cannot rest on their indices.
      const auto expected = testing::LoweringFixture().resolve_type(c.types[i]);
      ASSERT_TRUE(expected.has_value()) << c.types[i];
      const TypeValue* stored = lowered.document().type_value(types[i]);
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(*stored, *expected) << c.types[i];
    }
    // Attributes too, by name and value.
    std::vector<std::string> names;
    // Only the names are collected here; the values are compared one by one below, through a
    // lookup by name.
    for (const auto& [name, spelling] : lowered.attributes(0)) {
      names.push_back(name);
    }
    std::vector<std::string> expected_names;
    for (const auto& [name, spelling] : c.attributes) {
      expected_names.push_back(name);
      const auto id = lowered.document().attribute_id(lowered.operation(0), name);
      const auto expected = testing::LoweringFixture().resolve_attribute(spelling);
      // Both optionals are dereferenced on the next line, so a missing attribute or an unreadable
      // expected spelling has to end the test here.
      ASSERT_TRUE(id && expected) << name;
      EXPECT_EQ(*lowered.document().attribute_value(*id), *expected) << name;
    }
    // The loop above visits expected attributes alone and would not notice a surplus one.
    // Comparing the full name lists catches that, and checks the order as well.
    EXPECT_EQ(names, expected_names);
  }
}

TEST(BlockLoweringTest, AnArgumentWithoutATypeHasThePlaceholderType) {
  // The use spells `(i32)` for `%a`, yet the block argument keeps the placeholder: its type is not
  // inferred from its uses. The argument is still bound, so the operand refers to it.
  auto lowered = lower(region_with("^bb0(%a):\n  \"test.use\"(%a) : (i32) -> ()\n"));
  EXPECT_EQ(lowered.block_argument_types(0), std::vector<std::string>{"!kavrel.unparsed<>"});
  EXPECT_EQ(lowered.operands(1).at(0), lowered.argument(0));
}

// The arguments a region-clause header declares (`(%a = %x)`) are those of
// the first region's entry block; a later region has its label's own
// (scf.while's `do` region), except in stablehlo's forms, whose regions all
// read the header's (stablehlo.while's `cond` and `do`).
TEST(BlockLoweringTest, HeaderArgumentsBelongToTheFirstRegion) {
  // Both operations get the same shape, so the different outcome for their second regions does not
  // come from these entries.
  const dialect::ShapeEntry entries[] = {
      {.name = "t.while", .shape = dialect::OperationShape::RegionClauses},
      {.name = "stablehlo.while", .shape = dialect::OperationShape::RegionClauses},
  };
  const auto registry = *dialect::DialectRegistry::empty().extend_operation_shapes(entries);
  struct Case {
    std::string_view name;
    std::string_view text;
    // The argument types of the two entry blocks.
    std::vector<std::string> first, second;
  };
  // A header argument such as `%a = %x` has no type beside it, so the placeholder type is
  // expected, also for stablehlo, where `: i32` follows the parentheses.
  const Case cases[] = {
      {.name = "the second region's label declares its own argument",
       .text = "t.while (%a = %x) {\n  \"t.use\"(%a) : (i32) -> ()\n} do {\n"
               "^bb0(%b: i32):\n  \"t.use\"(%b) : (i32) -> ()\n}\n",
       .first = {"!kavrel.unparsed<>"},
       .second = {"i32"}},
      {.name = "a second region without a label has no arguments",
       .text = "t.while (%a = %x) {\n  \"t.use\"(%a) : (i32) -> ()\n} do {\n"
               "  \"t.use\"(%x) : (i32) -> ()\n}\n",
       .first = {"!kavrel.unparsed<>"},
       .second = {}},
      {.name = "stablehlo's regions all read the header's arguments",
       .text = "stablehlo.while(%a = %x) : i32\n cond {\n  \"t.use\"(%a) : (i32) -> ()\n} do {\n"
               "  \"t.use\"(%a) : (i32) -> ()\n}\n",
       .first = {"!kavrel.unparsed<>"},
       .second = {"!kavrel.unparsed<>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // The definition of `%x` is put in front of each text and becomes operation 0. The while is
    // then operation 1, and the uses in its two regions are operations 2 and 3.
    auto lowered =
        lower("%x = \"t.def\"() : () -> i32\n" + std::string(c.text), {.registry = &registry});
    ASSERT_TRUE(lowered.has_document());
    // This lowering runs in the default mode, where a document may exist despite diagnostics, so
    // their absence needs a check of its own.
    EXPECT_EQ(lowered.messages(), std::vector<std::string>{});
    EXPECT_EQ(lowered.block_argument_types(0), c.first);
    EXPECT_EQ(lowered.block_argument_types(1), c.second);
    EXPECT_EQ(lowered.operands(2), std::vector<ValueReference>{lowered.argument(0)});
    // Without arguments of its own, the second region reads `%x` from outside, the result of
    // operation 0. Otherwise the use refers to the argument of block 1. For stablehlo this means
    // that `%a` in `do` is a separate argument from `%a` in `cond`, although both come from one
    // header.
    const ValueReference second_use = c.second.empty() ? lowered.result_of(0) : lowered.argument(1);
    EXPECT_EQ(lowered.operands(3), std::vector<ValueReference>{second_use});
  }
}

TEST(BlockLoweringTest, ARepeatedArgumentKeepsItsPlaceButIsNotBound) {
  const std::string text = region_with(
      "^bb0(%a: i32, %a: f32, %b: i1):\n"
      "  \"test.use\"(%a, %b) : (i32, i1) -> ()\n");
  auto lowered = lower(text);
  EXPECT_EQ(lowered.messages(), std::vector<std::string>{"duplicate block argument `%a` in block"});
  EXPECT_EQ(lowered.result.diagnostics[0].kind, Kind::DuplicateDefinition);
  // The range picks out the second `%a` together with its type, since the first one is the valid
  // definition.
  EXPECT_EQ(lowered.result.diagnostics[0].range, lowered.range_of("%a: f32"));
  EXPECT_EQ(lowered.block_argument_types(0), (std::vector<std::string>{"i32", "f32", "i1"}));
  // `%a` stays bound to the first argument, index 0. The repeated one still occupies index 1, so
  // `%b` is found at index 2; dropping the duplicate would shift it to 1 and break the match with
  // the block's types.
  EXPECT_EQ(lowered.operands(1),
            (std::vector<ValueReference>{lowered.argument(0, 0), lowered.argument(0, 2)}));
}

TEST(BlockLoweringTest, ALabelWrittenTwiceResolvesNothing) {
  // The branch stands in an unlabelled block 0, and the two `^dup` blocks are blocks 1 and 2.
  // Choosing either of them would be arbitrary, so the branch gets no target.
  const std::string text = region_with(
      "  \"test.br\"()[^dup] : () -> ()\n"
      "^dup:\n"
      "  \"test.ret\"() : () -> ()\n"
      "^dup:\n"
      "  \"test.ret\"() : () -> ()\n");
  auto lowered = lower(text);
  // The duplicate label is reported first, although the branch precedes both labels in the text.
  EXPECT_EQ(lowered.messages(), (std::vector<std::string>{"duplicate block label `^dup` in region",
                                                          "unresolved block `^dup`"}));
  // The occurrence number counts from zero, so 1 is the second label. The branch is not counted,
  // as its `^dup` has no colon after it; the search for plain `^dup` below finds the branch first.
  EXPECT_EQ(lowered.result.diagnostics[0].range, lowered.range_of("^dup:", 1));
  EXPECT_EQ(lowered.result.diagnostics[1].kind, Kind::UnresolvedReference);
  EXPECT_EQ(lowered.result.diagnostics[1].range, lowered.range_of("^dup"));
  Document& document = lowered.document();
  // Both blocks keep their label text; the duplicate affects only the resolving of branches.
  EXPECT_EQ(document.string(*document.blocks[1].label), "dup");
  EXPECT_EQ(document.string(*document.blocks[2].label), "dup");
  const Successor& successor = document.successors(lowered.operation(1))->front();
  EXPECT_TRUE(successor.unresolved.has_value());
  // An unresolved successor holds the largest 32-bit value as its block index, so code that
  // follows `target` has to look at `unresolved` first.
  EXPECT_EQ(successor.target.index, BlockIndex(UINT32_MAX));
}

TEST(BlockLoweringTest, TheSameLabelInTwoRegionsIsNoConflict) {
  const std::string text =
      "\"test.two\"() ({\n"
      "  \"test.br\"()[^x] : () -> ()\n"
      "^x:\n"
      "  \"test.ret\"() : () -> ()\n"
      "}, {\n"
      "  \"test.br\"()[^x] : () -> ()\n"
      "^x:\n"
      "  \"test.ret\"() : () -> ()\n"
      "}) : () -> ()\n";
  auto lowered = lower(text, {.best_effort = false});
  ASSERT_TRUE(lowered.has_document()) << ::testing::PrintToString(lowered.messages());
  Document& document = lowered.document();
  // Blocks and operations are numbered across both regions. The first region has blocks 0 and 1
  // and operations 1 and 2, the second has blocks 2 and 3 and operations 3 and 4, so each branch
  // must reach the `^x` of its own region.
  EXPECT_EQ(document.successors(lowered.operation(1))->front().target, lowered.block(1));
  EXPECT_EQ(document.successors(lowered.operation(3))->front().target, lowered.block(3));
}

TEST(BlockLoweringTest, SuccessorArgumentsAreResolvedAndChecked) {
  struct Case {
    std::string_view branch;
    std::vector<std::string> messages;
    std::vector<Kind> kinds;
  } cases[] = {
      {"^bb1 : (%a : i32, %f : f32)", {}, {}},
      {"^bb1 : (%a : i32)", {"successor `^bb1` expects 2 arguments, got 1"}, {Kind::ArityMismatch}},
      {"^bb1 : (%f : f32, %f : f32)",
       {"successor `^bb1` argument 0 has type `f32`, expected `i32`"},
       {Kind::ControlFlow}},
      {"^bb1 : (%p : i64, %a : i32)",
       {"successor `^bb1` argument 0 has type `i64`, expected `i32`",
        "successor `^bb1` argument 1 has type `i32`, expected `f32`"},
       {Kind::ControlFlow, Kind::ControlFlow}},
      {"^bb1 : (%nope : i32, %f : f32)",
       {"unresolved SSA value `%nope`"},
       {Kind::UnresolvedReference}},
      {"^bb1", {"successor `^bb1` expects 2 arguments, got 0"}, {Kind::ArityMismatch}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    const std::string text = region_with(
        "^bb0(%a: i32, %f: f32):\n"
        "  %p = \"test.wide\"() : () -> i64\n"
        "  \"test.br\"()[" +
        std::string(c.branch) +
        "] : () -> ()\n"
        "^bb1(%x: i32, %y: f32):\n"
        "  \"test.ret\"() : () -> ()\n");
    auto lowered = lower(text);
    EXPECT_EQ(lowered.messages(), c.messages);
    // The bound on the diagnostics matters because the message check above does not stop the test:
    // with fewer diagnostics than expected, indexing by `kinds` alone would run past the end.
    for (std::size_t i = 0; i < c.kinds.size() && i < lowered.result.diagnostics.size(); ++i) {
      EXPECT_EQ(lowered.result.diagnostics[i].kind, c.kinds[i]);
    }
    // Operation 0 is the wrapper and 1 defines `%p`, so the branch is operation 2. Its target
    // resolves in each case, since wrong arguments do not make the block itself unknown.
    const Successor& successor = lowered.document().successors(lowered.operation(2))->front();
    EXPECT_EQ(successor.target, lowered.block(1));
    EXPECT_FALSE(successor.unresolved.has_value());
  }
}

// Types are compared as values: a type written through an alias is the
// type it names.
TEST(BlockLoweringTest, ASuccessorArgumentTypedThroughAnAliasHasTheAliasedType) {
  // The branch writes `!t` where the block declares `i32`. Compared as spellings the two would
  // differ and draw the type mismatch diagnostic.
  const std::string text = "!t = i32\n" + region_with(
                                              "^bb0:\n"
                                              "  %s = \"test.one\"() : () -> !t\n"
                                              "  \"test.br\"()[^bb1 : (%s : !t)] : () -> ()\n"
                                              "^bb1(%x: i32):\n"
                                              "  \"test.ret\"() : () -> ()\n");
  auto lowered = lower(text, {.best_effort = false});
  ASSERT_TRUE(lowered.has_document()) << ::testing::PrintToString(lowered.messages());
  EXPECT_TRUE(lowered.messages().empty());
}

TEST(BlockLoweringTest, SuccessorArgumentsAreTheValuesWritten) {
  // `%r:2` places two results ahead of `%s`, so `%s` is the third result of the document but
  // belongs to operation 2. A reference that assumed one result per operation would miss it. The
  // branch also passes `%s` before `%a`, the reverse of their order of definition.
  const std::string text = region_with(
      "^bb0(%a: i32):\n"
      "  %r:2 = \"test.pair\"() : () -> (i32, i32)\n"
      "  %s = \"test.one\"() : () -> i32\n"
      "  \"test.br\"()[^bb1 : (%s : i32, %a : i32)] : () -> ()\n"
      "^bb1(%x: i32, %y: i32):\n"
      "  \"test.ret\"() : () -> ()\n");
  auto lowered = lower(text, {.best_effort = false});
  ASSERT_TRUE(lowered.has_document()) << ::testing::PrintToString(lowered.messages());
  Document& document = lowered.document();
  const Successor& successor = document.successors(lowered.operation(3))->front();
  const auto arguments = *document.successor_arguments(successor);
  EXPECT_EQ(std::vector<ValueReference>(arguments.begin(), arguments.end()),
            (std::vector<ValueReference>{lowered.result_of(2), lowered.argument(0)}));
}

TEST(BlockLoweringTest, AnUnresolvedTargetKeepsItsArguments) {
  // There is no block to check the arguments against, so no arity or type message is expected; the
  // arguments are still resolved one by one.
  const std::string text = region_with(
      "^bb0(%a: i32):\n"
      "  \"test.br\"()[^gone : (%a : i32, %none : i32)] : () -> ()\n");
  auto lowered = lower(text);
  EXPECT_EQ(lowered.messages(),
            (std::vector<std::string>{"unresolved block `^gone`", "unresolved SSA value `%none`"}));
  Document& document = lowered.document();
  const Successor& successor = document.successors(lowered.operation(1))->front();
  // The successor points to the diagnostic that explains it. Index 0 is the message about `^gone`,
  // which comes before the one about `%none`.
  EXPECT_EQ(successor.unresolved->index, DiagnosticIndex(0));
  const auto arguments = *document.successor_arguments(successor);
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0], lowered.argument(0));
  // The unresolved argument keeps its position as a marked reference, so the list stays as long as
  // the text wrote it.
  EXPECT_TRUE(arguments[1].is_unresolved());
}

TEST(BlockLoweringTest, SuccessorsOfTopLevelOperationsNeverResolve) {
  // A top-level operation has no enclosing region whose labels could be searched, so even the
  // usual entry label `^bb0` is reported.
  auto lowered = lower("\"test.br\"()[^bb0] : () -> ()\n");
  EXPECT_EQ(lowered.messages(), std::vector<std::string>{"unresolved block `^bb0`"});
  EXPECT_TRUE(lowered.document().successors(lowered.operation(0))->front().unresolved);
}

TEST(BlockLoweringTest, LabelsOfEnclosingRegionsAreNotTargets) {
  // `^outer` does exist, but in the region around `test.inner`. Labels are looked up only in the
  // branch's own region, unlike SSA values, which an inner region may read from outside, as the
  // use of `%x` in the region header test does.
  const std::string text = region_with(
      "  \"test.inner\"() ({\n"
      "    \"test.br\"()[^outer] : () -> ()\n"
      "  }) : () -> ()\n"
      "^outer:\n"
      "  \"test.ret\"() : () -> ()\n");
  auto lowered = lower(text);
  EXPECT_EQ(lowered.messages(), std::vector<std::string>{"unresolved block `^outer`"});
}

// `({ })` is a region without blocks, as MLIR reads it (a function
// declaration's body), while a written label makes one empty block.
TEST(BlockLoweringTest, AnEmptyRegionHasNoBlocksAndALabelMakesOne) {
  auto empty = lower("\"test.op\"() ({\n}) : () -> ()\n", {.best_effort = false});
  ASSERT_TRUE(empty.has_document());
  // The region itself is still recorded, so an operation with an empty region remains distinct
  // from one without regions.
  ASSERT_EQ(empty.document().regions.size(), 1u);
  EXPECT_EQ(empty.document().blocks.size(), 0u);

  auto labelled = lower("\"test.op\"() ({\n^bb0:\n}) : () -> ()\n", {.best_effort = false});
  ASSERT_TRUE(labelled.has_document());
  ASSERT_EQ(labelled.document().blocks.size(), 1u);
  // The block exists because of its label alone, so code that walks blocks has to allow for one
  // without operations.
  EXPECT_TRUE(labelled.document().block_operations(labelled.block(0))->empty());
}

}  // namespace
}  // namespace kavrel::semantic::lowering
