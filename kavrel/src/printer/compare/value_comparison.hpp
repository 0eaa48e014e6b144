#pragma once
// Comparison of the values two documents hold: types, attributes, memref
// layouts, locations and affine forms, compared by structure. Handles inside
// values (affine maps, integer sets, expressions) are resolved each in its
// own document, so documents that number their tables apart compare alike.
// Integer, float and string attributes compare by their kept spellings, so
// `1.0` and `1.00` differ; an invalid value equals nothing, not even itself.
//
// Nested values are compared by recursion, at most values::MAX_VALUE_DEPTH
// levels deep and only while the thread's stack has room: a deeper value, or
// one met without room, compares unequal. Affine expressions, whose chains
// are as long as the text that wrote them, are compared from a work list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "semantic/document.hpp"
#include "support/stack_budget.hpp"

namespace kavrel::printer::compare {

// The thread's stack as one comparison measures it, and whether it has
// refused a level: a comparison that met no room answers "unequal" without
// knowing, which its caller must not take for an answer.
struct ComparisonStack {
  support::StackBudget budget;
  mutable bool refused = false;

  // Whether a nested value at `level` may still be compared; false past
  // values::MAX_VALUE_DEPTH, and false (remembered) without room.
  bool may_descend(std::size_t level) const;
};

// An operation's location as Document::operation_location_id answers it,
// or a block argument's as Document::block_argument_location does: none
// when the operation or argument is not available, else its optional
// location.
using LocationReference = std::optional<std::optional<semantic::LocationId>>;

// One comparison of values of `first` with values of `second`. It remembers
// the pairs of type, attribute and name entries it found equal, so that an
// entry that many operations use is compared once. Make it on the thread
// that compares (it measures that thread's stack).
class ValueComparison {
 public:
  // Both documents must outlive the comparison and stay unchanged.
  ValueComparison(const semantic::Document& first, const semantic::Document& second);

  [[nodiscard]] bool types(const semantic::TypeValue& a, const semantic::TypeValue& b);
  // Types by handle, each resolved in its own document (owner, index and
  // generation; an absent handle resolves nowhere): equal when both resolve
  // to equal types or neither resolves.
  [[nodiscard]] bool type_ids(std::optional<semantic::TypeId> a, std::optional<semantic::TypeId> b);
  // Both lists absent, or both present with as many handles, equal pairwise
  // as by type_ids.
  [[nodiscard]] bool type_lists(std::optional<std::span<const semantic::TypeId>> a,
                                std::optional<std::span<const semantic::TypeId>> b);

  [[nodiscard]] bool attributes(const semantic::AttributeValue& a,
                                const semantic::AttributeValue& b);
  // Both handles must resolve in their own documents, to equal attributes.
  [[nodiscard]] bool attribute_ids(const semantic::AttributeId& a, const semantic::AttributeId& b);
  [[nodiscard]] bool attribute_values(std::span<const semantic::AttributeValue> a,
                                      std::span<const semantic::AttributeValue> b);
  // Attribute or property lists, in stored order: both absent, or as many
  // entries with equal names (as by names) and resolving, equal values.
  [[nodiscard]] bool entries(std::optional<std::span<const semantic::NamedEntry>> a,
                             std::optional<std::span<const semantic::NamedEntry>> b);
  // Names by string index: byte-equal texts. An index outside its string
  // table counts as no name; two missing names are equal.
  [[nodiscard]] bool names(std::optional<semantic::StringIndex> a,
                           std::optional<semantic::StringIndex> b);

  // Null stands for an absent layout; two absent layouts are equal.
  [[nodiscard]] bool layouts(const semantic::MemRefLayout* a, const semantic::MemRefLayout* b);

  [[nodiscard]] bool locations(const semantic::LocationValue& a, const semantic::LocationValue& b);
  // Equal when neither operation is available, when neither has a location,
  // or when both locations resolve in their own tables to equal values.
  [[nodiscard]] bool location_references(const LocationReference& a, const LocationReference& b);
  // The locations of the first `count` arguments of two blocks, position by
  // position: none on both sides (a block without a list has none), or
  // equal values.
  [[nodiscard]] bool argument_locations(const semantic::Block& a, const semantic::Block& b,
                                        std::size_t count);

