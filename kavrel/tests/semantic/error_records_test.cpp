// The display texts of EditError, ValidationError and
// SemanticVerificationError, nested compositions included.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "semantic/edit_error.hpp"
#include "semantic/semantic_verification_error.hpp"
#include "semantic/validation_error.hpp"

namespace kavrel::semantic {
namespace {

using E = EditError;
using V = ValidationError;
using S = SemanticVerificationError;

// The arguments are owner 1, slot 4 and generation 7, while the text prints them as index,
// generation, owner. Each expected text below that shows an operation handle is spelled from these
// three numbers, so changing one here means changing them all.
const OperationId OP{U128{1}, OperationIndex(4), 7};
// The first argument is the one printed as generation: 1, and the slot 2 is printed before it as
// the index.
const BlockId BLOCK{U128{1}, BlockIndex(2)};

// Each row checks one error in three ways: its kind, its whole display text, and equality with its
// own copy. The texts are compared in full, so a changed word, quote or space in a message fails
// here.
TEST(EditErrorTest, EveryVariantHasItsText) {
  struct Case {
    E error;
    // Checked apart from the text because kind and text are not one to one: InvalidSpecification
    // and StoreLimit each have two rows with different texts.
    E::Kind kind;
    std::string_view text;
  };
  // Errors that wrap another error put their own prefix before the inner text. SemanticallyInvalid
  // around Structural around InvalidLocation therefore reads as three prefixes followed by the
  // location message, from the outside in. StoreLimit is the exception: it shows the text of its
  // StoreError with nothing in front. An empty spelling still prints its pair of backticks, as the
  // attribute row shows.
  const Case cases[] = {
      {{E::IncompleteDocument{}}, E::Kind::IncompleteDocument, "cannot edit an incomplete document"},
      {{E::StaleOperation{OP}}, E::Kind::StaleOperation,
       "operation handle OperationId { index: 4, generation: 7, owner: 1 } is stale"},
      {{E::InvalidOperation{OP}}, E::Kind::InvalidOperation,
       "operation handle OperationId { index: 4, generation: 7, owner: 1 } is invalid"},
      {{E::ForeignOperation{OP}}, E::Kind::ForeignOperation,
       "operation handle OperationId { index: 4, generation: 7, owner: 1 } belongs to another "
       "document"},
      {{E::StaleBlock{BLOCK}}, E::Kind::StaleBlock,
       "block handle BlockId { index: 2, generation: 1 } is stale"},
      {{E::ForeignBlock{BLOCK}}, E::Kind::ForeignBlock,
       "block handle BlockId { index: 2, generation: 1 } belongs to another document"},
      {{E::StaleValue{OperationResult{OP, 0}}}, E::Kind::StaleValue,
       "value handle OperationResult { operation: OperationId { index: 4, generation: 7, owner: "
       "1 }, result: 0 } is stale"},
      {{E::InvalidValue{BlockArgument{BLOCK, 5}}}, E::Kind::InvalidValue,
       "value handle BlockArgument { block: BlockId { index: 2, generation: 1 }, argument: 5 } "
       "is invalid"},
      {{E::ForeignValue{OperationResult{OP, 3}}}, E::Kind::ForeignValue,
       "value handle OperationResult { operation: OperationId { index: 4, generation: 7, owner: "
       "1 }, result: 3 } belongs to another document"},
      {{E::InvalidPosition{}}, E::Kind::InvalidPosition, "edit position is invalid"},
      {{E::InvalidOperandIndex{}}, E::Kind::InvalidOperandIndex, "operand index is invalid"},
      {{E::InvalidSuccessorIndex{}}, E::Kind::InvalidSuccessorIndex, "successor index is invalid"},
      {{E::InvalidSuccessorArgumentIndex{}}, E::Kind::InvalidSuccessorArgumentIndex,
       "successor argument index is invalid"},
      {{E::ResultCountChanged{}}, E::Kind::ResultCountChanged,
       "editing cannot change an operation's result count"},
      {{E::IncompatibleType{}}, E::Kind::IncompatibleType, "edited value has an incompatible type"},
      {{E::InvalidSpecification{"type", "i32", "spelling lowers to `i32`, but value prints as "
                                               "`i64`"}},
       E::Kind::InvalidSpecification,
       "invalid type specification `i32`: spelling lowers to `i32`, but value prints as `i64`"},
      {{E::InvalidSpecification{"attribute", "", "spelling is not valid MLIR"}},
       E::Kind::InvalidSpecification,
       "invalid attribute specification ``: spelling is not valid MLIR"},
      {{E::OwnedRegionsUnsupported{}}, E::Kind::OwnedRegionsUnsupported,
       "editing operations with owned regions is unsupported"},
      {{E::LiveUses{OP}}, E::Kind::LiveUses,
       "operation OperationId { index: 4, generation: 7, owner: 1 } still has live uses"},
      {{E::StructurallyInvalid{V{V::ParentMismatch{}}}}, E::Kind::StructurallyInvalid,
       "edited document is structurally invalid: invalid semantic document: parent and child "
       "references disagree"},
      {{E::SemanticallyInvalid{S{S::Structural{V{V::InvalidLocation{}}}}}},
       E::Kind::SemanticallyInvalid,
       "edited document is semantically invalid: structural verification failed: invalid "
       "semantic document: a location reference is invalid"},
      {{E::StoreLimit{StoreError{StoreError::CapacityExceeded{StoreArea::TypeTable, 4294967295}}}},
       E::Kind::StoreLimit, "type table cannot hold more than 4294967295 entries"},
      {{E::StoreLimit{StoreError{StoreError::StampsExhausted{}}}}, E::Kind::StoreLimit,
       "no generation stamp is free"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, which would otherwise point at the same line for the
    // whole table.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(to_string(c.error), c.text);
    // Compares a copy with its source, so that the payload, such as a handle or a nested error,
    // has to survive copying and take part in equality.
    EXPECT_EQ(E(c.error), c.error);
  }
}

// An owner is 128 bits wide, and one above 64 bits has to print as a single decimal number.
TEST(EditErrorTest, OwnersPrintInFullDecimal) {
  // The words are given high first: 1 * 2^64 + 2 = 18446744073709551618. A printer that used just
  // the low word would show 2 here.
  const OperationId far{U128::from_words(1, 2), OperationIndex(0), 1};
  EXPECT_EQ(to_string(E{E::StaleOperation{far}}),
            "operation handle OperationId { index: 0, generation: 1, owner: 18446744073709551618 "
            "} is stale");
}

TEST(ValidationErrorTest, FourteenDistinctTextsBehindOnePrefix) {
  // The order matters: the loop below compares the position of each error with the number of its
  // kind, so a row belongs where its enumerator stands. StaleOperation, for instance, is at
  // position 2 and must have kind number 2.
  const V errors[] = {
      {V::InconsistentStorage{}},      {V::InvalidListReference{}},
      {V::StaleOperation{OP}},         {V::StaleBlock{BLOCK}},
      {V::StaleRegion{}},              {V::StaleType{}},
      {V::StaleAttribute{}},           {V::InvalidString{}},
      {V::ParentMismatch{}},           {V::InvalidValueReference{}},
      {V::InvalidSuccessor{}},         {V::InvalidLocation{}},
      {V::InvalidSentinel{}},          {V::InconsistentRetention{}},
  };
  // Runs in parallel with errors and leaves out the shared prefix, which the loop adds. The loop
  // takes its bound from errors alone, so both arrays must keep the same length.
  const std::string_view texts[] = {
      "operation storage is inconsistent",
      "an arena list reference is invalid",
      "an operation reference is stale",
      "a block reference is stale",
      "a region reference is stale",
      "a type reference is stale",
      "an attribute reference is stale",
      "a string reference is invalid",
      "parent and child references disagree",
      "a value reference is invalid",
      "a successor reference is invalid",
      "a location reference is invalid",
      "an invalid sentinel appears in a complete document",
      "retained source, syntax, or mappings are inconsistent",
  };
  // Collects the full texts; two kinds with the same text would collapse into one entry and make
  // the final count too small.
  std::set<std::string> distinct;
  for (std::size_t i = 0; i < std::size(errors); ++i) {
    SCOPED_TRACE(texts[i]);
    // Ties the enumerator values to the row order, starting from 0 without gaps.
    EXPECT_EQ(static_cast<std::size_t>(errors[i].kind()), i);
    EXPECT_EQ(to_string(errors[i]), "invalid semantic document: " + std::string(texts[i]));
    distinct.insert(to_string(errors[i]));
  }
  // Fails when two kinds share a text, and also when the number of kinds grows without a new row
  // here.
  EXPECT_EQ(distinct.size(), VALIDATION_ERROR_KIND_COUNT);
  // The handle a stale kind carries does not change its text.
  EXPECT_EQ(to_string(V{V::StaleOperation{OP}}), to_string(V{V::StaleOperation{}}));
  // The handle is still part of the value: two errors that print alike are unequal when their
  // handles differ. Code that compares errors by their text would miss this.
  EXPECT_NE(V{V::StaleOperation{OP}}, V{V::StaleOperation{}});
}

// Here the messages carry outside text, such as a verifier's reason, which has to appear unchanged
// after the fixed wording.
TEST(SemanticVerificationErrorTest, EveryVariantHasItsText) {
  struct Case {
    S error;
    std::string_view text;
  };
  // Operation errors identify their subject by the printed handle, type and attribute errors by a
  // spelling in backticks. Structural puts its prefix before the complete ValidationError text, so
  // two prefixes stand in a row.
  const Case cases[] = {
      {{S::Structural{V{V::StaleType{}}}},
       "structural verification failed: invalid semantic document: a type reference is stale"},
      {{S::InvalidValues{}}, "semantic document contains invalid values"},
      {{S::SchemaViolation{OP, "requires attribute 'callee'"}},
       "operation OperationId { index: 4, generation: 7, owner: 1 } violates its schema: "
       "requires attribute 'callee'"},
      {{S::OperationFailed{OP, "expects a terminator"}},
       "operation OperationId { index: 4, generation: 7, owner: 1 } failed verification: "
       "expects a terminator"},
      {{S::TypeFailed{"complex<foo>", "invalid element"}},
       "type `complex<foo>` failed verification: invalid element"},
      {{S::AttributeFailed{"dense<1>", "needs a type"}},
       "attribute `dense<1>` failed verification: needs a type"},
  };
  for (const Case& c : cases) {
    // No trace is needed: a mismatch prints both strings, and the expected one identifies the row.
    EXPECT_EQ(to_string(c.error), c.text);
  }
}

}  // namespace
}  // namespace kavrel::semantic
