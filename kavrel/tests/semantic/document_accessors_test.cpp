// Reading a document through its accessors: every handle and range is
// checked, and a failed check answers nothing instead of reading out of
// bounds.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/edit_inputs.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

using testing::DocumentBuilder;
using testing::OpParts;

// func.func with two blocks; the entry block adds its arguments and
// branches to the second, which returns.
struct Fixture {
  // The handles below carry this document's identity and work only with it. Asked of another
  // fixture's document they fail, even though the indexes are the same.
  Document document;
  OperationId func;
  OperationId add;
  OperationId branch;
  OperationId ret;
  BlockId entry;
  BlockId exit;
  TypeId i32;
  AttributeId name;
};

// Builds the operations in the order func, add, branch, ret, and tests rely on that order as slots
// 0 to 3. The document set first only fills the field, and the builder's result replaces it at the
// end.
Fixture make_fixture(RetentionMode retention = RetentionMode::Semantic) {
  DocumentBuilder b(retention);
  Fixture f{.document = Document(allocate_document_identity(),
                                 std::make_shared<HandleIdentityState>(), retention),
            .func = {}, .add = {}, .branch = {}, .ret = {}, .entry = {}, .exit = {},
            .i32 = {}, .name = {}};
  f.i32 = b.integer_type(32);
  f.name = b.string_attribute("f");
  const AttributeId visibility = b.string_attribute("private");
  // sym_name is given twice on purpose, first as "f" and then as "private", so that tests can tell
  // which entry a lookup by name picks. function_type goes in as a property and must not turn up
  // among the attributes.
  f.func = b.root("func.func", OpParts()
                                   .attribute("sym_name", f.name)
                                   .attribute("sym_visibility", visibility)
                                   .attribute("sym_name", visibility)
                                   .property("function_type", b.type_attribute(b.function_type(
                                                                  {f.i32, f.i32}, {f.i32})))
                                   .regions(1)
                                   .source_range({0, 100}));
  // Both blocks are made before any operation goes into them, because the branch needs the id of
  // the exit block as its target.
  f.entry = b.add_block(b.region(f.func), {f.i32, f.i32});
  f.exit = b.add_block(b.region(f.func), {f.i32}, "bb1");
  f.add = b.append(f.entry, "arith.addi",
                   OpParts().operands({b.argument(f.entry, 0), b.argument(f.entry, 1)}).results({f.i32}));
  f.branch = b.append(f.entry, "cf.br", OpParts().successor(f.exit, {b.result(f.add)}));
  f.ret = b.append(f.exit, "func.return", OpParts().operands({b.argument(f.exit)}));
  // finish uses the builder up. The ids collected above stay valid for the document it returns.
  f.document = std::move(b).finish();
  return f;
}