  // Each handle must resolve in its own document (owner and index).
  [[nodiscard]] bool affine_maps(const semantic::AffineMapId& a, const semantic::AffineMapId& b);
  [[nodiscard]] bool integer_sets(const semantic::IntegerSetId& a, const semantic::IntegerSetId& b);
  // Every node must resolve in its own table, and a child must lie below
  // its parent there (tables hold children before the expressions that use
  // them), so a cycle made by hand ends the walk instead of looping.
  [[nodiscard]] bool affine_exprs(const semantic::AffineExprId& a, const semantic::AffineExprId& b);

  // The comparison of location values needs no document; it is shared with
  // equal_locations.
  [[nodiscard]] static bool locations(const semantic::LocationValue& a,
                                      const semantic::LocationValue& b, std::size_t level,
                                      const ComparisonStack& stack);

  // Whether a value was found unequal only because the thread's stack had no
  // room to compare it further.
  bool stack_refused() const { return stack_.refused; }

 private:
  // A pair of expressions still to compare, each with the index its own
  // table entry must lie below.
  struct ExpressionPair {
    semantic::AffineExprId a;
    semantic::AffineExprId b;
    std::uint32_t a_below = 0;
    std::uint32_t b_below = 0;
  };

  // Whether a nested value at `level` may still be compared.
  bool may_descend(std::size_t level) const;
  bool type(const semantic::TypeValue& a, const semantic::TypeValue& b, std::size_t level);
  bool composite_type(const semantic::TypeValue& a, const semantic::TypeValue& b,
                      std::size_t inner);
  bool type_list(std::span<const semantic::TypeValue> a, std::span<const semantic::TypeValue> b,
                 std::size_t level);
  bool boxed_type(const semantic::Box<semantic::TypeValue>& a,
                  const semantic::Box<semantic::TypeValue>& b, std::size_t level);
  bool attribute(const semantic::AttributeValue& a, const semantic::AttributeValue& b,
                 std::size_t level);
  bool composite_attribute(const semantic::AttributeValue& a, const semantic::AttributeValue& b,
                           std::size_t inner);
  bool attribute_list(std::span<const semantic::AttributeValue> a,
                      std::span<const semantic::AttributeValue> b, std::size_t level);
  [[gnu::noinline]] bool dense_members(const semantic::DenseArrayMembers& a,
                                       const semantic::DenseArrayMembers& b, std::size_t level);
  bool boxed_attribute(const semantic::Box<semantic::AttributeValue>& a,
                       const semantic::Box<semantic::AttributeValue>& b, std::size_t level);
  bool layout(const semantic::MemRefLayout* a, const semantic::MemRefLayout* b, std::size_t level);
  static const semantic::AffineExprValue* expression(const semantic::Document& document,
                                                     const semantic::AffineExprId& id,
                                                     std::uint32_t below);

  const semantic::Document& first_;
  const semantic::Document& second_;
  ComparisonStack stack_;
  // By entry of the first document's table: the entry of the second
  // document's table found equal to it, or NO_PARTNER. Sized at first use.
  std::vector<std::uint32_t> type_partners_;
  std::vector<std::uint32_t> attribute_partners_;
  std::vector<std::uint32_t> name_partners_;
  // The affine work list, kept for reuse.
  std::vector<ExpressionPair> expression_work_;
};

// The comparisons one by one, each with a state of its own.
bool equal_types(const semantic::TypeValue& a, const semantic::TypeValue& b,
                 const semantic::Document& first, const semantic::Document& second);
bool equal_attributes(const semantic::AttributeValue& a, const semantic::AttributeValue& b,
                      const semantic::Document& first, const semantic::Document& second);
bool equal_attribute_values(std::span<const semantic::AttributeValue> a,
                            std::span<const semantic::AttributeValue> b,
                            const semantic::Document& first, const semantic::Document& second);
bool equal_entries(std::optional<std::span<const semantic::NamedEntry>> a,
                   std::optional<std::span<const semantic::NamedEntry>> b,
                   const semantic::Document& first, const semantic::Document& second);
bool equal_layouts(const semantic::MemRefLayout* a, const semantic::MemRefLayout* b,
                   const semantic::Document& first, const semantic::Document& second);
bool equal_locations(const semantic::LocationValue& a, const semantic::LocationValue& b);
bool equal_locations_by_id(const LocationReference& a, const LocationReference& b,
                           const semantic::Document& first, const semantic::Document& second);
bool equal_affine_exprs(const semantic::AffineExprId& a, const semantic::AffineExprId& b,
                        const semantic::Document& first, const semantic::Document& second);

}  // namespace kavrel::printer::compare
