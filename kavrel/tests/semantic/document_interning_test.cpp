// Filling a document: interned tables store equal entries once, keep the
// first spelling and generation, and report a full table.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "semantic/document.hpp"

namespace kavrel::semantic {
namespace {

// Fills documents directly through their own intern and push calls, without the builder, and looks
// at the tables afterwards. Interning looks for an equal entry first and adds one only if there is
// none, while pushing adds a new entry each time. Entries with generations or spellings keep them
// in vectors beside the table, indexed by the same slot, so a failed call must leave all of them
// at the same length. Each document made here gets a fresh stamp state, so its first stamp is 1,
// and the capacity can be lowered to reach the full-table errors.
Document make_document(StoreCapacity capacity = {}) {
  return Document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                  RetentionMode::Semantic, capacity);
}

TypeValue i32() { return TypeValue::Integer{32, Signedness::Signless}; }

TEST(DocumentInterningTest, StringsAreStoredOnce) {
  Document document = make_document();
  const StringIndex a = document.intern_string("func.func").value();
  // The empty string is an ordinary entry with its own index, so it can be told apart from a
  // string that is not stored.
  const StringIndex empty = document.intern_string("").value();
  EXPECT_EQ(document.intern_string("func.func"), a);
  EXPECT_EQ(document.intern_string(""), empty);
  EXPECT_NE(a, empty);
  EXPECT_EQ(document.string_table.size(), 2u);
  EXPECT_EQ(document.string(empty), "");
  EXPECT_EQ(document.existing_string_index("func.func"), a);
  EXPECT_EQ(document.existing_string_index(""), empty);
  // A pure lookup: a string that is not found is not added, and the size below is still 2.
  EXPECT_EQ(document.existing_string_index("func.call"), std::nullopt);
  EXPECT_EQ(document.string_table.size(), 2u);
  EXPECT_EQ(document.string(StringIndex(2)), std::nullopt);
}

TEST(DocumentInterningTest, EqualTypesBuiltApartShareOneEntryWithTheFirstSpelling) {
  Document document = make_document();
  // Both tensors are built separately, element type included, so they can only be matched by
  // content.
  const TypeValue first = TypeValue::Tensor{{{4, false, std::nullopt}}, i32(), nullptr, false};
  const TypeValue second = TypeValue::Tensor{{{4, false, std::nullopt}}, i32(), nullptr, false};
  const TypeId a = document.intern_type(first, "tensor<4xi32>", 2).value();
  // The entry exists already, so this call's spelling and its generation 9 are dropped and the
  // handle comes back with generation 2. Otherwise handles given out earlier would go stale.
  const TypeId b = document.intern_type(second, "tensor< 4 x i32 >", 9).value();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.generation, 2u);
  EXPECT_EQ(document.type_table.size(), 1u);
  EXPECT_EQ(document.type_spelling(b), "tensor<4xi32>");
  EXPECT_EQ(*document.type_value(a), first);
  const TypeId other = document.intern_type(TypeValue::Index{}, "index", 2).value();
  EXPECT_EQ(other.index, TypeIndex(1));
  // One generation per entry, in table order. Two entries may share a stamp, since the index tells
  // them apart.
  EXPECT_EQ(document.type_generations, (std::vector<std::uint32_t>{2, 2}));
}

TEST(DocumentInterningTest, AGenerationIsDrawnOnlyForANewEntry) {
  Document document = make_document();
  int draws = 0;
  // Counts the calls, so a stamp wasted on an existing entry shows up both here and in the next
  // generation.
  const auto draw = [&] {
    ++draws;
    return document.handle_identity->allocate();
  };
  const AttributeId a =
      document.intern_attribute_with(AttributeValue::Boolean{true}, "true", draw).value();
  const AttributeId b =
      document.intern_attribute_with(AttributeValue::Boolean{true}, "true", draw).value();
  EXPECT_EQ(a, b);
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(a.generation, 1u);
  const AttributeId c =
      document.intern_attribute_with(AttributeValue::Boolean{false}, "false", draw).value();
  // The second stamp, not the third: the repeated true in between drew none.
  EXPECT_EQ(c.generation, 2u);
  EXPECT_EQ(document.attribute_spelling_value(c), "false");
}

TEST(DocumentInterningTest, AFailedDrawLeavesTheTableUnchanged) {
  // The stamp state is limited to a single stamp, which the first type uses up.
  Document document(allocate_document_identity(), std::make_shared<HandleIdentityState>(1),
                    RetentionMode::Semantic);
  const auto draw = [&] { return document.handle_identity->allocate(); };
  ASSERT_TRUE(document.intern_type_with(i32(), "i32", draw).has_value());
  // The draw has to succeed before anything is stored. If the value went in first, the table would
  // hold one entry more than the generation and spelling vectors, and later indices would no
  // longer match.
  EXPECT_EQ(document.intern_type_with(TypeValue::Index{}, "index", draw).error(),
            StoreError{StoreError::StampsExhausted{}});
  EXPECT_EQ(document.type_table.size(), 1u);
  EXPECT_EQ(document.type_generations.size(), 1u);
  EXPECT_EQ(document.type_spellings.size(), 1u);
  // An existing value needs no stamp.
  EXPECT_TRUE(document.intern_type_with(i32(), "i32", draw).has_value());
}

