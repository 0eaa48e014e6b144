// Resolving operand spellings through the name tables.

#include "semantic/lowering/values/operand_resolution.hpp"

#include <gtest/gtest.h>

#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic::values {
namespace {

using testing::DocumentBuilder;
using testing::OpParts;

constexpr source::TextRange USE{40, 44};

// A top-level operation `%top:2` holding a region whose block ^bb0(%arg)
// holds `%inner` and a nested region with block ^bb1(%deep).
class OperandResolutionTest : public ::testing::Test {
 protected:
  OperandResolutionTest() {
    const TypeId i32 = builder_.integer_type(32);
    outer_ = builder_.root("test.outer", OpParts().results({i32, i32}).regions(1));
    outer_region_ = builder_.region(outer_);
    outer_block_ = builder_.add_block(outer_region_, {i32});
    inner_ = builder_.append(outer_block_, "test.inner", OpParts().results({i32}).regions(1));
    inner_region_ = builder_.region(inner_);
    inner_block_ = builder_.add_block(inner_region_, {i32});

    // Results are keyed by the region that holds their operation, with nullopt for the top level,
    // while arguments are keyed by their block. The list holds the members of a group in order, so
    // `%top#1` is its second entry.
    results_.insert(std::nullopt, "top", {builder_.result(outer_, 0), builder_.result(outer_, 1)});
    results_.insert(outer_region_, "inner", {builder_.result(inner_)});
    // The name `v` is entered twice, with one member in the inner region and three in the outer
    // one, so the index in the text decides which entry can answer.
    results_.insert(inner_region_, "v", {builder_.result(inner_)});
    results_.insert(
        outer_region_, "v",
        {builder_.result(outer_, 0), builder_.result(outer_, 1), builder_.result(inner_)});
    arguments_.insert(outer_block_, "arg", {builder_.argument(outer_block_)});
    arguments_.insert(inner_block_, "deep", {builder_.argument(inner_block_)});
    // The nullopt entry marks the region whose operation stands at the top level; from there the
    // search can only go on to the results stored under nullopt.
    parents_[outer_region_] = std::nullopt;
    parents_[inner_region_] = outer_region_;
    // Leads from the inner region to the block around it, whose arguments are looked up next. The
    // outer region gets no entry, as no block encloses its operation.
    parent_blocks_[inner_region_] = outer_block_;
  }

  ValueReference resolve(std::string_view text, std::optional<RegionId> scope,
                         std::optional<BlockId> block) {
    return resolve_value(text, USE, scope, block, results_, arguments_, parents_, parent_blocks_,
                         builder_.document());
  }