// The accessors wrap their answers in an optional that is empty for a failed handle, so
// dereferencing directly is fine only because these handles are current.
TEST(DocumentAccessorsTest, ACurrentOperationAnswersEveryAccessor) {
  const Fixture f = make_fixture();
  const Document& d = f.document;
  EXPECT_EQ(d.operation_name(f.add), "arith.addi");
  EXPECT_EQ(d.operation_name_index(f.add), d.existing_string_index("arith.addi"));
  EXPECT_EQ(d.operands(f.add)->size(), 2u);
  EXPECT_EQ((*d.operands(f.add))[1], ValueReference(BlockArgument{f.entry, 1}));
  EXPECT_EQ(d.result_types(f.add)->size(), 1u);
  EXPECT_EQ(d.successors(f.branch)->size(), 1u);
  EXPECT_EQ(d.successors(f.branch)->front().target, f.exit);
  EXPECT_EQ(d.successor_arguments(d.successors(f.branch)->front())->front(),
            ValueReference(OperationResult{f.add, 0}));
  EXPECT_EQ(d.operation_regions(f.func)->size(), 1u);
  // An operation without regions answers an empty list, which is not the same as the missing
  // answer of a bad handle.
  EXPECT_EQ(d.operation_regions(f.add)->size(), 0u);
  EXPECT_EQ(d.type_spelling(*d.function_type(f.add)), "(i32, i32) -> i32");
  // The function type is made of operands and results. The value that the branch hands to its
  // successor is not an operand, so it does not appear.
  EXPECT_EQ(d.type_spelling(*d.function_type(f.branch)), "() -> ()");
  EXPECT_EQ(d.operation_source_range(f.func), (source::TextRange{0, 100}));
  EXPECT_EQ(d.operation_is_unparsed(f.add), false);
  EXPECT_EQ(d.operation_unparsed_text(f.add), std::nullopt);
  // There are two levels here: the outer optional says whether the handle was good, the inner one
  // whether the operation has a location. std::in_place fills the outer level; a bare std::nullopt
  // would stand for a failed handle.
  EXPECT_EQ(d.operation_location_id(f.add),
            std::optional<std::optional<LocationId>>(std::in_place, std::nullopt));
  EXPECT_EQ(d.block_argument_types(f.entry)->size(), 2u);
  EXPECT_EQ(d.block_operations(f.entry)->size(), 2u);
  EXPECT_EQ(d.block_operations(f.exit)->front(), f.ret);
  const Region& region = *d.region(d.operation_regions(f.func)->front());
  EXPECT_EQ(region.parent, f.func);
  ASSERT_TRUE(region.blocks(d).has_value());
  EXPECT_EQ(std::vector<BlockId>(region.blocks(d)->begin(), region.blocks(d)->end()),
            (std::vector<BlockId>{f.entry, f.exit}));
  EXPECT_EQ(d.string(*d.block(f.exit)->label), "bb1");
  EXPECT_EQ(d.block(f.entry)->label, std::nullopt);
  // Only the function is a root. The operations nested in its blocks are reached through its
  // region.
  EXPECT_EQ(std::vector<OperationId>(d.root_operations().begin(), d.root_operations().end()),
            (std::vector<OperationId>{f.func}));
}

// Tries three ways for a handle to fail: an erased slot, another document's owner, and a
// generation one ahead of the slot's. Each accessor has to check for itself, as callers may use
// any of them first.
TEST(DocumentAccessorsTest, FailedHandlesAnswerNothing) {
  Fixture f = make_fixture();
  // Built by the same steps, so its add has the same index as the one in f, and only the owner can
  // give it away.
  const Fixture other = make_fixture();
  Document& d = f.document;
  const OperationId outdated{f.add.owner, f.add.index, f.add.generation + 1};
  // Clears the live flag and leaves the record in its slot. The accessors must consult the flag,
  // since the old data is still there to be read.
  d.operation_live[f.ret.index.index()] = 0;
  for (const OperationId& bad : {f.ret, other.add, outdated}) {
    EXPECT_EQ(d.operation(bad), nullptr);
    EXPECT_EQ(d.operation_name(bad), std::nullopt);
    EXPECT_EQ(d.operation_name_index(bad), std::nullopt);
    EXPECT_EQ(d.operands(bad), std::nullopt);
    EXPECT_EQ(d.result_types(bad), std::nullopt);
    EXPECT_EQ(d.operation_attributes(bad), std::nullopt);
    EXPECT_EQ(d.operation_properties(bad), std::nullopt);
    EXPECT_EQ(d.successors(bad), std::nullopt);
    EXPECT_EQ(d.operation_regions(bad), std::nullopt);
    EXPECT_EQ(d.function_type(bad), std::nullopt);
    EXPECT_EQ(d.operation_source_range(bad), std::nullopt);
    EXPECT_EQ(d.operation_syntax_range(bad), std::nullopt);
    EXPECT_EQ(d.operation_is_unparsed(bad), std::nullopt);
    EXPECT_EQ(d.operation_unparsed_text(bad), std::nullopt);
    EXPECT_EQ(d.operation_location_id(bad), std::nullopt);
    // attributes and properties return a range to loop over, not an optional, so a bad handle
    // gives an empty range.
    EXPECT_EQ(d.attributes(bad).begin(), d.attributes(bad).end());
    EXPECT_EQ(d.properties(bad).begin(), d.properties(bad).end());
    EXPECT_EQ(d.attribute_entry(bad, 0), std::nullopt);
    EXPECT_EQ(d.attribute_id(bad, "sym_name"), std::nullopt);
  }
  EXPECT_EQ(d.block_operations(other.entry), std::nullopt);
  // The fixture has blocks 0 and 1 and the single region 0, so these are the first indexes out of
  // bounds. The owner is right, which leaves the bounds check alone to refuse them.
  EXPECT_EQ(d.block_argument_types({d.identity_value, BlockIndex(2)}), std::nullopt);
  EXPECT_EQ(d.region({d.identity_value, RegionIndex(1)}), nullptr);
}

