// Canonical spellings: values and blocks numbered by their place in the
// document, successors and operand lists with their types, signatures,
// symbol names and call targets read from attributes or, for inherent
// attributes written in generic form, from properties.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/registered_schema.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

using testing::DocumentBuilder;
using testing::OpParts;

// builtin.module { ^(i32): arith.constant; func.func { ^entry(i32, i32):
// arith.addi; cf.br ^exit(add)  ^exit(i32): func.return } }, then a second
// root operation with one result.
struct Program {
  Document document;
  OperationId module, constant, func, add, branch, ret, tail;
  BlockId body, entry, exit;
};

Program make_program() {
  DocumentBuilder b;
  Program p{.document = Document(allocate_document_identity(),
                                 std::make_shared<HandleIdentityState>(), RetentionMode::Semantic),
            .module = {},
            .constant = {},
            .func = {},
            .add = {},
            .branch = {},
            .ret = {},
            .tail = {},
            .body = {},
            .entry = {},
            .exit = {}};
  const TypeId i32 = b.integer_type(32);
  p.module = b.root("builtin.module", OpParts().regions(1));
  p.body = b.add_block(b.region(p.module), {i32});
  p.constant = b.append(p.body, "arith.constant", OpParts().results({i32}));
  p.func = b.append(p.body, "func.func", OpParts().regions(1));
  p.entry = b.add_block(b.region(p.func), {i32, i32});
  p.exit = b.add_block(b.region(p.func), {i32}, "exit");
  p.add =
      b.append(p.entry, "arith.addi",
               OpParts().operands({b.argument(p.entry, 0), b.argument(p.entry, 1)}).results({i32}));
  p.branch = b.append(p.entry, "cf.br", OpParts().successor(p.exit, {b.result(p.add)}));
  p.ret = b.append(p.exit, "func.return", OpParts().operands({b.argument(p.exit)}));
  p.tail = b.root("test.tail", OpParts().results({i32}));
  p.document = std::move(b).finish();
  return p;
}

// Marks the operation erased, as an edit commit would leave it: a new
// revision, so that every cached number is recomputed.
void erase(Document& document, const OperationId& id) {
  document.operation_live[id.index.index()] = 0;
  ++document.revision;
}