TEST(DocumentInterningTest, AffineEntriesAreStoredOnce) {
  Document document = make_document();
  const AffineExprId d0 = document.intern_affine_expression(AffineExprValue::Dimension{0}).value();
  const AffineExprId d1 = document.intern_affine_expression(AffineExprValue::Dimension{1}).value();
  // Operands are named by handle, so they have to be interned before the sum. Equal operands have
  // equal handles, which lets two sums be compared without descending into them.
  const AffineExprValue sum = AffineExprValue::Arithmetic{AffineOperator::Add, d0, d1};
  const AffineExprId first = document.intern_affine_expression(sum).value();
  EXPECT_EQ(document.intern_affine_expression(sum), first);
  EXPECT_EQ(document.intern_affine_expression(AffineExprValue::Dimension{0}), d0);
  // Two dimensions and one sum; the repeated calls added nothing.
  EXPECT_EQ(document.affine_expressions.size(), 3u);
  const AffineMapValue map{{first, d0}, 2, 0};
  EXPECT_EQ(document.intern_affine_map(map), document.intern_affine_map(map));
  EXPECT_EQ(document.affine_maps.size(), 1u);
  const IntegerSetValue set{{{ConstraintRelation::greater_equal(), d0, d1}}, 2, 0};
  // Differs from the set above in the relation alone, so the relation must take part in the
  // comparison.
  const IntegerSetValue other{{{ConstraintRelation::less_equal(), d0, d1}}, 2, 0};
  EXPECT_EQ(document.intern_integer_set(set), document.intern_integer_set(set));
  EXPECT_NE(document.intern_integer_set(set), document.intern_integer_set(other));
  EXPECT_EQ(document.integer_sets.size(), 2u);
}

TEST(DocumentInterningTest, DiagnosticsClearCompleteness) {
  Document document = make_document();
  EXPECT_TRUE(document.semantically_complete);
  const DiagnosticId id =
      document.push_diagnostic({"unresolved SSA value `%x`", {3, 5},
                                SemanticDiagnosticKind::UnresolvedReference})
          .value();
  EXPECT_EQ(id, (DiagnosticId{document.identity_value, DiagnosticIndex(0)}));
  // Pushing the diagnostic cleared the flag as a side effect; the test never sets it itself.
  EXPECT_FALSE(document.semantically_complete);
  EXPECT_EQ(document.diagnostics.at(0).range, (source::TextRange{3, 5}));
  EXPECT_EQ(semantic_diagnostic_code(document.diagnostics.at(0).kind),
            "semantic.UnresolvedReference");
}

TEST(DocumentInterningTest, FullTablesAndArenasAreReported) {
  // The limit of 2 applies to each table separately, which is why types still fit after the
  // strings are full. The error names the full area and its limit.
  Document document = make_document(StoreCapacity{2});
  ASSERT_TRUE(document.intern_string("a").has_value());
  ASSERT_TRUE(document.intern_string("b").has_value());
  EXPECT_EQ(document.intern_string("c").error(),
            (StoreError{StoreError::CapacityExceeded{StoreArea::StringTable, 2}}));
  EXPECT_TRUE(document.intern_string("a").has_value());  // present: no room needed
  ASSERT_TRUE(document.intern_type(i32(), "i32", 1).has_value());
  ASSERT_TRUE(document.intern_type(TypeValue::Index{}, "index", 1).has_value());
  EXPECT_EQ(document.intern_type(TypeValue::Float{"f32"}, "f32", 1).error(),
            (StoreError{StoreError::CapacityExceeded{StoreArea::TypeTable, 2}}));
  // The refused type left no generation behind, so both vectors still match.
  EXPECT_EQ(document.type_generations.size(), 2u);
  // Pushed operations are not compared with each other: two identical empty ones take two slots
  // and fill the arena.
  ASSERT_TRUE(document.push_operation({}, 1).has_value());
  ASSERT_TRUE(document.push_operation({}, 1).has_value());
  EXPECT_EQ(document.push_operation({}, 1).error(),
            (StoreError{StoreError::CapacityExceeded{StoreArea::OperationArena, 2}}));
  EXPECT_EQ(document.operations.size(), 2u);
  EXPECT_EQ(document.operation_generations.size(), 2u);
  EXPECT_EQ(document.operation_live.size(), 2u);
  ASSERT_TRUE(document.push_block({}).has_value());
  ASSERT_TRUE(document.push_block({}).has_value());
  EXPECT_FALSE(document.push_block({}).has_value());
  ASSERT_TRUE(document.push_diagnostic({}).has_value());
  ASSERT_TRUE(document.push_diagnostic({}).has_value());
  EXPECT_EQ(document.push_diagnostic({}).error(),
            (StoreError{StoreError::CapacityExceeded{StoreArea::DiagnosticList, 2}}));
  ASSERT_TRUE(document.push_location(LocationValue::Unknown{}, "unknown").has_value());
  // An equal location takes a second slot, since locations are pushed and not interned.
  ASSERT_TRUE(document.push_location(LocationValue::Unknown{}, "unknown").has_value());
  EXPECT_FALSE(document.push_location(LocationValue::Unknown{}, "unknown").has_value());
  // A pool counts single handles, not lists, so one list of three exceeds the limit of 2 by
  // itself.
  EXPECT_EQ(document.operation_id_pool.push({{}, {}, {}}).error(),
            (StoreError{StoreError::CapacityExceeded{StoreArea::OperationIdPool, 2}}));
}

TEST(DocumentInterningTest, PushedOperationsCarryTheirOwnHandle) {
  Document document = make_document();
  // The document builds the handle from its identity, the next free slot and the stamp given, and
  // also writes it into the stored record, whose id was empty when passed in.
  const OperationId first = document.push_operation({}, 7).value();
  const OperationId second = document.push_operation({}, 7).value();
  EXPECT_EQ(first, (OperationId{document.identity_value, OperationIndex(0), 7}));
  EXPECT_EQ(second.index, OperationIndex(1));
  EXPECT_EQ(document.operations[1].id, second);
  // A live flag is set together with each push; without it the new handle would count as erased.
  EXPECT_EQ(document.operation_live, (std::vector<std::uint8_t>{1, 1}));
}

}  // namespace
}  // namespace kavrel::semantic