  DocumentBuilder builder_;
  OperationId outer_;
  OperationId inner_;
  RegionId outer_region_;
  RegionId inner_region_;
  BlockId outer_block_;
  BlockId inner_block_;
  ResultNames results_;
  ArgumentNames arguments_;
  RegionParents parents_;
  RegionParentBlocks parent_blocks_;
};

// Every case starts in the innermost block, so `%arg` is found only by way of parent_blocks_, and
// `%inner` and `%top` only by following parents_ outwards.
TEST_F(OperandResolutionTest, SearchesTheBlockThenTheRegionsOutwards) {
  struct Case {
    std::string_view text;
    ValueReference expected;
  } cases[] = {
      {"%deep", builder_.argument(inner_block_)},
      {"%arg", builder_.argument(outer_block_)},
      {"%inner", builder_.result(inner_)},
      {"%top", builder_.result(outer_, 0)},
      {"%top#1", builder_.result(outer_, 1)},
      {"%top # 1", builder_.result(outer_, 1)},
      // The innermost `v` has one member; the search goes on outwards.
      {"%v", builder_.result(inner_)},
      {"%v#2", builder_.result(inner_)},
      {"%v#1", builder_.result(outer_, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(resolve(c.text, inner_region_, inner_block_), c.expected);
  }
  EXPECT_TRUE(builder_.document().diagnostics.empty());
  EXPECT_TRUE(builder_.document().semantically_complete);
}

// A well-formed reference that matches nothing is unresolved; one whose index is not a decimal
// number that fits is malformed. `%v#3` falls in the first group, as even the outer `v` ends at
// index 2. 18446744073709551616 is 2^64, which would wrap to 0 in 64 bits and wrongly name the
// first result of `%top`.
TEST_F(OperandResolutionTest, ReportsWhatItCannotFindOrRead) {
  struct Case {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"%v#3", "unresolved SSA value `%v#3`"},
      {"%nothing", "unresolved SSA value `%nothing`"},
      {"%deep#0x", "malformed SSA value reference `%deep#0x`"},
      {"%top#y", "malformed SSA value reference `%top#y`"},
      {"%top#", "malformed SSA value reference `%top#`"},
      {"%top#18446744073709551616", "malformed SSA value reference `%top#18446744073709551616`"},
  };
  // The cases share one document, so diagnostics pile up and each case must add exactly one, at
  // the index counted here.
  std::uint32_t position = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ValueReference reference = resolve(c.text, inner_region_, inner_block_);
    ASSERT_TRUE(reference.is_unresolved());
    const auto& diagnostics = builder_.document().diagnostics;
    // Must stop the test on a mismatch, since back() on an empty list is undefined.
    ASSERT_EQ(diagnostics.size(), position + 1);
    EXPECT_EQ(diagnostics.back().message, c.message);
    EXPECT_EQ(diagnostics.back().kind, SemanticDiagnosticKind::UnresolvedReference);
    EXPECT_EQ(diagnostics.back().range, USE);
    // The unresolved reference carries the handle of its own diagnostic, so a reader of the
    // document can get from the operand to the message.
    EXPECT_EQ(reference.unresolved_diagnostic(),
              (DiagnosticId{builder_.document().identity_value, DiagnosticIndex(position)}));
    ++position;
  }
  EXPECT_FALSE(builder_.document().semantically_complete);
}

TEST_F(OperandResolutionTest, AtTheTopLevelOnlyTopLevelResultsAreSeen) {
  EXPECT_EQ(resolve("%top#1", std::nullopt, std::nullopt), builder_.result(outer_, 1));
  EXPECT_TRUE(resolve("%inner", std::nullopt, std::nullopt).is_unresolved());
  // The search goes outwards only: from the outer block, an argument of the nested block is out of
  // reach.
  EXPECT_TRUE(resolve("%deep", outer_region_, outer_block_).is_unresolved());
}

// The tables answer from their marks of scopes and names only when nothing
// can match; every other lookup goes to the entries.
TEST(ScopedNamesTest, FindsExactlyWhatWasInsertedUnderItsScope) {
  DocumentBuilder builder;
  const TypeId i32 = builder.integer_type(32);
  const OperationId op = builder.root("test.op", OpParts().results({i32}).regions(1));
  const RegionId region = builder.region(op);
  const BlockId first = builder.add_block(region, {i32, i32});
  const BlockId second = builder.add_block(region, {i32});
  const BlockId third = builder.add_block(region, {});
  // Has the index of `first` but another owner, so a lookup that compared indices alone would
  // wrongly find `a`.
  BlockId elsewhere = first;
  elsewhere.owner.low += 1;
  // An index far above the three blocks made here, for a scope the table has never had to cover.
  const BlockId far_away{first.owner, BlockIndex(1u << 20)};
  ArgumentNames names;
  ASSERT_TRUE(names.insert(first, "a", {builder.argument(first, 0)}));
  ASSERT_TRUE(names.insert(first, "b", {builder.argument(first, 1)}));
  ASSERT_TRUE(names.insert(second, "c", {builder.argument(second)}));
  // A second insert of the same name in the same scope returns false and keeps the first value. It
  // offers a different argument, so the case "kept on a repeated insert" would notice a
  // replacement.
  EXPECT_FALSE(names.insert(second, "c", {builder.argument(first)}));
  struct Case {
    const char* what;
    BlockId scope;
    std::string_view name;
    std::optional<ValueReference> expected;
  } cases[] = {
      {"first name", first, "a", builder.argument(first, 0)},
      {"second name", first, "b", builder.argument(first, 1)},
      {"kept on a repeated insert", second, "c", builder.argument(second)},
      {"name of another scope", first, "c", std::nullopt},
      {"scope without names", third, "a", std::nullopt},
      {"name nobody has", first, "z", std::nullopt},
      {"same index, other document", elsewhere, "a", std::nullopt},
      {"scope past every mark", far_away, "a", std::nullopt},
      {"empty name", first, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = names.find(c.scope, c.name);
    // The overload that takes a ready hash must agree with the plain one in every case, the misses
    // and the empty name included.
    const auto hashed = names.find(c.scope, c.name, ArgumentNames::hash_of_name(c.name));
    // Both lookups are checked before either is dereferenced below.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    ASSERT_EQ(hashed.has_value(), c.expected.has_value());
    if (c.expected) {
      ASSERT_EQ(found->size(), 1u);
      EXPECT_EQ(found->front(), *c.expected);
      EXPECT_EQ(hashed->front(), *c.expected);
    }
  }
  ArgumentNames empty;
  EXPECT_FALSE(empty.find(first, "a"));
}

// find tells two things apart: a null pointer means the region has no entry, a pointer to nullopt
// means it is entered without a parent.
TEST(RegionTableTest, KeysAreWholeRegionHandles) {
  DocumentBuilder builder;
  const OperationId op = builder.root("test.op", OpParts().regions(2));
  const RegionId a = builder.region(op, 0);
  const RegionId b = builder.region(op, 1);
  // Shares its index with `a` and differs only in the owner, so both compete for the same slot.
  RegionId other = a;
  other.owner.low += 1;
  RegionParents parents;
  EXPECT_EQ(parents.find(a), nullptr);
  parents.emplace(b, a);
  parents.emplace(b, std::nullopt);  // emplace keeps the first value
  parents[a] = std::nullopt;
  ASSERT_NE(parents.find(b), nullptr);
  EXPECT_EQ(*parents.find(b), std::optional<RegionId>(a));
  ASSERT_NE(parents.find(a), nullptr);
  EXPECT_EQ(*parents.find(a), std::nullopt);
  EXPECT_EQ(parents.find(other), nullptr);
  // An index beyond what was entered gives null, like any other miss.
  EXPECT_EQ(parents.find(RegionId{a.owner, RegionIndex(999)}), nullptr);
  parents[other] = b;  // the slot now holds the other document's region
  // A slot holds one region at a time: writing `other` dropped the entry of `a`, and finding `a`
  // must now miss instead of giving the parent of `other`.
  EXPECT_EQ(parents.find(a), nullptr);
  ASSERT_NE(parents.find(other), nullptr);
  EXPECT_EQ(*parents.find(other), std::optional<RegionId>(b));
}

TEST(PushDiagnosticTest, AppendsAndClearsCompleteness) {
  DocumentBuilder builder;
  Document& document = builder.document();
  const DiagnosticId first =
      push_diagnostic(document, SemanticDiagnosticKind::Type, {1, 2}, "first");
  const DiagnosticId second =
      push_diagnostic(document, SemanticDiagnosticKind::Affine, {3, 4}, "second");
  // The handle's index is the position in the list at the time of the push, which is what lets it
  // lead back to the diagnostic.
  EXPECT_EQ(first.index.value(), 0u);
  EXPECT_EQ(second.index.value(), 1u);
  EXPECT_EQ(second.owner, document.identity_value);
  ASSERT_EQ(document.diagnostics.size(), 2u);
  EXPECT_EQ(document.diagnostics[1],
            (SemanticDiagnostic{"second", {3, 4}, SemanticDiagnosticKind::Affine}));
  EXPECT_FALSE(document.semantically_complete);
}

TEST(PushDiagnosticTest, AFullListIsLeftAsItIs) {
  // With room for one entry, the first push fills the list and the second has to be refused.
  DocumentBuilder builder(RetentionMode::Semantic, StoreCapacity{1});
  Document& document = builder.document();
  push_diagnostic(document, SemanticDiagnosticKind::Type, {}, "a");
  const DiagnosticId refused = push_diagnostic(document, SemanticDiagnosticKind::Type, {}, "b");
  EXPECT_EQ(document.diagnostics.size(), 1u);
  // A refused push still returns a handle, but with MAX_STORE_ENTRIES as its index, which does not
  // name the entry already stored at 0.
  EXPECT_EQ(refused.index.value(), MAX_STORE_ENTRIES);
  EXPECT_FALSE(document.semantically_complete);
}

}  // namespace
}  // namespace kavrel::semantic::values