// Damages stored ranges by hand. Each accessor must check a range against its pool before making a
// view of it.
TEST(DocumentAccessorsTest, RangesPastAPoolAreAbsentAndTheRootListEmpty) {
  Fixture f = make_fixture();
  Document& d = f.document;
  Operation& add = d.operations[f.add.index.index()];
  // The list keeps its length of 2, so it covers the last pool entry and one that does not exist.
  add.operands.start = static_cast<std::uint32_t>(d.value_reference_pool.size()) - 1;  // one past
  add.results.length = 0xFFFFFFFF;
  // In 32 bits, 0xFFFFFFFF + 2 wraps round to 1 and would pass a simple check of the end against
  // the pool size. The range must be refused all the same.
  add.attributes.start = 0xFFFFFFFF;
  add.attributes.length = 2;
  EXPECT_EQ(d.operands(f.add), std::nullopt);
  EXPECT_EQ(d.result_types(f.add), std::nullopt);
  EXPECT_EQ(d.operation_attributes(f.add), std::nullopt);
  EXPECT_EQ(d.attributes(f.add).begin(), d.attributes(f.add).end());
  // The type of a result is read through the operation's result list, so the damaged length makes
  // this fail too.
  EXPECT_EQ(d.value_type_id(OperationResult{f.add, 0}), std::nullopt);
  // This is a copy, so the stored successor stays intact and can be read afresh for the next case.
  Successor successor = d.successors(f.branch)->front();
  successor.arguments.length = 100;
  EXPECT_EQ(d.successor_arguments(successor), std::nullopt);
  successor = d.successors(f.branch)->front();
  // Start and length are good this time. The owner of the range is checked apart from its bounds.
  successor.arguments.owner = U128{0};
  EXPECT_EQ(d.successor_arguments(successor), std::nullopt);
  Region& region = d.regions[0];
  region.block_range.owner = U128{0};
  EXPECT_EQ(region.blocks(d), std::nullopt);
  // The owner is put back first, so that the next failure can come only from the bounds: two
  // blocks starting at the last pool entry.
  region.block_range.owner = d.identity_value;
  region.block_range.start = static_cast<std::uint32_t>(d.block_id_pool.size()) - 1;
  EXPECT_EQ(region.blocks(d), std::nullopt);
  // root_operations has no way to report a failure, so a range past the pool reads as an empty
  // list.
  d.root_operation_range = {static_cast<std::uint32_t>(d.operation_id_pool.size()), 1};
  EXPECT_TRUE(d.root_operations().empty());
}

