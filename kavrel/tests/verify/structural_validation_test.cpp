// Structural validation of documents made by the test builder: valid shapes
// pass, and each check, broken alone in a valid document, reports its own
// error and text; the first broken check in the fixed order wins.

#include "semantic/verify/structural_validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rich_document.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

using testing::DocumentBuilder;
using testing::make_rich_document;
using testing::OpParts;
using testing::RichDocument;
using E = ValidationError;

// Every valid case in these tests goes through here. The error text is streamed after the
// assertion, and GoogleTest evaluates that part only when the assertion fails, so error() is not
// read on a result that holds a value.
void expect_valid(const Document& document) {
  const auto result = validate_structure(document);
  EXPECT_TRUE(result.has_value()) << to_string(result.error());
}

// Finds the record by slot alone and compares neither the owner nor the generation of the id. It
// therefore also reaches the slot of an erased operation, which ErasedSlotsAreSkipped relies on.
// An id changed by restamped() or foreign() would lead to the same record.
Operation& record(Document& d, const OperationId& id) { return d.operations[id.index.index()]; }

// Appends a new list to the pool and returns its range, so a test changes a list by pointing the
// record at a new range instead of editing the old entries. T is deduced from the pool alone,
// because a braced list cannot be deduced. That is why callers can pass {OperationResult{...}}
// where the pool holds ValueReference.
template <typename T>
ListRange<T> push(ListPool<T>& pool, std::vector<T> list) {
  return *pool.push(list);
}

// A range whose end lies past any pool; its end overflows 32 bits.
template <typename T>
ListRange<T> past_pool() {
  // The start is 0xFFFFFFFF and the length 2, so the end is 0x100000001, which wraps to 1 in 32
  // bits. A bounds check that added in 32 bits would see 1 and accept the range for a pool that
  // has entries.
  return {0xFFFFFFFF, 2};
}

// Keeps the owner and slot and moves the generation on by 100, so the id still points at a real
// slot but no longer matches the generation recorded for it. Only a generation comparison can tell
// it from the original.
OperationId restamped(OperationId id) {
  id.generation += 100;
  return id;
}
// XOR with a nonzero constant changes the value for every input, so the result cannot equal the
// owner passed in. Applying it twice gives the first value back, which matters when an expected id
// is computed from a field that was already changed.
U128 foreign(U128 owner) {
  owner.high ^= 0x5A5A;
  return owner;
}
// Works for any id type with an owner field. The index and generation stay valid, so a case built
// with this fails on the owner comparison and not on a range check. The inner call resolves to the
// U128 overload, since a non-template is preferred on an equal match.
template <typename Id>
Id foreign(Id id) {
  id.owner = foreign(id.owner);
  return id;
}

TEST(StructuralValidationTest, EmptySemanticDocumentPasses) {
  // Validates a document still held by its builder, while the next line validates one released by
  // finish(). The temporary builder lives until the end of the full expression, so the document
  // can be read during the call.
  expect_valid(DocumentBuilder().document());
  expect_valid(std::move(DocumentBuilder()).finish());
}

TEST(StructuralValidationTest, RichDocumentPasses) {
  const RichDocument r = make_rich_document();
  expect_valid(r.document);
  // A copy (an edit snapshot) shares the identity and passes too.
  const Document copy = r.document;
  expect_valid(copy);
}

