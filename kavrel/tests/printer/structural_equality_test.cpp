// Whole documents compared: one program built twice with one difference at
// a time, documents that cannot be compared, and nesting as deep as memory
// allows on a small stack.

#include "printer/compare/structural_equality.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "printer/compare/correspondence.hpp"
#include "semantic/verify/structural_validation.hpp"
#include "support/document_builder.hpp"
#include "support/sanitizers.hpp"
#include "support/small_stack_thread.hpp"

namespace kavrel::testing {
namespace {

using printer::compare::Correspondence;
using printer::compare::structurally_eq;
using semantic::Document;
using semantic::LocationValue;
using semantic::OperationId;
using semantic::TypeId;

enum class Location { None, Unknown, File, OtherLine };

// The resources a `dense_resource<blob>` attribute would name.
constexpr std::string_view RESOURCES =
    "{-#\n  dialect_resources: {\n    builtin: {\n      blob: \"0x0400000001000000\"\n    }\n"
    "  }\n#-}";

// What one copy of the sample program does differently. The defaults give
//
//   "func.func"() ({
//   ^bb0(%a: i32, %b: i32):
//     %c = "arith.addi"(%a, %b) : (i32, i32) -> i32
//     %t = "test.flag"() {flag = true, value = 1.0 : f32} : () -> i1
//     "cf.cond_br"(%t)[^bb1(%c : i32), ^bb2(%c : i32)] : (i1) -> ()
//   ^bb1(%x: i32):
//     "func.return"(%x) : (i32) -> ()
//   ^bb2(%y: i32):
//     "func.return"(%y) : (i32) -> ()
//   }) {function_type = (i32, i32) -> i32, sym_name = "f"} : () -> ()
// Where the function keeps one of its entries.
enum class Held : std::uint8_t { Attribute, Property };

// The function's entries: its inherent `sym_name` and `function_type`,
// and optionally `sym_visibility` (inherent too) and `t.x` (not).
struct FunctionEntries {
  Held name = Held::Attribute;
  Held type = Held::Attribute;
  std::optional<Held> visibility{};
  std::optional<Held> other{};
  std::string symbol = "f";
  // `sym_name` once more, as an attribute holding this symbol, beside the
  // one above.
  std::optional<std::string> second_name{};
};

struct Knobs {
  // How the program is stored or written, which does not count.
  std::vector<std::optional<std::string>> labels = {std::nullopt, "bb1", "bb2"};
  std::string argument_name{};
  bool later_stamps = false;
  bool other_entries_first = false;
  bool erased_slot = false;
  std::uint32_t source_offset = 0;
  std::optional<std::string> unparsed_text{};
  std::optional<std::string> callee_attribute{};
  // What the program is.
  std::string add_name = "arith.addi";
  std::uint32_t result_width = 32;
  bool operands_swapped = false;
  bool explicit_function_type = false;
  bool flag = true;
  std::string value_text = "1.0:f32";
  bool entries_swapped = false;
  bool value_as_property = false;
  std::string value_name = "value";
  Location location = Location::None;
  bool targets_swapped = false;
  bool argument_passed = false;
  bool extra_root = false;
  bool extra_region = false;
  bool extra_block_argument = false;
  bool extra_operation = false;
  bool extra_block = false;
  // The locations of the entry block's two arguments; no list at all when
  // empty.
  std::vector<Location> argument_locations{};
  FunctionEntries function{};
  // The file metadata sections, which are part of the program.
  std::vector<std::string> metadata = {std::string(RESOURCES)};
};

// A new entry of the document's location table; none for Location::None.
std::optional<semantic::LocationId> location_of(Document& document, Location location) {
  switch (location) {
    case Location::None:
      return std::nullopt;
    case Location::Unknown:
      return *document.push_location(LocationValue::Unknown{}, "loc(unknown)");
    case Location::File:
      return *document.push_location(LocationValue::FileLineColumn{"\"a.mlir\"", 3, 4},
                                     "loc(\"a.mlir\":3:4)");
    case Location::OtherLine:
      return *document.push_location(LocationValue::FileLineColumn{"\"a.mlir\"", 5, 4},
                                     "loc(\"a.mlir\":5:4)");
  }
  return std::nullopt;
}

Document program(const Knobs& k) {
  DocumentBuilder b(stamps_after(k.later_stamps ? 3 : 0), semantic::RetentionMode::Semantic);
  Document& document = b.document();
  if (k.other_entries_first) {
    b.float_type("f64");
    b.string_attribute("unrelated");
    b.location(LocationValue::Unknown{}, "unknown");
    EXPECT_TRUE(document.intern_string("test.unrelated").has_value());
  }
  // Erased below: its slot stays in the arena, dead, and no list names it.
  const std::optional<OperationId> erased =
      k.erased_slot ? std::optional(b.root("test.erased")) : std::nullopt;
  const auto range = [&](std::uint32_t start) {
    return source::TextRange{start + k.source_offset, start + k.source_offset + 10};
  };
  const TypeId i32 = b.integer_type(32);
  const TypeId result = b.integer_type(k.result_width);
  const TypeId i1 = b.integer_type(1);

  std::vector<TypeId> entry_types = {i32, i32};
  if (k.extra_block_argument) {
    entry_types.push_back(i32);
  }
  OpParts function_parts = OpParts().regions(k.extra_region ? 2 : 1).source_range(range(0));
  const auto add_entry = [&](Held held, std::string name, semantic::AttributeId value) {
    if (held == Held::Attribute) {
      function_parts.attribute(std::move(name), value);
    } else {
      function_parts.property(std::move(name), value);
    }
  };
  const FunctionEntries& entries = k.function;
  add_entry(entries.type, "function_type",
            b.type_attribute(b.function_type({i32, i32}, {result})));
  add_entry(entries.name, "sym_name", b.string_attribute(entries.symbol));
  if (entries.second_name) {
    function_parts.attribute("sym_name", b.string_attribute(*entries.second_name));
  }
  if (entries.visibility) {
    add_entry(*entries.visibility, "sym_visibility", b.string_attribute("private"));
  }
  if (entries.other) {
    add_entry(*entries.other, "t.x", b.bool_attribute(true));
  }
  const OperationId func = b.root("func.func", std::move(function_parts));
  const semantic::RegionId body = b.region(func);
  const semantic::BlockId entry = b.add_block(body, entry_types, k.labels[0]);

  OpParts add = OpParts().results({result}).source_range(range(20));
  if (k.operands_swapped) {
    add.operands({b.argument(entry, 1), b.argument(entry, 0)});
  } else {
    add.operands({b.argument(entry, 0), b.argument(entry, 1)});
  }
  if (k.explicit_function_type) {
    add.function_type(b.function_type({i32}, {result}));
  }
  const OperationId sum = b.append(entry, k.add_name, std::move(add));

  OpParts flag_parts = OpParts().results({i1}).source_range(range(40));
  const semantic::AttributeId flag = b.bool_attribute(k.flag);
  const semantic::AttributeId value =
      b.attribute(semantic::AttributeValue::Float{k.value_text}, k.value_text);
  if (k.value_as_property) {
    flag_parts.attribute("flag", flag).property(k.value_name, value);
  } else if (k.entries_swapped) {
    flag_parts.attribute(k.value_name, value).attribute("flag", flag);
  } else {
    flag_parts.attribute("flag", flag).attribute(k.value_name, value);
  }
  if (k.location == Location::Unknown) {
    flag_parts.location(b.location(LocationValue::Unknown{}, "unknown"));
  } else if (k.location == Location::File) {
    flag_parts.location(
        b.location(LocationValue::FileLineColumn{"\"a.mlir\"", 3, 4}, "\"a.mlir\":3:4"));
  }
  if (k.unparsed_text) {
    flag_parts.unparsed_text(*k.unparsed_text);
  }
  if (k.callee_attribute) {
    flag_parts.callee_attribute(*k.callee_attribute);
  }
  const OperationId test_flag = b.append(entry, "test.flag", std::move(flag_parts));

  const semantic::BlockId first = b.add_block(body, {result}, k.labels[1]);
  const semantic::BlockId second = b.add_block(body, {result}, k.labels[2]);
  const semantic::ValueReference passed = k.argument_passed ? b.argument(entry, 0) : b.result(sum);
  b.append(entry, "cf.cond_br",
           OpParts()
               .operands({b.result(test_flag)})
               .successor(k.targets_swapped ? second : first, {passed})
               .successor(k.targets_swapped ? first : second, {passed})
               .source_range(range(60)));
  b.append(first, "func.return", OpParts().operands({b.argument(first)}));
  b.append(second, "func.return", OpParts().operands({b.argument(second)}));
  if (k.extra_operation) {
    b.append(second, "test.nop");
  }
  if (k.extra_block) {
    b.add_block(body);
  }
  if (k.extra_root) {
    b.root("test.extra");
  }
  Document done = std::move(b).finish();
  for (const std::string& section : k.metadata) {
    done.file_metadata.emplace_back(section);
  }
  if (erased) {
    done.operation_live[erased->index.index()] = 0;
    ++done.root_operation_range.start;
    --done.root_operation_range.length;
  }
  if (!k.argument_locations.empty()) {
    std::vector<std::optional<semantic::LocationId>>& locations =
        done.blocks[entry.index.index()].argument_locations;
    for (const Location location : k.argument_locations) {
      locations.push_back(location_of(done, location));
    }
  }
  if (!k.argument_name.empty()) {
    const semantic::StringIndex name = *done.intern_string(k.argument_name);
    for (semantic::Block& block : done.blocks) {
      block.argument_names.assign(block.argument_names.size(), name);
    }
  }
  return done;
}

// The correspondence first and the comparison after it, as two steps.
bool in_two_steps(const Document& a, const Document& b) {
  const auto correspondence = Correspondence::build(a, b);
  return correspondence && correspondence->equal_documents(a, b);
}

// Both ways round, since the counts are taken on the first document, and
// in one walk as in two steps.
void expect_comparison(const Document& a, const Document& b, bool equal) {
  EXPECT_EQ(structurally_eq(a, b), equal);
  EXPECT_EQ(structurally_eq(b, a), equal);
  EXPECT_EQ(in_two_steps(a, b), equal);
  EXPECT_EQ(in_two_steps(b, a), equal);
}

TEST(StructuralEqualityTest, OneProgramWrittenAndStoredApart) {
  struct Case {
    const char* name;
    Knobs knobs;
  };
  const Case cases[] = {
      {"built twice alike", {}},
      {"other block labels", {.labels = {"entry", "yes", "no"}}},
      {"value names", {.argument_name = "arg"}},
      {"other generations", {.later_stamps = true}},
      {"tables filled in another order", {.other_entries_first = true}},
      {"an erased slot in the arena", {.erased_slot = true}},
      {"other source positions", {.source_offset = 1000}},
      {"unparsed custom text", {.unparsed_text = "test.flag {custom text}"}},
      {"a callee attribute name", {.callee_attribute = "callee"}},
      {"both with a location", {.location = Location::Unknown}},
      {"file metadata laid out and commented otherwise",
       {.metadata = {"{-# dialect_resources: {builtin: {  // one blob\n"
                     "blob:\"0x0400000001000000\"}} #-}"}}},
  };
  const Document base = program({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Knobs reference;
    reference.location = c.knobs.location;
    expect_comparison(program(reference), program(c.knobs), true);
  }
  EXPECT_TRUE(structurally_eq(base, base));
  const Document copy = base;
  EXPECT_TRUE(structurally_eq(base, copy));
}

TEST(StructuralEqualityTest, ProgramsThatDiffer) {
  struct Case {
    const char* name;
    Knobs knobs;
  };
  const Case cases[] = {
      {"one more trailing zero", {.value_text = "1.00:f32"}},
      {"no location against the unknown location", {.location = Location::Unknown}},
      {"a location", {.location = Location::File}},
      {"a boolean", {.flag = false}},
      {"an operation name", {.add_name = "arith.subi"}},
      {"a result type", {.result_width = 64}},
      {"a function type", {.explicit_function_type = true}},
      {"operands swapped", {.operands_swapped = true}},
      {"attribute entries in another order", {.entries_swapped = true}},
      {"an attribute held as a property", {.value_as_property = true}},
      {"an attribute name", {.value_name = "other"}},
      {"successors to other blocks", {.targets_swapped = true}},
      {"a block argument passed for a result", {.argument_passed = true}},
      {"another root", {.extra_root = true}},
      {"another region", {.extra_region = true}},
      {"another block", {.extra_block = true}},
      {"another block argument", {.extra_block_argument = true}},
      {"another operation", {.extra_operation = true}},
      {"another resource blob",
       {.metadata = {"{-# dialect_resources: { builtin: { blob: \"0x0400000002000000\" } } #-}"}}},
      {"a resource key split by white space",
       {.metadata = {"{-# dialect_resources: { built in: { blob: \"0x0400000001000000\" } } #-}"}}},
      {"blanks inside the blob's string",
       {.metadata = {"{-# dialect_resources: { builtin: { blob: \"0x04000000 01000000\" } } #-}"}}},
      {"no file metadata", {.metadata = {}}},
      {"the section twice", {.metadata = {std::string(RESOURCES), std::string(RESOURCES)}}},
  };
  const Document base = program({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_comparison(base, program(c.knobs), false);
  }
}

// A block argument's location is part of the program, as an operation's
// is; a list that holds no location is as good as none.
TEST(StructuralEqualityTest, BlockArgumentLocationsCount) {
  using L = Location;
  struct Case {
    const char* name;
    std::vector<Location> first;
    std::vector<Location> second;
    bool equal;
  };
  const Case cases[] = {
      {"the same location on the same argument", {L::None, L::File}, {L::None, L::File}, true},
      {"a list of absent locations and no list", {L::None, L::None}, {}, true},
      {"one argument located, the other not", {L::None, L::File}, {}, false},
      {"the location on the other argument", {L::None, L::File}, {L::File, L::None}, false},
      {"another line", {L::File, L::None}, {L::OtherLine, L::None}, false},
      {"the unknown location against a file", {L::Unknown, L::None}, {L::File, L::None}, false},
      {"the unknown location against none", {L::Unknown, L::None}, {L::None, L::None}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Document first = program({.argument_locations = c.first});
    const Document second = program({.argument_locations = c.second});
    ASSERT_TRUE(semantic::validate_structure(first).has_value());
    ASSERT_TRUE(semantic::validate_structure(second).has_value());
    expect_comparison(first, second, c.equal);
  }
}

// A function's inherent attributes are one set whether the document holds
// them as attributes (as the custom form reads them) or as properties (as
// MLIR's generic form writes them); every other entry keeps its place.
TEST(StructuralEqualityTest, AFunctionsInherentAttributesMayBeProperties) {
  struct Case {
    const char* name;
    FunctionEntries a;
    FunctionEntries b;
    bool equal;
  };
  const Case cases[] = {
      {"name and type as properties", {}, {.name = Held::Property, .type = Held::Property}, true},
      {"the name alone as a property", {}, {.name = Held::Property}, true},
      {"the type alone as a property", {.name = Held::Property}, {.type = Held::Property}, true},
      {"the visibility either way",
       {.visibility = Held::Attribute},
       {.name = Held::Property, .visibility = Held::Property},
       true},
      {"another name held otherwise", {}, {.name = Held::Property, .symbol = "g"}, false},
      {"a visibility against none", {}, {.visibility = Held::Property}, false},
      // MLIR reads the property where both lists state a name.
      {"a name stated in both lists",
       {.name = Held::Property},
       {.name = Held::Property, .second_name = "f"},
       true},
      {"the property's name over the attribute's",
       {},
       {.name = Held::Property, .second_name = "g"},
       true},
      {"the attribute's name under the property's",
       {.symbol = "g"},
       {.name = Held::Property, .second_name = "g"},
       false},
      {"a name stated twice in one list", {}, {.second_name = "f"}, false},
      {"an attribute that is not inherent held as a property",
       {.other = Held::Attribute},
       {.other = Held::Property},
       false},
      {"inherent ones moved beside one that is not",
       {.other = Held::Attribute},
       {.name = Held::Property, .type = Held::Property, .other = Held::Attribute},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_comparison(program({.function = c.a}), program({.function = c.b}), c.equal);
  }
}

TEST(StructuralEqualityTest, ShapeMismatchesLeaveNoCorrespondence) {
  const Document base = program({});
  for (const Knobs& knobs :
       {Knobs{.extra_root = true}, Knobs{.extra_region = true}, Knobs{.extra_block = true},
        Knobs{.extra_block_argument = true}, Knobs{.extra_operation = true}}) {
    EXPECT_FALSE(Correspondence::build(base, program(knobs)).has_value());
  }
  // Different contents of the same shape do correspond.
  const Document other = program({.add_name = "arith.subi", .targets_swapped = true});
  const auto correspondence = Correspondence::build(base, other);
  ASSERT_TRUE(correspondence.has_value());
  EXPECT_FALSE(correspondence->equal_documents(base, other));
  // One function, one region, three blocks, six operations.
  EXPECT_EQ(correspondence->operation_count(), 6u);
  EXPECT_EQ(correspondence->region_count(), 1u);
  EXPECT_EQ(correspondence->block_count(), 3u);
}

TEST(StructuralEqualityTest, PartnersArePositional) {
  const Document a = program({});
  const Document b = program({.other_entries_first = true, .erased_slot = true});
  const auto correspondence = Correspondence::build(a, b);
  ASSERT_TRUE(correspondence.has_value());
  const OperationId root_a = a.root_operations()[0];
  const OperationId root_b = b.root_operations()[0];
  EXPECT_NE(root_a.index, root_b.index);
  EXPECT_EQ(correspondence->operation_partner(root_a, a, b), root_b);
  const semantic::RegionId region_a = (*a.operation_regions(root_a))[0];
  const semantic::RegionId region_b = (*b.operation_regions(root_b))[0];
  EXPECT_EQ(correspondence->region_partner(region_a, a, b), region_b);
  const auto blocks_a = *a.regions[region_a.index.index()].blocks(a);
  const auto blocks_b = *b.regions[region_b.index.index()].blocks(b);
  for (std::size_t i = 0; i < blocks_a.size(); ++i) {
    EXPECT_EQ(correspondence->block_partner(blocks_a[i], a, b), blocks_b[i]);
  }
  // An outdated handle of a recorded slot has no partner.
  OperationId outdated = root_a;
  ++outdated.generation;
  EXPECT_FALSE(correspondence->operation_partner(outdated, a, b).has_value());
  EXPECT_TRUE(correspondence->equal_operation(root_a, root_b, a, b));
  EXPECT_TRUE(correspondence->equal_documents(a, b));
}

TEST(StructuralEqualityTest, UnparsedOperationsCompareByWhatTheyHold) {
  // The same name, operands and result types with different custom text.
  expect_comparison(program({.unparsed_text = "test.flag <a>"}),
                    program({.unparsed_text = "test.flag   <b>"}), true);
}

TEST(StructuralEqualityTest, AnIncompleteDocumentEqualsNothingNotEvenItself) {
  Document incomplete = program({});
  ASSERT_TRUE(
      incomplete.push_diagnostic({"unreadable", {}, semantic::SemanticDiagnosticKind::Syntax})
          .has_value());
  const Document complete = program({});
  EXPECT_FALSE(structurally_eq(incomplete, incomplete));
  EXPECT_FALSE(structurally_eq(incomplete, complete));
  EXPECT_FALSE(structurally_eq(complete, incomplete));
  // The structure alone is the same.
  EXPECT_TRUE(in_two_steps(incomplete, complete));
}

TEST(StructuralEqualityTest, AnInvalidDocumentEqualsNothingNotEvenItself) {
  // A result type handle that outlived its entry: both sides hold the same
  // fault, so the structure alone compares equal, but the document fails
  // validation.
  Document stale = program({});
  const OperationId sum = (*stale.block_operations((*stale.regions[0].blocks(stale))[0]))[0];
  ASSERT_EQ(*stale.operation_name(sum), "arith.addi");
  ++stale.type_generations[(*stale.result_types(sum))[0].index.index()];
  ASSERT_FALSE(semantic::validate_structure(stale).has_value());
  EXPECT_TRUE(in_two_steps(stale, stale));
  EXPECT_FALSE(structurally_eq(stale, stale));
  EXPECT_FALSE(structurally_eq(stale, program({})));
  EXPECT_FALSE(structurally_eq(program({}), stale));
}

TEST(StructuralEqualityTest, EmptyDocumentsAreEqual) {
  const Document a = DocumentBuilder().finish();
  const Document b = DocumentBuilder().finish();
  expect_comparison(a, b, true);
  expect_comparison(a, program({}), false);
}

// The function and its body, but the body's first block also lists an
// operation whose own region holds that block's parent: every link agrees,
// yet no root reaches the loop.
Document with_unreachable_loop() {
  DocumentBuilder b;
  const OperationId func = b.root("func.func", OpParts().regions(1));
  const semantic::BlockId entry = b.add_block(b.region(func));
  b.append(entry, "func.return");
  const OperationId loop = b.root("test.loop", OpParts().regions(1));
  const semantic::BlockId inner = b.add_block(b.region(loop));
  const OperationId inner_op = b.append(inner, "test.inner");
  Document document = std::move(b).finish();
  document.root_operation_range.length = 1;
  document.operations[loop.index.index()].parent = inner;
  const std::vector<OperationId> listed = {inner_op, loop};
  document.blocks[inner.index.index()].operations = *document.operation_id_pool.push(listed);
  return document;
}

TEST(StructuralEqualityTest, OperationsNoRootReachesMakeADocumentUnequal) {
  const Document looped = with_unreachable_loop();
  // Every link agrees, so validation passes it; the counts tell.
  ASSERT_TRUE(semantic::validate_structure(looped).has_value());
  DocumentBuilder b;
  const OperationId func = b.root("func.func", OpParts().regions(1));
  b.append(b.add_block(b.region(func)), "func.return");
  const Document plain = std::move(b).finish();
  EXPECT_FALSE(structurally_eq(looped, plain));
  EXPECT_FALSE(structurally_eq(looped, looped));
  EXPECT_TRUE(structurally_eq(plain, plain));
}

TEST(StructuralEqualityTest, EntitiesListedTwiceMakeADocumentUnequal) {
  DocumentBuilder b;
  const OperationId func = b.root("func.func", OpParts().regions(1));
  const semantic::RegionId body = b.region(func);
  const semantic::BlockId entry = b.add_block(body);
  const OperationId nop = b.append(entry, "test.nop");
  b.append(entry, "test.other");
  const Document sound = std::move(b).finish();
  ASSERT_TRUE(structurally_eq(sound, sound));

  // An operation listed twice in place of another, which no list names now.
  Document operation_twice = sound;
  const std::vector<OperationId> operations = {nop, nop};
  operation_twice.blocks[entry.index.index()].operations =
      *operation_twice.operation_id_pool.push(operations);
  // The function's one region listed twice.
  Document region_twice = sound;
  const std::vector<semantic::RegionId> regions = {body, body};
  region_twice.operations[func.index.index()].regions = *region_twice.region_id_pool.push(regions);
  // The region's one block listed twice.
  Document block_twice = sound;
  const std::vector<semantic::BlockId> blocks = {entry, entry};
  block_twice.regions[body.index.index()].block_range =
      block_twice.owned(*block_twice.block_id_pool.push(blocks));

  for (const Document* twice : {&operation_twice, &region_twice, &block_twice}) {
    // Both sides have the same shape, so the correspondence exists.
    ASSERT_TRUE(Correspondence::build(*twice, *twice).has_value());
    EXPECT_FALSE(structurally_eq(*twice, *twice));
  }
}

TEST(StructuralEqualityTest, UnresolvedReferencesNeverMatch) {
  DocumentBuilder b;
  const OperationId func = b.root("func.func", OpParts().regions(1));
  const semantic::BlockId entry = b.add_block(b.region(func));
  const semantic::DiagnosticId unreadable = b.diagnostic("use of an undefined value");
  const OperationId user = b.append(
      entry, "test.use", OpParts().operands({semantic::ValueReference::unresolved(unreadable)}));
  const OperationId branch = b.append(entry, "test.br", OpParts().unresolved_successor(unreadable));
  const Document document = std::move(b).finish();
  const auto correspondence = Correspondence::build(document, document);
  ASSERT_TRUE(correspondence.has_value());
  EXPECT_FALSE(correspondence->equal_operation(user, user, document, document));
  EXPECT_FALSE(correspondence->equal_operation(branch, branch, document, document));
  EXPECT_FALSE(correspondence->equal_values(document.operands(user), document.operands(user),
                                            document, document));
  EXPECT_TRUE(correspondence->equal_values(std::nullopt, std::nullopt, document, document));
  EXPECT_FALSE(
      correspondence->equal_values(document.operands(user), std::nullopt, document, document));
}

// Two functions; the first uses a value that the second function's body
// defines later in the walk, and branches into that body.
Document forward_references(std::uint32_t result_used, bool second_block_target) {
  DocumentBuilder b;
  const TypeId i32 = b.integer_type(32);
  const OperationId f = b.root("test.graph", OpParts().regions(1));
  const OperationId g = b.root("test.graph", OpParts().regions(1));
  const semantic::BlockId f_body = b.add_block(b.region(f));
  const semantic::BlockId g_body = b.add_block(b.region(g));
  const semantic::BlockId g_exit = b.add_block(b.region(g), {i32});
  const OperationId later = b.append(g_body, "test.def", OpParts().results({i32, i32}));
  b.append(f_body, "test.use",
           OpParts()
               .operands({b.result(later, result_used)})
               .successor(second_block_target ? g_exit : g_body));
  b.append(g_exit, "test.end");
  return std::move(b).finish();
}

TEST(StructuralEqualityTest, ReferencesToEntitiesMetLaterInTheWalk) {
  expect_comparison(forward_references(1, true), forward_references(1, true), true);
  expect_comparison(forward_references(1, true), forward_references(0, true), false);
  expect_comparison(forward_references(1, true), forward_references(1, false), false);
}

// `depth` operations, each in the only block of the one before's region.
Document nest(std::size_t depth) {
  DocumentBuilder b;
  OperationId operation = b.root("test.nest", OpParts().regions(1));
  for (std::size_t level = 1; level < depth; ++level) {
    const semantic::BlockId block = b.add_block(b.region(operation), {b.index_type()});
    operation = b.append(block, "test.nest", OpParts().operands({b.argument(block)}).regions(1));
  }
  return std::move(b).finish();
}

TEST(StructuralEqualityTest, DeepNestingComparesOnASmallStack) {
  // Far more levels than a recursive walk could take on these stacks.
  constexpr std::size_t DEPTH = 10'000;
  const Document a = nest(DEPTH);
  const Document b = nest(DEPTH);
  // The same with another name for the innermost operation.
  Document c = b;
  c.operations.back().name = *c.intern_string("test.other");
  // An unoptimised sanitizer build keeps a larger reserve of the stack.
  run_on_stack_of(KAVREL_TEST_SANITIZED ? 1024 * 1024 : 64 * 1024, [&] {
    EXPECT_TRUE(structurally_eq(a, b));
    EXPECT_FALSE(structurally_eq(a, c));
    const auto correspondence = Correspondence::build(a, b);
    ASSERT_TRUE(correspondence.has_value());
    EXPECT_TRUE(
        correspondence->equal_operation(a.root_operations()[0], b.root_operations()[0], a, b));
  });
}

TEST(StructuralEqualityConcurrencyTest, ComparisonsOnManyThreadsOnlyRead) {
  // Comparison takes no lock: it must write nothing that documents share.
  const Document a = program({});
  const Document b = program({.labels = {"x", "y", "z"}, .later_stamps = true});
  const Document c = program({.value_text = "1.00:f32"});
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        if (!structurally_eq(a, b) || structurally_eq(a, c) || !structurally_eq(b, a)) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kavrel::testing