// Entries keep their stored order and duplicates are not merged. A lookup by name takes the first
// match, while iteration shows both sym_name entries.
TEST(DocumentAccessorsTest, AttributesAreReadInStoredOrder) {
  const Fixture f = make_fixture();
  const Document& d = f.document;
  // Two entries are named sym_name: the first one answers.
  EXPECT_EQ(d.attribute_id(f.func, "sym_name"), f.name);
  EXPECT_EQ(d.attribute_id(f.func, "function_type"), std::nullopt);  // a property
  EXPECT_EQ(d.attribute_id(f.add, "sym_name"), std::nullopt);
  const auto entry = d.attribute_entry(f.func, 1);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->first, "sym_visibility");
  // The function has three attributes, at positions 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(d.attribute_entry(f.func, 3), std::nullopt);
  std::vector<std::pair<std::string_view, std::string_view>> texts(d.attributes(f.func).begin(),
                                                                   d.attributes(f.func).end());
  // The values are spellings, so strings come with their quotes.
  EXPECT_EQ(texts, (std::vector<std::pair<std::string_view, std::string_view>>{
                       {"sym_name", R"("f")"},
                       {"sym_visibility", R"("private")"},
                       {"sym_name", R"("private")"}}));
  std::vector<std::pair<std::string_view, std::string_view>> properties(
      d.properties(f.func).begin(), d.properties(f.func).end());
  ASSERT_EQ(properties.size(), 1u);
  EXPECT_EQ(properties[0].second, "(i32, i32) -> i32");
  EXPECT_TRUE(d.operation_attributes(f.add)->empty());
  EXPECT_EQ(d.attributes(f.add).begin(), d.attributes(f.add).end());
}

TEST(DocumentAccessorsTest, UnreadableAttributeEntriesAreSkipped) {
  Fixture f = make_fixture();
  Document& d = f.document;
  // Make the first entry's name and the second entry's value unreadable.
  const ListRange<NamedEntry> range = d.operations[f.func.index.index()].attributes;
  // Works on a copy of the list. Changing the copy leaves the pool as it was until the new list is
  // pushed.
  std::vector<NamedEntry> entries(d.named_entry_pool.list(range)->begin(),
                                  d.named_entry_pool.list(range)->end());
  // 9999 lies beyond the fixture's small tables, so neither the name nor the value can be looked
  // up.
  entries[0].name = StringIndex(9999);
  entries[1].attribute.index = AttributeIndex(9999);
  // The changed entries are stored as a new list in the pool, and the operation is pointed at it.
  d.operations[f.func.index.index()].attributes = d.named_entry_pool.push(entries).value();
  std::vector<std::pair<std::string_view, std::string_view>> texts(d.attributes(f.func).begin(),
                                                                   d.attributes(f.func).end());
  EXPECT_EQ(texts, (std::vector<std::pair<std::string_view, std::string_view>>{
                       {"sym_name", R"("private")"}}));
  // Positions do not close up: entry 0 answers nothing instead of moving on to the next readable
  // one, although iteration skips it.
  EXPECT_EQ(d.attribute_entry(f.func, 0), std::nullopt);
  // The first sym_name has lost its name, so the search goes on to the third entry.
  EXPECT_EQ(d.attribute_id(f.func, "sym_name"), entries[2].attribute);
}

TEST(DocumentAccessorsTest, ValueTypesFollowResultsAndArguments) {
  DocumentBuilder b;
  const TypeId i32 = b.integer_type(32);
  const TypeId i1 = b.integer_type(1);
  // The diagnostic comes before the operation that uses it, because an unresolved operand carries
  // the diagnostic's id in place of a value.
  const DiagnosticId missing = b.diagnostic("unresolved SSA value `%x`",
                                            SemanticDiagnosticKind::UnresolvedReference);
  const OperationId producer = b.root("test.producer", OpParts().results({i32, i1}));
  // The operands are result 1, the unresolved value and result 0. With the results swapped, i1 has
  // to come first, so a type taken by operand position would be wrong.
  const OperationId user = b.root(
      "test.user", OpParts().operands({b.result(producer, 1), ValueReference::unresolved(missing),
                                       b.result(producer, 0)}));
  const Document d = std::move(b).finish();
  const auto operands = *d.operands(user);
  EXPECT_EQ(d.value_type_id(operands[0]), i1);
  EXPECT_EQ(d.value_type(operands[0]), "i1");
  EXPECT_EQ(d.value_type_id(operands[1]), std::nullopt);
  EXPECT_EQ(d.value_type(operands[1]), std::nullopt);
  EXPECT_EQ(d.value_type_value(operands[1]), nullptr);
  EXPECT_EQ(*d.value_type_value(operands[2]), (TypeValue::Integer{32, Signedness::Signless}));
  // The producer has results 0 and 1, so 2 is just past the end and has no type.
  EXPECT_EQ(d.value_type_id(OperationResult{producer, 2}), std::nullopt);
  EXPECT_EQ(operands[1].unresolved_diagnostic(), missing);
  // One unresolved operand is enough for the document not to count as semantically complete.
  EXPECT_FALSE(d.semantically_complete);
}