TEST(ValueSpellingTest, ResultsInArenaOrderThenBlockArgumentsInTheWalk) {
  const Program p = make_program();
  const Document& d = p.document;
  const struct {
    ValueReference value;
    const char* spelling;
  } cases[] = {
      // The nested addition lies in an earlier slot than the second root.
      {OperationResult{p.constant, 0}, "%v0"},
      {OperationResult{p.add, 0}, "%v1"},
      {OperationResult{p.tail, 0}, "%v2"},
      // The module's body block is met first, then the function's blocks.
      {BlockArgument{p.body, 0}, "%v3"},
      {BlockArgument{p.entry, 0}, "%v4"},
      {BlockArgument{p.entry, 1}, "%v5"},
      {BlockArgument{p.exit, 0}, "%v6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spelling);
    EXPECT_EQ(d.value_spelling(c.value), c.spelling);
  }
}

TEST(ValueSpellingTest, ValuesThatDoNotCheckOutHaveNoSpelling) {
  Program p = make_program();
  const Program other = make_program();
  const Document& d = p.document;
  const DiagnosticId diagnostic{d.identity_value, DiagnosticIndex(0)};
  const std::optional<ValueReference> cases[] = {
      ValueReference::unresolved(diagnostic),
      OperationResult{p.constant, 1},                        // beyond the result count
      OperationResult{p.branch, 0},                          // no results at all
      BlockArgument{p.entry, 2},                             // beyond the argument count
      BlockArgument{{d.identity_value, BlockIndex(99)}, 0},  // beyond the arena
      OperationResult{other.document.operations[1].id, 0},   // another document
      OperationResult{{p.constant.owner, p.constant.index, p.constant.generation + 1}, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.value_spelling(*cases[i]), std::nullopt);
  }
}

TEST(ValueSpellingTest, ErasingAnOperationRenumbersEveryLaterValue) {
  Program p = make_program();
  EXPECT_EQ(p.document.value_spelling(OperationResult{p.add, 0}), "%v1");
  erase(p.document, p.constant);
  EXPECT_EQ(p.document.value_spelling(OperationResult{p.constant, 0}), std::nullopt);
  EXPECT_EQ(p.document.value_spelling(OperationResult{p.add, 0}), "%v0");
  EXPECT_EQ(p.document.value_spelling(OperationResult{p.tail, 0}), "%v1");
  EXPECT_EQ(p.document.value_spelling(BlockArgument{p.body, 0}), "%v2");
  // Erasing the function takes its blocks out of the walk.
  erase(p.document, p.func);
  EXPECT_EQ(p.document.value_spelling(BlockArgument{p.entry, 0}), std::nullopt);
  EXPECT_EQ(p.document.block_number(p.exit), std::nullopt);
}

TEST(ValueSpellingTest, TheNumberingIsComputedOncePerRevision) {
  Program p = make_program();
  EXPECT_FALSE(p.document.analysis.borrow().caches().numbering.has_value());
  EXPECT_EQ(p.document.value_spelling(OperationResult{p.tail, 0}), "%v2");
  {
    const auto read = p.document.analysis.borrow();
    ASSERT_TRUE(read.caches().numbering.has_value());
    EXPECT_EQ(read.caches().numbering->revision, 0u);
  }
  // A change that keeps the revision is not seen (whoever changes a
  // document gives it a new revision or resets the caches) ...
  p.document.operation_live[p.constant.index.index()] = 0;
  EXPECT_EQ(p.document.value_spelling(OperationResult{p.tail, 0}), "%v2");
  // ... a new revision is.
  ++p.document.revision;
  EXPECT_EQ(p.document.value_spelling(OperationResult{p.tail, 0}), "%v1");
  EXPECT_EQ(p.document.analysis.borrow().caches().numbering->revision, 1u);
}

TEST(ValueSpellingTest, ABrokenLinkEndsTheWalk) {
  Program p = make_program();
  // The function's region list now lies beyond its pool: blocks met after
  // it in the walk have no number, those met before keep theirs.
  p.document.operations[p.func.index.index()].regions = {1u << 30, 1};
  EXPECT_EQ(p.document.block_number(p.body), 0u);
  EXPECT_EQ(p.document.value_spelling(BlockArgument{p.body, 0}), "%v3");
  EXPECT_EQ(p.document.block_number(p.entry), std::nullopt);
  EXPECT_EQ(p.document.value_spelling(BlockArgument{p.exit, 0}), std::nullopt);
  // A result list beyond its pool stops the result count there; every
  // argument number needs the total.
  Program q = make_program();
  q.document.operations[q.add.index.index()].results = {1u << 30, 1};
  EXPECT_EQ(q.document.value_spelling(OperationResult{q.constant, 0}), "%v0");
  EXPECT_EQ(q.document.value_spelling(OperationResult{q.tail, 0}), std::nullopt);
  EXPECT_EQ(q.document.value_spelling(BlockArgument{q.body, 0}), std::nullopt);
}

TEST(SuccessorSpellingTest, BlocksAreNumberedOverTheWholeDocument) {
  const Program p = make_program();
  const Document& d = p.document;
  EXPECT_EQ(d.block_number(p.body), 0u);
  EXPECT_EQ(d.block_number(p.entry), 1u);
  EXPECT_EQ(d.block_number(p.exit), 2u);
  EXPECT_EQ(d.successor_spelling_at(p.branch, 0), "^bb2(%v1 : i32)");
  EXPECT_EQ(d.successor_spelling_at(p.branch, 1), std::nullopt);
  EXPECT_EQ(d.successor_spelling_at(p.add, 0), std::nullopt);
}

TEST(SuccessorSpellingTest, NoArgumentsNoParentheses) {
  DocumentBuilder b;
  const OperationId func = b.root("func.func", OpParts().regions(1));
  const BlockId first = b.add_block(b.region(func));
  b.add_block(b.region(func));
  const BlockId third = b.add_block(b.region(func), {}, "whatever");
  const OperationId branch = b.append(first, "cf.br", OpParts().successor(third));
  Document d = std::move(b).finish();
  EXPECT_EQ(d.successor_spelling_at(branch, 0), "^bb2");
  // An argument list of another document gives nothing, even when empty.
  Successor foreign = (*d.successors(branch))[0];
  foreign.arguments.owner = U128::from_words(7, 7);
  d.operations[branch.index.index()].successors = *d.successor_pool.push(std::vector{foreign});
  EXPECT_EQ(d.successor_spelling_at(branch, 0), std::nullopt);
}

TEST(TypedOperandsSpellingTest, OperandsThenTheirTypes) {
  const Program p = make_program();
  const Document& d = p.document;
  EXPECT_EQ(d.typed_operands_spelling(p.add), " %v4, %v5 : i32, i32");
  EXPECT_EQ(d.typed_operands_spelling(p.ret), " %v6 : i32");
  EXPECT_EQ(d.typed_operands_spelling(p.branch), "");
  const OperationId stale{p.add.owner, p.add.index, p.add.generation + 1};
  EXPECT_EQ(d.typed_operands_spelling(stale), std::nullopt);
}

}  // namespace
}  // namespace kavrel::semantic