// Builder-made shapes besides the rich document.
TEST(StructuralValidationTest, ValidShapesPass) {
  // Holds a function rather than a finished document, so each document is built inside the loop,
  // under the trace that carries the case name.
  struct Case {
    std::string_view name;
    std::function<Document()> make;
  };
  const Case cases[] = {
      {"one operation without anything",
       [] {
         DocumentBuilder b;
         b.root("test.op");
         return std::move(b).finish();
       }},
      {"a region without blocks and a block without operations",
       [] {
         DocumentBuilder b;
         const OperationId a = b.root("test.a", OpParts().regions(2));
         // Region 0 is left without blocks, and region 1 gets a labelled block that has one
         // argument and no operations. Both kinds of emptiness are accepted, so the validator must
         // not expect a first block or a last operation.
         b.add_block(b.region(a, 1), {b.index_type()}, "bb0");
         return std::move(b).finish();
       }},
      {"block arguments with and without locations",
       [] {
         DocumentBuilder b;
         const OperationId a = b.root("test.a", OpParts().regions(1));
         const BlockId block = b.add_block(b.region(a), {b.index_type(), b.index_type()});
         b.append(block, "test.b");
         Document done = std::move(b).finish();
         // The location must be pushed into the same document that uses it, since a location id
         // carries its document's identity and one from another document is rejected.
         const auto location =
             *done.push_location(semantic::LocationValue::Unknown{}, "loc(unknown)");
         // The list has one optional entry per argument: the first argument has no location and
         // the second names the pushed one. With two arguments the list needs two entries; a
         // shorter list is an error, as the case with fewer locations than arguments shows.
         done.blocks[block.index.index()].argument_locations = {std::nullopt, location};
         return done;
       }},
      {"regions nested ten deep, several blocks per region",
       [] {
         DocumentBuilder b;
         // This operation's region receives the first pair of blocks. Each pass then replaces op
         // with the operation it has just nested, so the next pair lands one level deeper.
         OperationId op = b.root("test.outer", OpParts().regions(1));
         for (int depth = 0; depth < 10; ++depth) {
           const BlockId first = b.add_block(b.region(op), {b.integer_type(8)});
           const BlockId second = b.add_block(b.region(op), {}, "next");
           b.append(first, "test.br", OpParts().successor(second));
           // The operand is an argument of the sibling block `first`, and the new operation opens
           // the region for the next pass. After ten passes there are 20 blocks and 21 operations,
           // and the region of the last test.nest stays without blocks.
           op = b.append(second, "test.nest", OpParts().operands({b.argument(first)}).regions(1));
         }
         return std::move(b).finish();
       }},
      {"a value used from a nested region and successors in a loop",
       [] {
         DocumentBuilder b;
         const TypeId i1 = b.integer_type(1);
         const OperationId f = b.root("func.func", OpParts().regions(1));
         const BlockId entry = b.add_block(b.region(f), {i1});
         const BlockId loop = b.add_block(b.region(f), {i1, i1}, "loop");
         const OperationId c = b.append(entry, "test.c", OpParts().results({i1, i1}));
         // Passes two values to a block that declares two arguments, so the edge agrees in number
         // with the target as well as naming results that exist: c has results 0 and 1.
         b.append(entry, "cf.br", OpParts().successor(loop, {b.result(c, 0), b.result(c, 1)}));
         const OperationId inner = b.append(loop, "test.region", OpParts().regions(1));
         // The block is created within the call and used at once. Its operation reads a result
         // from `entry` and an argument of `loop`, both outside its own region, so references to
         // values of enclosing regions must be accepted.
         b.append(b.add_block(b.region(inner)), "test.use",
                  OpParts().operands({b.result(c, 1), b.argument(loop, 1)}));
         // One operation with two successors: the first goes back to its own block with the
         // arguments swapped, the second to `entry`, the first block of the region. Neither a
         // self-loop nor an edge to the first block is a structural error.
         b.append(loop, "cf.cond_br",
                  OpParts()
                      .operands({b.argument(entry)})
                      .successor(loop, {b.argument(loop, 1), b.argument(loop, 0)})
                      .successor(entry, {b.argument(loop, 0)}));
         return std::move(b).finish();
       }},
      {"an operation using its own result",
       [] {
         DocumentBuilder b;
         const TypeId i32 = b.integer_type(32);
         const OperationId g = b.root("test.graph", OpParts().regions(1));
         const BlockId body = b.add_block(b.region(g));
         const OperationId self = b.append(body, "test.self", OpParts().results({i32}));
         Document d = std::move(b).finish();
         // The operand can be set only after the operation exists, because it needs the
         // operation's own id. Result 0 is valid since the operation declares one i32 result. The
         // check must therefore accept a reference to the operation being checked, not just to
         // earlier ones.
         record(d, self).operands = push(d.value_reference_pool, {OperationResult{self, 0}});
         return d;
       }},
      {"many roots with shared attributes",
       [] {
         DocumentBuilder b;
         // One attribute id is used 100 times, as an attribute and as a property of 50 roots.
         // Sharing is allowed for interned attributes, in contrast to operations, regions and
         // blocks, where a second listing is a ParentMismatch.
         const AttributeId unit = b.unit_attribute();
         for (int i = 0; i < 50; ++i) {
           b.root("test.op", OpParts().attribute("unit", unit).property("p", unit));
         }
         return std::move(b).finish();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_valid(c.make());
  }
}

// Documents that lowering left incomplete: every sentinel names one of the
// document's diagnostics. Each case also fails, with its own error, when
// the sentinel names one diagnostic too many or when the document claims to
// be complete.
TEST(StructuralValidationTest, SentinelsFollowTheirRule) {
  // Each entry goes through three documents in the loop below: two diagnostics with the sentinel
  // naming the second, one diagnostic with the sentinel naming index 1, and one diagnostic named
  // through another owner.
  struct Case {
    std::string_view name;
    // Adds a sentinel that names `diagnostic`.
    std::function<void(RichDocument&, DiagnosticId)> add;
    // The error given when the rule is broken. It depends on where the sentinel sits: most places
    // report InvalidSentinel, a successor target reports InvalidSuccessor and a successor argument
    // InvalidValueReference.
    E error;
  };
  // The new type takes the generation of the first type in the table, and its text is just "?".
  // The valid pass accepts that text, so validation does not depend on it matching the type's
  // value.
  const auto intern_type = [](RichDocument& r, TypeValue value) {
    (void)*r.document.intern_type(std::move(value), "?", r.document.type_generations.front());
  };
  const auto intern_attribute = [](RichDocument& r, AttributeValue value) {
    (void)*r.document.intern_attribute(std::move(value), "?",
                                       r.document.attribute_generations.front());
  };
  const Case cases[] = {
      {"an invalid type",
       [&](RichDocument& r, DiagnosticId id) { intern_type(r, TypeValue::Invalid{id}); },
       {E::InvalidSentinel{}}},
      {"an unreadable dimension",
       [&](RichDocument& r, DiagnosticId id) {
         // The vector type itself is well formed and the sentinel sits in its single dimension,
         // which has no size and names the diagnostic. The value check has to look into each
         // dimension to find it.
         intern_type(r,
                     TypeValue::Vector{{{std::nullopt, false, id}}, TypeValue::Index{}, {false}});
       },
       {E::InvalidSentinel{}}},
      {"an invalid memref layout",
       [&](RichDocument& r, DiagnosticId id) {
         // The shape is empty and the element type valid, so the layout is the one part that can
         // be rejected.
         intern_type(r, TypeValue::MemRef{
                            {}, TypeValue::Index{}, MemRefLayout::Invalid{id}, nullptr, false});
       },
       {E::InvalidSentinel{}}},
      {"an invalid attribute inside a dictionary",
       [&](RichDocument& r, DiagnosticId id) {
         // The sentinel is one level down, as the value of entry "x". A check that looked at the
         // outermost attribute alone would accept this dictionary in a complete document.
         intern_attribute(r, AttributeValue::Dictionary{{{"x", AttributeValue::Invalid{id}}}});
       },
       {E::InvalidSentinel{}}},
      {"an invalid location",
       [](RichDocument& r, DiagnosticId id) {
         (void)*r.document.push_location(LocationValue::Invalid{id}, "loc(?)");
       },
       {E::InvalidSentinel{}}},
      {"an invalid affine expression",
       [](RichDocument& r, DiagnosticId id) {
         (void)*r.document.intern_affine_expression(AffineExprValue::Invalid{id});
       },
       {E::InvalidSentinel{}}},
      {"an invalid integer-set relation",
       [](RichDocument& r, DiagnosticId id) {
         // A valid expression is interned first and used for both expression fields of the
         // constraint, so the relation is the single sentinel in the set.
         const AffineExprId d0 =
             *r.document.intern_affine_expression(AffineExprValue::Dimension{0});
         (void)*r.document.intern_integer_set(
             IntegerSetValue{{{ConstraintRelation::invalid(id), d0, d0}}, 1, 0});
       },
       {E::InvalidSentinel{}}},
      {"an unresolved operand",
       [](RichDocument& r, DiagnosticId id) {
         // Replaces the operands of `ret` with one unresolved reference. As an operand this gives
         // InvalidSentinel when the rule is broken; the same reference as a successor argument
         // gives InvalidValueReference, as the last case shows.
         record(r.document, r.ret).operands =
             push(r.document.value_reference_pool, {ValueReference::unresolved(id)});
       },
       {E::InvalidSentinel{}}},
      {"an unresolved successor target",
       [](RichDocument& r, DiagnosticId id) {
         // An unresolved target has block index 0xFFFFFFFF and a diagnostic in place of a real
         // block. The block id takes its owner from the diagnostic, so in the third pass both
         // belong to another document, and the error is still InvalidSuccessor.
         record(r.document, r.branch).successors = push(
             r.document.successor_pool, {Successor{{id.owner, BlockIndex(0xFFFFFFFF)},
                                                   id,
                                                   r.document.owned(ListRange<ValueReference>{})}});
       },
       {E::InvalidSuccessor{}}},
      {"an unresolved successor argument",
       [](RichDocument& r, DiagnosticId id) {
         // The arguments are pushed first because the successor stores their range. The target is
         // a real block and carries no diagnostic, so the failure can come from the argument
         // alone.
         const ListRange<ValueReference> arguments =
             push(r.document.value_reference_pool, {ValueReference::unresolved(id)});
         record(r.document, r.branch).successors =
             push(r.document.successor_pool,
                  {Successor{r.exit, std::nullopt, r.document.owned(arguments)}});
       },
       {E::InvalidValueReference{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // A fresh document for each of the three passes, so that a sentinel added in one does not
      // affect the next.
      RichDocument r = make_rich_document();
      (void)*r.document.push_diagnostic({"first", {}, SemanticDiagnosticKind::Syntax});
      // The sentinel names this second diagnostic, at index 1, which exists here. The next pass
      // uses the same index with just one diagnostic in the list, where it is the first index out
      // of range.
      const DiagnosticId second =
          *r.document.push_diagnostic({"second", {}, SemanticDiagnosticKind::Type});
      c.add(r, second);
      expect_valid(r.document);
      // Nothing but this flag changes between the two checks, so the failure shows that a complete
      // document may not hold a sentinel even when its diagnostic exists.
      r.document.semantically_complete = true;
      EXPECT_EQ(validate_structure(r.document), std::unexpected(c.error));
    }
    {
      RichDocument r = make_rich_document();
      const DiagnosticId only =
          *r.document.push_diagnostic({"only", {}, SemanticDiagnosticKind::Syntax});
      // One diagnostic means index 0 is the last valid one. Index 1 equals the length of the list,
      // which catches a comparison that lets the length itself through.
      c.add(r, {only.owner, DiagnosticIndex(1)});
      EXPECT_EQ(validate_structure(r.document), std::unexpected(c.error)) << "index past the list";
    }
    {
      RichDocument r = make_rich_document();
      const DiagnosticId only =
          *r.document.push_diagnostic({"only", {}, SemanticDiagnosticKind::Syntax});
      // Index 0 is in range here, so the owner is the sole thing wrong with the id.
      c.add(r, foreign(only));
      EXPECT_EQ(validate_structure(r.document), std::unexpected(c.error)) << "another document's";
    }
  }
}

// One way to damage the rich document, with the error and the message it must lead to. The cases
// run through expect_corruptions(), which applies each to its own copy.
struct Corruption {
  std::string_view name;
  // Breaks one check and returns the error it must give.
  std::function<E(RichDocument&)> apply;
  // The message without the shared prefix "invalid semantic document: ", which
  // expect_corruptions() adds before it compares.
  std::string_view text;
};

void expect_corruptions(std::span<const Corruption> cases) {
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so damage does not add up and a case cannot pass because of an
    // earlier one.
    RichDocument r = make_rich_document();
    const E expected = c.apply(r);
    const auto result = validate_structure(r.document);
    // Stops this helper when the damaged document is accepted, because reading error() from a
    // result that holds a value is undefined. The cases after it in the same table are then not
    // run.
    ASSERT_FALSE(result.has_value());
    // Compares the whole error, including any id it carries, so reporting the right kind of error
    // for the wrong operation, block or type also fails.
    EXPECT_EQ(result.error(), expected);
    EXPECT_EQ(to_string(result.error()), "invalid semantic document: " + std::string(c.text));
  }
}

TEST(StructuralValidationTest, StorageAndInternedValuesAreChecked) {
  const Corruption cases[] = {
      {"generation list shorter than the arena",
       [](RichDocument& r) {
         // The per-operation lists must be as long as the operation arena, since they are read
         // with the same slot index. This case makes one list too short and the next makes another
         // too long, so a check that tests just one direction fails here.
         r.document.operation_generations.pop_back();
         return E{E::InconsistentStorage{}};
       },
       "operation storage is inconsistent"},
      {"live flags longer than the arena",
       [](RichDocument& r) {
         r.document.operation_live.push_back(1);
         return E{E::InconsistentStorage{}};
       },
       "operation storage is inconsistent"},
      {"type generations shorter than the type table",
       [](RichDocument& r) {
         r.document.type_generations.pop_back();
         return E{E::InconsistentStorage{}};
       },
       "operation storage is inconsistent"},
      {"attribute generations longer than the attribute table",
       [](RichDocument& r) {
         r.document.attribute_generations.push_back(3);
         return E{E::InconsistentStorage{}};
       },
       "operation storage is inconsistent"},
      {"identity copy that is not the document's identity",
       [](RichDocument& r) {
         // Every id in the document still has the old owner, so a validator that started with the
         // ids would report them as stale. InconsistentStorage is expected because the identity is
         // compared before any id is followed.
         r.document.identity_value = foreign(r.document.identity_value);
         return E{E::InconsistentStorage{}};
       },
       "operation storage is inconsistent"},
      {"affine-map attribute naming a map past the table",
       [](RichDocument& r) {
         (void)*r.document.intern_attribute(AttributeValue::Array{{AttributeValue::AffineMap{
                                                {r.document.identity_value, AffineMapIndex(1)}}}},
                                            "[?]", 3);
         // A map index outside the table is reported as InvalidSentinel, although no sentinel is
         // involved. The reference also sits inside an array, so nested attributes have to be
         // visited.
         return E{E::InvalidSentinel{}};
       },
       "an invalid sentinel appears in a complete document"},
      {"integer-set attribute of another document",
       [](RichDocument& r) {
         (void)*r.document.intern_attribute(
             AttributeValue::IntegerSet{{foreign(r.document.identity_value), IntegerSetIndex(0)}},
             "?", 3);
         // Index 0 is used with a changed owner, so a check of the index alone is not enough to
         // reject the attribute.
         return E{E::InvalidSentinel{}};
       },
       "an invalid sentinel appears in a complete document"},
      {"memref layout naming a map past the table",
       [](RichDocument& r) {
         (void)*r.document.intern_type(
             TypeValue::MemRef{
                 {},
                 TypeValue::Index{},
                 MemRefLayout::AffineMap{{r.document.identity_value, AffineMapIndex(7)}},
                 nullptr,
                 false},
             "?", 2);
         return E{E::InvalidSentinel{}};
       },
       "an invalid sentinel appears in a complete document"},
      {"invalid location in a complete document",
       [](RichDocument& r) {
         (void)*r.document.push_location(
             LocationValue::Name{
                 "\"n\"", LocationValue::Invalid{{r.document.identity_value, DiagnosticIndex(0)}},
                 std::nullopt},
             "?");
         // The invalid location is the child of a valid Name location, so the check has to follow
         // nested locations. The rich document counts as complete, and that makes the sentinel an
         // error.
         return E{E::InvalidSentinel{}};
       },
       "an invalid sentinel appears in a complete document"},
      {"affine map result past the expression table",
       [](RichDocument& r) {
         (void)*r.document.intern_affine_map(
             AffineMapValue{{{r.document.identity_value, AffineExprIndex(99)}}, 1, 0});
         // Expression 99 lies outside the table. Maps are checked in their own right here: no
         // attribute or type refers to this one.
         return E{E::InvalidSentinel{}};
       },
       "an invalid sentinel appears in a complete document"},
  };
  expect_corruptions(cases);
}

// Values interned after the known counts are checked; the ones before them
// are taken as checked, as for an edited copy of a validated document.
TEST(StructuralValidationTest, OnlyValuesAfterTheKnownCountsAreChecked) {
  // The cases take a plain Document because the damage consists of adding a new value and needs
  // none of the operation ids kept in RichDocument.
  struct Case {
    std::string_view name;
    std::function<void(Document&)> add_invalid;
  };
  const Case cases[] = {
      {"type",
       [](Document& d) {
         (void)*d.intern_type(
             TypeValue::MemRef{{},
                               TypeValue::Index{},
                               MemRefLayout::AffineMap{{d.identity_value, AffineMapIndex(7)}},
                               nullptr,
                               false},
             "?", 2);
       }},
      {"attribute",
       [](Document& d) {
         (void)*d.intern_attribute(
             AttributeValue::IntegerSet{{foreign(d.identity_value), IntegerSetIndex(0)}}, "?", 3);
       }},
      {"location",
       [](Document& d) {
         (void)*d.push_location(
             LocationValue::Name{"\"n\"",
                                 LocationValue::Invalid{{d.identity_value, DiagnosticIndex(0)}},
                                 std::nullopt},
             "?");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichDocument rich = make_rich_document();
    Document& document = rich.document;
    // Must be taken before the bad value is added: it records how many values exist at this point,
    // and the validator then starts after them.
    const ValidatedValues before = ValidatedValues::all_of(document);
    c.add_invalid(document);
    const auto checked = validate_structure(document, before);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), E{E::InvalidSentinel{}});
    // Counts of zero mean that nothing has been checked yet, so the whole table is walked and the
    // bad value is found again.
    EXPECT_FALSE(validate_structure(document, ValidatedValues{}));
    // These counts include the bad value, so it is skipped and the document passes. The validator
    // does not test whether the counts are deserved: a caller must take them from a document that
    // has already been validated, or a bad value goes unreported.
    EXPECT_TRUE(validate_structure(document, ValidatedValues::all_of(document)));
  }
}

TEST(StructuralValidationTest, RootsAndBlockListsAreChecked) {
  const Corruption cases[] = {
      {"root list past the pool",
       [](RichDocument& r) {
         r.document.root_operation_range = past_pool<OperationId>();
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"root naming an erased operation",
       [](RichDocument& r) {
         // Clears the live flag but leaves the id in the root list. For a root this is
         // StaleOperation; an erased operation listed by a block gives ParentMismatch instead.
         r.document.operation_live[r.unparsed.index.index()] = 0;
         return E{E::StaleOperation{r.unparsed}};
       },
       "an operation reference is stale"},
      {"root with an outdated generation",
       [](RichDocument& r) {
         // The first root is intact and the second has the wrong generation, so the error must
         // carry the second id exactly as it is listed.
         r.document.root_operation_range =
             push(r.document.operation_id_pool, {r.module, restamped(r.unparsed)});
         return E{E::StaleOperation{restamped(r.unparsed)}};
       },
       "an operation reference is stale"},
      {"root of another document",
       [](RichDocument& r) {
         r.document.root_operation_range =
             push(r.document.operation_id_pool, {foreign(r.module), r.unparsed});
         return E{E::StaleOperation{foreign(r.module)}};
       },
       "an operation reference is stale"},
      {"root listed twice",
       [](RichDocument& r) {
         // Each of the three ids is live and correct when seen alone. The failure comes from the
         // repeated module, so the check has to remember which operations were already listed.
         r.document.root_operation_range =
             push(r.document.operation_id_pool, {r.module, r.unparsed, r.module});
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"block operation list past the pool",
       [](RichDocument& r) {
         // Starts exactly at the end of the pool and asks for one entry, the smallest possible
         // overrun. Here the end does not overflow, unlike with past_pool(), so the plain bounds
         // comparison is tested.
         r.document.blocks[r.exit.index.index()].operations = {
             static_cast<std::uint32_t>(r.document.operation_id_pool.size()), 1};
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"block listing an erased operation",
       [](RichDocument& r) {
         // `ret` is still listed by the `exit` block. The list and the operation no longer agree,
         // and this is reported as a mismatch without an id.
         r.document.operation_live[r.ret.index.index()] = 0;
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"block listing an operation of another generation",
       [](RichDocument& r) {
         r.document.blocks[r.exit.index.index()].operations =
             push(r.document.operation_id_pool, {restamped(r.ret)});
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"operation both a root and in a block",
       [](RichDocument& r) {
         // `ret` stays in the list of `exit` and is now a root as well. An operation may have one
         // place in the document, counted over the root list and all blocks together.
         r.document.root_operation_range =
             push(r.document.operation_id_pool, {r.module, r.unparsed, r.ret});
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"operation in two blocks",
       [](RichDocument& r) {
         // `yield` keeps its place, and `ret` is added although `exit` also lists it. Neither list
         // has a duplicate, so a check made list by list would miss this.
         r.document.blocks[r.inner.index.index()].operations =
             push(r.document.operation_id_pool, {r.yield, r.ret});
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"operation twice in one block",
       [](RichDocument& r) {
         r.document.blocks[r.exit.index.index()].operations =
             push(r.document.operation_id_pool, {r.ret, r.ret});
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
  };
  expect_corruptions(cases);
}

TEST(StructuralValidationTest, OperationsAreChecked) {
  const Corruption cases[] = {
      {"name past the string table",
       [](RichDocument& r) {
         // Here and in the later cases, 9999 stands for a string index beyond the table. The
         // message does not say which field held it.
         record(r.document, r.add).name = StringIndex(9999);
         return E{E::InvalidString{}};
       },
       "a string reference is invalid"},
      {"callee attribute name past the string table",
       [](RichDocument& r) {
         record(r.document, r.call).callee_attribute = StringIndex(9999);
         return E{E::InvalidString{}};
       },
       "a string reference is invalid"},
      {"parent block of another document",
       [](RichDocument& r) {
         // The recorded parent differs from the listing block in its owner alone. The block id is
         // checked before the two are compared, so the result is StaleBlock with that id and not
         // ParentMismatch.
         record(r.document, r.ret).parent = foreign(r.exit);
         return E{E::StaleBlock{foreign(r.exit)}};
       },
       "a block reference is stale"},
      {"parent block past the arena",
       [](RichDocument& r) {
         const BlockId missing{r.document.identity_value, BlockIndex(40)};
         record(r.document, r.ret).parent = missing;
         return E{E::StaleBlock{missing}};
       },
       "a block reference is stale"},
      {"parent block other than the one that lists it",
       [](RichDocument& r) {
         // `entry` is a real block, so the id check passes and the comparison with the block that
         // lists `ret` is what fails.
         record(r.document, r.ret).parent = r.entry;
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"listed root recording a parent block",
       [](RichDocument& r) {
         record(r.document, r.unparsed).parent = r.exit;
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"listed in a block, recording no parent",
       [](RichDocument& r) {
         record(r.document, r.ret).parent.reset();
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"live operation that nothing lists",
       [](RichDocument& r) {
         // `unparsed` keeps its live flag but is dropped from the root list. An operation may be
         // unlisted only if it is also marked erased, as ErasedSlotsAreSkipped shows.
         r.document.root_operation_range = push(r.document.operation_id_pool, {r.module});
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"region list past the pool",
       [](RichDocument& r) {
         record(r.document, r.region_op).regions = past_pool<RegionId>();
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"region whose recorded parent is another operation",
       [](RichDocument& r) {
         // `region_op` still lists the region while the region names `add`. Both directions of the
         // link have to agree, so moving a region means updating both.
         r.document.regions[r.inner_region.index.index()].parent = r.add;
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"region recording its parent with an outdated generation",
       [](RichDocument& r) {
         r.document.regions[r.inner_region.index.index()].parent = restamped(r.region_op);
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"region of another document",
       [](RichDocument& r) {
         record(r.document, r.region_op).regions =
             push(r.document.region_id_pool, {foreign(r.inner_region)});
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"region listed twice by its operation",
       [](RichDocument& r) {
         record(r.document, r.region_op).regions =
             push(r.document.region_id_pool, {r.inner_region, r.inner_region});
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"result type list past the pool",
       [](RichDocument& r) {
         record(r.document, r.call).results = past_pool<TypeId>();
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"result type with an outdated generation",
       [](RichDocument& r) {
         TypeId stale = r.i32;
         stale.generation += 1;
         record(r.document, r.add).results = push(r.document.type_id_pool, {stale});
         return E{E::StaleType{stale}};
       },
       "a type reference is stale"},
      {"result type past the type table",
       [](RichDocument& r) {
         // The generation is copied from a valid type, so the index 500 is the part at fault.
         const TypeId missing{r.document.identity_value, TypeIndex(500), r.i32.generation};
         record(r.document, r.add).results = push(r.document.type_id_pool, {missing});
         return E{E::StaleType{missing}};
       },
       "a type reference is stale"},
      {"function type of another document",
       [](RichDocument& r) {
         // Kept in a variable because the field is overwritten next. Calling foreign() again on
         // the changed field would flip the owner back, and the expected error would carry the
         // original id.
         const TypeId other = foreign(record(r.document, r.add).function_type);
         record(r.document, r.add).function_type = other;
         return E{E::StaleType{other}};
       },
       "a type reference is stale"},
      {"attribute list past the pool",
       [](RichDocument& r) {
         record(r.document, r.func).attributes = past_pool<NamedEntry>();
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"attribute entry name past the string table",
       [](RichDocument& r) {
         record(r.document, r.func).attributes =
             push(r.document.named_entry_pool, {NamedEntry{StringIndex(9999), r.name}});
         return E{E::InvalidString{}};
       },
       "a string reference is invalid"},
      {"attribute entry with an outdated generation",
       [](RichDocument& r) {
         AttributeId stale = r.name;
         stale.generation = 0;
         // The entry borrows the operation's own name as its string, which is known to be valid,
         // so the outdated attribute is the one broken part.
         record(r.document, r.func).attributes = push(
             r.document.named_entry_pool, {NamedEntry{record(r.document, r.func).name, stale}});
         return E{E::StaleAttribute{stale}};
       },
       "an attribute reference is stale"},
      {"property list past the pool",
       [](RichDocument& r) {
         record(r.document, r.call).properties = past_pool<NamedEntry>();
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"property entry name past the string table",
       [](RichDocument& r) {
         record(r.document, r.call).properties =
             push(r.document.named_entry_pool, {NamedEntry{StringIndex(9999), r.set_attribute}});
         // A bad name in a property entry is reported as StaleAttribute with the entry's
         // attribute, even though that attribute is valid. In the attribute list the same mistake
         // gives InvalidString, so the two lists cannot be checked by one routine without keeping
         // this difference.
         return E{E::StaleAttribute{r.set_attribute}};
       },
       "an attribute reference is stale"},
      {"property entry past the attribute table",
       [](RichDocument& r) {
         const AttributeId missing{r.document.identity_value, AttributeIndex(300),
                                   r.name.generation};
         record(r.document, r.call).properties = push(
             r.document.named_entry_pool, {NamedEntry{record(r.document, r.call).name, missing}});
         return E{E::StaleAttribute{missing}};
       },
       "an attribute reference is stale"},
      {"location past the location table",
       [](RichDocument& r) {
         record(r.document, r.add).location =
             LocationId{r.document.identity_value, LocationIndex(30)};
         return E{E::InvalidLocation{}};
       },
       "a location reference is invalid"},
      {"location of another document",
       [](RichDocument& r) {
         record(r.document, r.add).location = foreign(r.location);
         return E{E::InvalidLocation{}};
       },
       "a location reference is invalid"},
  };
  expect_corruptions(cases);
}

TEST(StructuralValidationTest, SuccessorsAndOperandsAreChecked) {
  // Gives the branch operation exactly one successor in place of those it had, so each case
  // controls the whole edge.
  const auto successor_to = [](RichDocument& r, Successor successor) {
    record(r.document, r.branch).successors = push(r.document.successor_pool, {successor});
  };
  // Pushes the values and stamps the range with this document's identity. The cases that need a
  // wrong owner or a range outside the pool change or bypass this result.
  const auto arguments = [](RichDocument& r, std::vector<ValueReference> values) {
    return r.document.owned(push(r.document.value_reference_pool, std::move(values)));
  };
  const Corruption cases[] = {
      {"successor list past the pool",
       [](RichDocument& r) {
         record(r.document, r.branch).successors = past_pool<Successor>();
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"successor arguments owned by another document",
       [&](RichDocument& r) {
         // The values and their range are valid and just the owner of the range is changed. For a
         // successor this is InvalidSuccessor, while a region's block list with a wrong owner
         // gives InvalidListReference.
         OwnedRange<ValueReference> owned = arguments(r, {OperationResult{r.add, 0}});
         owned.owner = foreign(owned.owner);
         successor_to(r, {r.exit, std::nullopt, owned});
         return E{E::InvalidSuccessor{}};
       },
       "a successor reference is invalid"},
      {"successor target past the block arena",
       [&](RichDocument& r) {
         // The target has no diagnostic, so it is not an unresolved successor and must name an
         // existing block.
         successor_to(r, {{r.document.identity_value, BlockIndex(12)},
                          std::nullopt,
                          arguments(r, {OperationResult{r.add, 0}})});
         return E{E::InvalidSuccessor{}};
       },
       "a successor reference is invalid"},
      {"successor target of another document",
       [&](RichDocument& r) {
         successor_to(r,
                      {foreign(r.exit), std::nullopt, arguments(r, {OperationResult{r.add, 0}})});
         return E{E::InvalidSuccessor{}};
       },
       "a successor reference is invalid"},
      {"successor argument list past the pool",
       [&](RichDocument& r) {
         successor_to(r, {r.exit, std::nullopt, r.document.owned(past_pool<ValueReference>())});
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"successor argument naming a result the operation lacks",
       [&](RichDocument& r) {
         // `add` has a result 0, used by the cases above, but no result 1. Result indexes start at
         // zero, so index 1 is the first invalid one and tests the boundary.
         successor_to(r, {r.exit, std::nullopt, arguments(r, {OperationResult{r.add, 1}})});
         return E{E::InvalidValueReference{}};
       },
       "a value reference is invalid"},
      {"operand list past the pool",
       [](RichDocument& r) {
         record(r.document, r.ret).operands = past_pool<ValueReference>();
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"operand naming a result of an outdated generation",
       [](RichDocument& r) {
         record(r.document, r.ret).operands =
             push(r.document.value_reference_pool, {OperationResult{restamped(r.add), 0}});
         return E{E::InvalidValueReference{}};
       },
       "a value reference is invalid"},
      {"operand naming a result past the result count",
       [](RichDocument& r) {
         record(r.document, r.ret).operands =
             push(r.document.value_reference_pool, {OperationResult{r.call, 2}});
         return E{E::InvalidValueReference{}};
       },
       "a value reference is invalid"},
      {"operand naming a result of an operation whose result list is past the pool",
       [](RichDocument& r) {
         // The earlier operation's own check would report the same; the
         // later one's list is read first through the operand.
         record(r.document, r.add).operands =
             push(r.document.value_reference_pool, {OperationResult{r.region_op, 0}});
         record(r.document, r.region_op).results = past_pool<TypeId>();
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"operand naming an argument past the argument count",
       [](RichDocument& r) {
         // `exit` has one argument, so index 1 equals the count and is the first one out of range.
         record(r.document, r.ret).operands =
             push(r.document.value_reference_pool, {BlockArgument{r.exit, 1}});
         return E{E::InvalidValueReference{}};
       },
       "a value reference is invalid"},
      {"operand naming an argument of a block past the arena",
       [](RichDocument& r) {
         record(r.document, r.ret).operands =
             push(r.document.value_reference_pool,
                  {BlockArgument{{r.document.identity_value, BlockIndex(77)}, 0}});
         return E{E::InvalidValueReference{}};
       },
       "a value reference is invalid"},
      {"operand naming an argument of another document's block",
       [](RichDocument& r) {
         record(r.document, r.ret).operands =
             push(r.document.value_reference_pool, {BlockArgument{foreign(r.exit), 0}});
         return E{E::InvalidValueReference{}};
       },
       "a value reference is invalid"},
  };
  expect_corruptions(cases);
}

TEST(StructuralValidationTest, RegionsAndBlocksAreChecked) {
  const Corruption cases[] = {
      {"unlisted region whose parent is erased",
       [](RichDocument& r) {
         // The id points at the slot of `add` with a generation that does not match, which is how
         // a region left behind by an erased operation would look. No operation lists the new
         // region, so the fault is found when the region itself is checked.
         const OperationId gone = restamped(r.add);
         (void)*r.document.push_region({gone, r.document.owned(ListRange<BlockId>{})});
         return E{E::StaleOperation{gone}};
       },
       "an operation reference is stale"},
      {"region that its live parent does not list",
       [](RichDocument& r) {
         (void)*r.document.push_region({r.add, r.document.owned(ListRange<BlockId>{})});
         // The parent is live here, so the region's reference is valid, but the operation's region
         // list does not contain it. Together with the case above this separates a dead parent
         // from a live one that does not know the region.
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"region block list past the pool",
       [](RichDocument& r) {
         r.document.regions[r.inner_region.index.index()].block_range =
             r.document.owned(past_pool<BlockId>());
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"region block list owned by another document",
       [](RichDocument& r) {
         // Taken by reference so that the change of owner reaches the document; the positions in
         // the range stay valid.
         auto& range = r.document.regions[r.inner_region.index.index()].block_range;
         range.owner = foreign(range.owner);
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"region listing a block of another region",
       [](RichDocument& r) {
         // `exit` exists but records `func_body` as its region, so listing it here makes the two
         // sides disagree.
         r.document.regions[r.inner_region.index.index()].block_range =
             r.document.owned(push(r.document.block_id_pool, {r.inner, r.exit}));
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"region listing a block past the arena",
       [](RichDocument& r) {
         r.document.regions[r.inner_region.index.index()].block_range =
             r.document.owned(push(r.document.block_id_pool,
                                   {r.inner, BlockId{r.document.identity_value, BlockIndex(50)}}));
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"block listed twice by its region",
       [](RichDocument& r) {
         // The region and each block agree about their link, so the second `entry` can be found
         // only by remembering the blocks already listed.
         r.document.regions[r.func_body.index.index()].block_range =
             r.document.owned(push(r.document.block_id_pool, {r.entry, r.exit, r.entry}));
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"unlisted block whose region is past the arena",
       [](RichDocument& r) {
         const RegionId missing{r.document.identity_value, RegionIndex(20)};
         (void)*r.document.push_block({missing, {}, {}, std::nullopt, {}, {}});
         return E{E::StaleRegion{missing}};
       },
       "a region reference is stale"},
      {"block that its region does not list",
       [](RichDocument& r) {
         (void)*r.document.push_block({r.inner_region, {}, {}, std::nullopt, {}, {}});
         return E{E::ParentMismatch{}};
       },
       "parent and child references disagree"},
      {"block label past the string table",
       [](RichDocument& r) {
         r.document.blocks[r.exit.index.index()].label = StringIndex(9999);
         return E{E::InvalidString{}};
       },
       "a string reference is invalid"},
      {"block argument list past the pool",
       [](RichDocument& r) {
         // The block's arguments are used, so the first reader of the list
         // is an operand; both report the same.
         r.document.blocks[r.inner.index.index()].arguments = past_pool<TypeId>();
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"argument locations fewer than the arguments",
       [](RichDocument& r) {
         // `entry` has two arguments and gets one location. The location itself is valid; the
         // difference in number is reported as InvalidLocation.
         r.document.blocks[r.entry.index.index()].argument_locations = {r.location};
         return E{E::InvalidLocation{}};
       },
       "a location reference is invalid"},
      {"argument location past the location table",
       [](RichDocument& r) {
         // One entry for one argument, so the count agrees and the check goes on to the index,
         // which is out of range.
         r.document.blocks[r.exit.index.index()].argument_locations = {
             LocationId{r.document.identity_value, LocationIndex(30)}};
         return E{E::InvalidLocation{}};
       },
       "a location reference is invalid"},
      {"argument location of another document",
       [](RichDocument& r) {
         r.document.blocks[r.entry.index.index()].argument_locations = {std::nullopt,
                                                                        foreign(r.location)};
         return E{E::InvalidLocation{}};
       },
       "a location reference is invalid"},
      {"block argument type with an outdated generation",
       [](RichDocument& r) {
         TypeId stale = r.i32;
         stale.generation = 77;
         // The new list keeps one entry, so operands that use the block's argument still resolve
         // by count. The outdated type is then found when the block itself is checked, after the
         // operations.
         r.document.blocks[r.inner.index.index()].arguments =
             push(r.document.type_id_pool, {stale});
         return E{E::StaleType{stale}};
       },
       "a type reference is stale"},
  };
  expect_corruptions(cases);
}

// With two checks broken, the one earlier in the fixed order is reported.
TEST(StructuralValidationTest, TheFirstBrokenCheckInOrderIsReported) {
  // The cases form a chain, from which the order can be read: storage, interned values, retained
  // syntax, roots, block lists, operations, regions, blocks. Moving a check in the validator
  // changes which error wins and breaks the case for that pair.
  const Corruption cases[] = {
      {"storage before values",
       [](RichDocument& r) {
         (void)*r.document.intern_type(
             TypeValue::Invalid{{r.document.identity_value, DiagnosticIndex(0)}}, "?", 2);
         r.document.operation_live.pop_back();
         return E{E::InconsistentStorage{}};
       },
       "operation storage is inconsistent"},
      {"values before retained syntax",
       [](RichDocument& r) {
         (void)*r.document.intern_type(
             TypeValue::Invalid{{r.document.identity_value, DiagnosticIndex(0)}}, "?", 2);
         r.document.retention = RetentionMode::Hybrid;
         return E{E::InvalidSentinel{}};
       },
       "an invalid sentinel appears in a complete document"},
      {"retained syntax before roots",
       [](RichDocument& r) {
         r.document.retention = RetentionMode::Syntax;
         r.document.root_operation_range = past_pool<OperationId>();
         return E{E::InconsistentRetention{}};
       },
       "retained source, syntax, or mappings are inconsistent"},
      {"roots before block lists",
       [](RichDocument& r) {
         // The first two roots are intact and the third is the module with an outdated generation.
         // It differs from the first entry in generation, so it counts as stale and not as a
         // repeated root.
         r.document.root_operation_range =
             push(r.document.operation_id_pool, {r.module, r.unparsed, restamped(r.module)});
         r.document.blocks[r.exit.index.index()].operations = past_pool<OperationId>();
         return E{E::StaleOperation{restamped(r.module)}};
       },
       "an operation reference is stale"},
      {"block lists before operations",
       [](RichDocument& r) {
         record(r.document, r.module).name = StringIndex(9999);
         r.document.blocks[r.exit.index.index()].operations = past_pool<OperationId>();
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
      {"an operation's name before its results",
       [](RichDocument& r) {
         record(r.document, r.add).results = past_pool<TypeId>();
         // Written after the result list is broken but reported before it: the order in the
         // validator decides, not the order of the damage.
         record(r.document, r.add).name = StringIndex(9999);
         return E{E::InvalidString{}};
       },
       "a string reference is invalid"},
      {"earlier operations before later ones",
       [](RichDocument& r) {
         // The bad location is on `add` and the bad string on the module. InvalidString is
         // expected because the module is checked in full before `add` is reached.
         record(r.document, r.add).location = foreign(r.location);
         record(r.document, r.module).callee_attribute = StringIndex(9999);
         return E{E::InvalidString{}};
       },
       "a string reference is invalid"},
      {"operations before regions",
       [](RichDocument& r) {
         (void)*r.document.push_region({r.add, r.document.owned(ListRange<BlockId>{})});
         // The region added above is unlisted and would give ParentMismatch, but the operation
         // pass ends first with the bad location.
         record(r.document, r.ret).location = foreign(r.location);
         return E{E::InvalidLocation{}};
       },
       "a location reference is invalid"},
      {"regions before blocks",
       [](RichDocument& r) {
         r.document.blocks[r.exit.index.index()].label = StringIndex(9999);
         // This range belongs to a region and the label above to a block. The regions are all
         // checked before any block, so the range error is returned.
         r.document.regions[r.inner_region.index.index()].block_range =
             r.document.owned(past_pool<BlockId>());
         return E{E::InvalidListReference{}};
       },
       "an arena list reference is invalid"},
  };
  expect_corruptions(cases);
}

// Erased operations whose slots nothing lists are skipped; their records
// may hold anything.
TEST(StructuralValidationTest, ErasedSlotsAreSkipped) {
  RichDocument r = make_rich_document();
  Document& d = r.document;
  // Both steps are needed. Dropping the root while it is live gives ParentMismatch, and clearing
  // the flag while it is listed gives StaleOperation.
  d.root_operation_range = push(d.operation_id_pool, {r.module});
  d.operation_live[r.unparsed.index.index()] = 0;
  // In a live operation this name would give InvalidString and the result list below
  // InvalidListReference. Passing shows that the record of an erased slot is not read, so code
  // that erases operations need not reset these fields.
  record(d, r.unparsed).name = StringIndex(9999);
  record(d, r.unparsed).results = past_pool<TypeId>();
  expect_valid(d);
}

}  // namespace
}  // namespace kavrel::semantic