TEST(DocumentAccessorsTest, SyntaxRangesOnlyUnderHybridRetention) {
  Fixture f = make_fixture(RetentionMode::Hybrid);
  Document& d = f.document;
  // Hybrid retention alone gives no range: the map from operations to syntax has not been filled
  // in yet.
  EXPECT_EQ(d.operation_syntax_range(f.add), std::nullopt);
  std::vector<OperationSyntax> map;
  for (std::uint32_t i = 0; i < d.operations.size(); ++i) {
    // Slot i gets the range from i * 10 to i * 10 + 5, so the add in slot 1 has 10 to 15 and the
    // return in slot 3 has 30 to 35.
    map.push_back({d.operations[i].id, {i * 10, i * 10 + 5}});
  }
  // The map is a shared constant vector, so it is replaced as a whole and not edited in place.
  d.operation_syntax = std::make_shared<const std::vector<OperationSyntax>>(std::move(map));
  EXPECT_EQ(d.operation_syntax_range(f.add), (source::TextRange{10, 15}));
  EXPECT_EQ(d.operation_syntax_range(f.ret), (source::TextRange{30, 35}));
  const Fixture syntax = make_fixture(RetentionMode::Syntax);
  EXPECT_EQ(syntax.document.operation_syntax_range(syntax.add), std::nullopt);
  // Without a map the pointers still lead to empty vectors and are not null, so they can be
  // dereferenced without a check.
  EXPECT_TRUE(syntax.document.operation_syntax->empty());
  EXPECT_TRUE(syntax.document.payload_ranges->empty());
}

TEST(DocumentAccessorsTest, UnparsedOperationsKeepTheirText) {
  DocumentBuilder b;
  const OperationId op = b.root("foo.bar", OpParts().unparsed_text("foo.bar %x { weird }"));
  const Document d = std::move(b).finish();
  EXPECT_EQ(d.operation_is_unparsed(op), true);
  EXPECT_EQ(d.operation_unparsed_text(op), "foo.bar %x { weird }");
  // Copying a document does not copy the text of unparsed operations; both copies refer to one
  // buffer.
  const Document copy = d;
  EXPECT_TRUE(copy.operations[0].unparsed_text->shares_buffer_with(*d.operations[0].unparsed_text));
}

TEST(DocumentAccessorsTest, LocationsAreCheckedByOwnerAndIndex) {
  DocumentBuilder b;
  const LocationId loc =
      b.location(LocationValue::FileLineColumn{"\"a.mlir\"", 3, 4}, "loc(\"a.mlir\":3:4)");
  const OperationId op = b.root("test.op", OpParts().location(loc));
  const Document d = std::move(b).finish();
  // The value is wrapped twice to match the accessor, whose inner optional would be empty for an
  // operation without a location.
  EXPECT_EQ(d.operation_location_id(op), std::optional<std::optional<LocationId>>(loc));
  EXPECT_EQ(d.location_spelling(loc), "loc(\"a.mlir\":3:4)");
  EXPECT_NE(d.location_value(loc), nullptr);
  // Keeps the index and changes the owner; the next check keeps the owner and goes one past the
  // only location.
  EXPECT_EQ(d.location_value({U128{0}, loc.index}), nullptr);
  EXPECT_EQ(d.location_value({loc.owner, LocationIndex(1)}), nullptr);
}

TEST(DocumentAccessorsTest, LiveOperationsSkipErasedSlots) {
  Fixture f = make_fixture();
  // Erasing clears the flag without moving other operations, so the rest keep their slots and come
  // out in slot order.
  f.document.operation_live[f.add.index.index()] = 0;
  std::vector<OperationId> live(f.document.live_operations().begin(),
                                f.document.live_operations().end());
  EXPECT_EQ(live, (std::vector<OperationId>{f.func, f.branch, f.ret}));
  // A document without operations must give an empty range too, with nothing for the iterator to
  // skip.
  Fixture empty{.document = Document(allocate_document_identity(),
                                     std::make_shared<HandleIdentityState>(),
                                     RetentionMode::Semantic),
                .func = {}, .add = {}, .branch = {}, .ret = {}, .entry = {}, .exit = {},
                .i32 = {}, .name = {}};
  EXPECT_EQ(empty.document.live_operations().begin(), empty.document.live_operations().end());
}

// The ids are collected by walking what is still live, not by listing the tables, which keep the
// entries of erased operations.
TEST(DocumentAccessorsTest, LiveInternedValueIdsFollowLiveOperations) {
  DocumentBuilder b;
  const TypeId i32 = b.integer_type(32);
  const TypeId i64 = b.integer_type(64);        // used only by the erased operation
  // No operation has this type as a result, so it is found only if block arguments are visited.
  const TypeId index = b.index_type();           // a block argument type
  const AttributeId used = b.bool_attribute(true);
  const AttributeId unused = b.bool_attribute(false);
  const OperationId module = b.root("test.module", OpParts().regions(1).callee_attribute("callee"));
  const BlockId block = b.add_block(b.region(module), {index}, "entry");
  b.append(block, "test.keep", OpParts().results({i32}).attribute("flag", used));
  const OperationId erased =
      b.append(block, "test.erased", OpParts().results({i64}).property("gone", unused));
  Document d = std::move(b).finish();
  // From here on i64, the false attribute and the names "test.erased" and "gone" are used by
  // nothing live.
  d.operation_live[erased.index.index()] = 0;
  const LiveInternedIds live = d.live_interned_value_ids();
  const auto has_string = [&](std::string_view text) {
    // The lookup result is dereferenced unchecked, so the text must still be in the string table.
    // The negative checks below thus also rely on strings outliving their operation.
    return live.strings.contains(d.existing_string_index(text)->value());
  };
  EXPECT_TRUE(has_string("test.module"));
  EXPECT_TRUE(has_string("callee"));
  EXPECT_TRUE(has_string("entry"));
  EXPECT_TRUE(has_string("flag"));
  EXPECT_FALSE(has_string("test.erased"));
  EXPECT_FALSE(has_string("gone"));
  EXPECT_FALSE(has_string(""));  // argument names are not collected
  EXPECT_TRUE(live.types.contains(i32.index.value()));
  EXPECT_TRUE(live.types.contains(index.index.value()));
  EXPECT_FALSE(live.types.contains(i64.index.value()));
  EXPECT_TRUE(live.attributes.contains(used.index.value()));
  EXPECT_FALSE(live.attributes.contains(unused.index.value()));
  // Only the value of flag counts. The callee shows up among the strings and adds no attribute id.
  EXPECT_EQ(live.attributes.size(), 1u);
  // The table still holds i64, which nothing live uses, so the live set must be smaller.
  EXPECT_LT(live.types.size(), d.type_table.size());
}

// The plain text is turned into a quoted literal with its inner quotes escaped. Spelling and value
// both hold that literal, and decoding must give the plain text back.
TEST(AttributeSpecTest, StringSpecsQuoteTheirText) {
  const AttributeSpec spec = AttributeSpec::string("note", "say \"hi\"");
  EXPECT_EQ(spec.name, "note");
  EXPECT_EQ(spec.spelling, R"("say \"hi\"")");
  EXPECT_EQ(spec.value, AttributeValue(AttributeValue::String{R"("say \"hi\"")"}));
  EXPECT_EQ(spec.value.decoded_string(), "say \"hi\"");
  // Fills several of the nested parts so that the comparison with the copy has more to go through
  // than the name.
  const OperationSpec operation{"test.op", {}, {{TypeValue::Index{}, "index"}},
                                {TypeValue::Function{}, "() -> ()"}, {spec}, {}};
  const OperationSpec copy = operation;
  EXPECT_EQ(copy, operation);
}

}  // namespace
}  // namespace kavrel::semantic
