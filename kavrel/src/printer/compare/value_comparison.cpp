// Types, attributes and memref layouts across two documents. The families
// nest inside one another, so their comparisons live together; each nested
// value is one level, counted as values::nesting_depth counts it.

#include "printer/compare/value_comparison.hpp"

#include <cstddef>
#include <cstdint>

#include "printer/compare/pairwise.hpp"
#include "semantic/values/dialect_spelling.hpp"
#include "semantic/values/value_depth.hpp"

namespace kavrel::printer::compare {

using semantic::AttributeValue;
using semantic::Box;
using semantic::MemRefLayout;
using semantic::TypeValue;

namespace {

// Fills the partner tables at first use and stands for an entry with no equal partner recorded
// yet.
constexpr std::uint32_t NO_PARTNER = 0xFFFFFFFF;

// The value must already be known to hold `Alternative`: the pointer from `get_if` is dereferenced
// unchecked. The switches below meet this for both sides by comparing the two kinds first and then
// choosing the alternative from `a.kind()`.
template <typename Alternative, typename Value>
const Alternative& as(const Value& value) {
  return *value.template get_if<Alternative>();
}

// Whether entry `a` of a table of the first document equals entry `b` of
// the second, by `equal`, which is asked only until it says yes once: the
// pairs found equal are kept in `partners`, sized to the first table at
// first use.
template <typename Equal>
bool remembered(std::vector<std::uint32_t>& partners, std::size_t table_size, std::uint32_t a,
                std::uint32_t b, Equal&& equal) {
  // Sizing happens once, while the vector is empty, so the first document's table must not grow
  // while the comparison is in use. `a` indexes the vector unchecked; callers resolve the handle
  // or check its range before they come here.
  if (partners.empty()) {
    partners.assign(table_size, NO_PARTNER);
  }
  // One partner is kept per entry, the latest found equal. After entry 3 was found equal to entry
  // 7, asking for (3, 7) again answers at once, while (3, 9) runs `equal` and, if that holds,
  // replaces the 7 with 9.
  std::uint32_t& partner = partners[a];
  if (partner == b) {
    return true;
  }
  // A failure is not recorded, so the same pair would be compared in full again. This also keeps a
  // refusal for lack of stack from being remembered as a difference.
  if (!equal()) {
    return false;
  }
  partner = b;
  return true;
}

}  // namespace

// The partner tables hold indices into these two documents' tables, so one instance serves one
// ordered pair of documents, and every `a` handle must belong to `first` and every `b` handle to
// `second`.
ValueComparison::ValueComparison(const semantic::Document& first, const semantic::Document& second)
    : first_(first), second_(second) {}

bool ComparisonStack::may_descend(std::size_t level) const {
  // Exceeding the depth limit answers false without setting `refused`, so it counts as a plain
  // difference. A value exactly at MAX_VALUE_DEPTH is still compared.
  if (level > semantic::values::MAX_VALUE_DEPTH) {
    return false;
  }
  // Running out of stack also answers false, but the result is then unknown rather than different;
  // `refused` is what tells the two cases apart.
  if (!budget.has_room()) {
    refused = true;
    return false;
  }
  return true;
}

bool ValueComparison::may_descend(std::size_t level) const { return stack_.may_descend(level); }

// ---- Handles and names --------------------------------------------------------

bool ValueComparison::type_ids(std::optional<semantic::TypeId> a,
                               std::optional<semantic::TypeId> b) {
  // An absent id and one that does not resolve both become null here. Two nulls are equal, and a
  // null against a type differs.
  const TypeValue* x = a ? first_.type_value(*a) : nullptr;
  const TypeValue* y = b ? second_.type_value(*b) : nullptr;
  if (x == nullptr || y == nullptr) {
    return x == nullptr && y == nullptr;
  }
  // Only the first comparison of a pair walks the types, starting at level 1 for the outermost
  // value.
  return remembered(type_partners_, first_.type_table.size(), a->index.value(), b->index.value(),
                    [&] { return type(*x, *y, 1); });
}

bool ValueComparison::type_lists(std::optional<std::span<const semantic::TypeId>> a,
                                 std::optional<std::span<const semantic::TypeId>> b) {
  // An absent list equals only another absent list; against an empty one it differs.
  if (!a || !b) {
    return !a && !b;
  }
  return pairwise(
      *a, *b, [&](const semantic::TypeId& x, const semantic::TypeId& y) { return type_ids(x, y); });
}

bool ValueComparison::attribute_ids(const semantic::AttributeId& a,
                                    const semantic::AttributeId& b) {
  const AttributeValue* x = first_.attribute_value(a);
  const AttributeValue* y = second_.attribute_value(b);
  // Stricter than `type_ids`: an attribute that does not resolve makes the pair differ even when
  // neither side resolves.
  if (x == nullptr || y == nullptr) {
    return false;
  }
  return remembered(attribute_partners_, first_.attribute_table.size(), a.index.value(),
                    b.index.value(), [&] { return attribute(*x, *y, 1); });
}

bool ValueComparison::names(std::optional<semantic::StringIndex> a,
                            std::optional<semantic::StringIndex> b) {
  // An index beyond the string table is treated like an absent name, so two names that both fail
  // to resolve count as equal.
  const bool x = a && a->index() < first_.string_table.size();
  const bool y = b && b->index() < second_.string_table.size();
  if (!x || !y) {
    return !x && !y;
  }
  // The texts are read only for a pair not found equal before.
  return remembered(name_partners_, first_.string_table.size(), a->value(), b->value(), [&] {
    return first_.string_table[a->index()] == second_.string_table[b->index()];
  });
}

bool ValueComparison::entries(std::optional<std::span<const semantic::NamedEntry>> a,
                              std::optional<std::span<const semantic::NamedEntry>> b) {
  if (!a || !b) {
    return !a && !b;
  }
  // Entries are paired by position, so `{a = 1, b = 2}` and `{b = 2, a = 1}` differ here. A caller
  // for which order should not count has to sort both lists first.
  return pairwise(*a, *b, [&](const semantic::NamedEntry& x, const semantic::NamedEntry& y) {
    return names(x.name, y.name) && attribute_ids(x.attribute, y.attribute);
  });
}

// ---- Types --------------------------------------------------------------------

bool ValueComparison::types(const TypeValue& a, const TypeValue& b) { return type(a, b, 1); }

// Kinds without nested values are answered here, and the others go to `composite_type` with the
// next level. For `tensor<4xcomplex<f32>>` the tensor is level 1, the complex type level 2 and
// `f32` level 3. The kinds must agree before the switch, since `as` reads both sides as the
// alternative of `a`.
bool ValueComparison::type(const TypeValue& a, const TypeValue& b, std::size_t level) {
  if (!may_descend(level) || a.kind() != b.kind()) {
    return false;
  }
  using T = TypeValue;
  switch (a.kind()) {
    case T::Kind::Integer: {
      const auto& x = as<T::Integer>(a);
      const auto& y = as<T::Integer>(b);
      return x.width == y.width && x.signedness == y.signedness;
    }
    case T::Kind::Float:
      return as<T::Float>(a).name == as<T::Float>(b).name;
    case T::Kind::Index:
      // The kind is all there is to compare, and it was found equal above.
      return true;
    case T::Kind::Opaque:
      return semantic::values::same_dialect_spelling(as<T::Opaque>(a).text.view(),
                                                     as<T::Opaque>(b).text.view());
    case T::Kind::Invalid:
      // An invalid type equals nothing, not even itself.
      return false;
    default:
      return composite_type(a, b, level + 1);
  }
}

// The kinds that hold other values; `inner` is the level of those.
bool ValueComparison::composite_type(const TypeValue& a, const TypeValue& b, std::size_t inner) {
  using T = TypeValue;
  switch (a.kind()) {
    case T::Kind::Complex:
      return boxed_type(as<T::Complex>(a).element, as<T::Complex>(b).element, inner);
    case T::Kind::Tuple:
      return type_list(as<T::Tuple>(a).elements, as<T::Tuple>(b).elements, inner);
    case T::Kind::Tensor: {
      const auto& x = as<T::Tensor>(a);
      const auto& y = as<T::Tensor>(b);
      return x.unranked == y.unranked && x.dimensions == y.dimensions &&
             boxed_type(x.element, y.element, inner) &&
             boxed_attribute(x.encoding, y.encoding, inner);
    }
    case T::Kind::Vector: {
      const auto& x = as<T::Vector>(a);
      const auto& y = as<T::Vector>(b);
      // The dimensions alone do not tell `vector<[4]xf32>` from `vector<4xf32>`; `scalable` does.
      return x.dimensions == y.dimensions && x.scalable == y.scalable &&
             boxed_type(x.element, y.element, inner);
    }
    case T::Kind::MemRef: {
      // `memref<*xf32>` and `memref<?xf32>` differ only in the flag.
      const auto& x = as<T::MemRef>(a);
      const auto& y = as<T::MemRef>(b);
      // A layout or memory space stated on one side only makes the types differ. Whether a stated
      // layout is the identity is not examined.
      return x.unranked == y.unranked && x.dimensions == y.dimensions &&
             boxed_type(x.element, y.element, inner) &&
             layout(x.layout.get(), y.layout.get(), inner) &&
             boxed_attribute(x.memory_space, y.memory_space, inner);
    }
    case T::Kind::Function: {
      const auto& x = as<T::Function>(a);
      const auto& y = as<T::Function>(b);
      return type_list(x.inputs, y.inputs, inner) && type_list(x.results, y.results, inner);
    }
    // A kind that neither switch handles ends here and compares unequal, so a new kind of type
    // needs a case in one of the two.
    default:
      return false;
  }
}

bool ValueComparison::type_list(std::span<const TypeValue> a, std::span<const TypeValue> b,
                                std::size_t level) {
  // Siblings share one level: a longer list does not count as deeper nesting.
  return pairwise(a, b, [&](const TypeValue& x, const TypeValue& y) { return type(x, y, level); });
}

bool ValueComparison::boxed_type(const Box<TypeValue>& a, const Box<TypeValue>& b,
                                 std::size_t level) {
  // An empty box stands for an absent part and equals only another empty box.
  if (!a || !b) {
    return !a && !b;
  }
  return type(*a, *b, level);
}

// ---- Attributes -----------------------------------------------------------------

bool ValueComparison::attributes(const AttributeValue& a, const AttributeValue& b) {
  return attribute(a, b, 1);
}

bool ValueComparison::attribute_values(std::span<const AttributeValue> a,
                                       std::span<const AttributeValue> b) {
  // The list itself takes no level, so its elements start at 1, whereas the elements of an
  // outermost array attribute are at level 2.
  return attribute_list(a, b, 1);
}

bool ValueComparison::attribute(const AttributeValue& a, const AttributeValue& b,
                                std::size_t level) {
  // As with types, this check guards both the recursion and the unchecked reads in `as`.
  if (!may_descend(level) || a.kind() != b.kind()) {
    return false;
  }
  using A = AttributeValue;
  switch (a.kind()) {
    case A::Kind::Boolean:
      return as<A::Boolean>(a).value == as<A::Boolean>(b).value;
    // Numbers and strings by spelling: nothing is decoded.
    case A::Kind::Integer:
      // The texts `16` and `0x10` differ although they name the same number.
      return as<A::Integer>(a).text == as<A::Integer>(b).text;
    case A::Kind::Float:
      return as<A::Float>(a).text == as<A::Float>(b).text;
    case A::Kind::String:
      return as<A::String>(a).text == as<A::String>(b).text;
    case A::Kind::Symbol:
      return as<A::Symbol>(a).segments == as<A::Symbol>(b).segments;
    case A::Kind::AffineMap:
      return affine_maps(as<A::AffineMap>(a).map, as<A::AffineMap>(b).map);
    case A::Kind::IntegerSet:
      return integer_sets(as<A::IntegerSet>(a).set, as<A::IntegerSet>(b).set);
    case A::Kind::ElementsLiteral: {
      const auto& x = as<A::ElementsLiteral>(a);
      const auto& y = as<A::ElementsLiteral>(b);
      // Payloads are compared as stored, without expanding them into elements.
      return x.kind == y.kind && x.payload == y.payload;
    }
    case A::Kind::WideNumber:
      return as<A::WideNumber>(a).text == as<A::WideNumber>(b).text;
    case A::Kind::Opaque:
      return semantic::values::same_dialect_spelling(as<A::Opaque>(a).text.view(),
                                                     as<A::Opaque>(b).text.view());
    case A::Kind::Invalid:
      return false;
    default:
      // Attributes that hold other values continue one level down, and a kind without a case there
      // compares unequal.
      return composite_attribute(a, b, level + 1);
  }
}

bool ValueComparison::composite_attribute(const AttributeValue& a, const AttributeValue& b,
                                          std::size_t inner) {
  using A = AttributeValue;
  switch (a.kind()) {
    case A::Kind::Type:
      return type(as<A::Type>(a).value, as<A::Type>(b).value, inner);
    case A::Kind::Array:
      return attribute_list(as<A::Array>(a).elements, as<A::Array>(b).elements, inner);
    case A::Kind::DenseArray: {
      const auto& x = as<A::DenseArray>(a);
      const auto& y = as<A::DenseArray>(b);
      // The element type is compared directly rather than through `type`, so it takes no level;
      // the members are compared at `inner`.
      return x.element_type == y.element_type && dense_members(x.elements, y.elements, inner);
    }
    case A::Kind::Dictionary: {
      // Entry order matters: lowering stores entries sorted by name.
      return pairwise(as<A::Dictionary>(a).entries, as<A::Dictionary>(b).entries,
                      [&](const semantic::DictionaryEntry& x, const semantic::DictionaryEntry& y) {
                        // These names are compared directly, unlike those of a NamedEntry, which
                        // are looked up in each document's string table.
                        return x.name == y.name && attribute(x.value, y.value, inner);
                      });
    }
    case A::Kind::Location:
      // Passing on `stack_` and `inner` lets the location continue the same level count and share
      // the same record of a refusal.
      return locations(as<A::Location>(a).value, as<A::Location>(b).value, inner, stack_);
    default:
      return false;
  }
}

bool ValueComparison::attribute_list(std::span<const AttributeValue> a,
                                     std::span<const AttributeValue> b, std::size_t level) {
  return pairwise(a, b, [&](const AttributeValue& x, const AttributeValue& y) {
    return attribute(x, y, level);
  });
}

// Out of line: the members made for each pair would otherwise take room in
// every frame of the recursion through nested values.
bool ValueComparison::dense_members(const semantic::DenseArrayMembers& a,
                                    const semantic::DenseArrayMembers& b, std::size_t level) {
  return pairwise(a, b, [&](const AttributeValue& x, const AttributeValue& y) {
    return attribute(x, y, level);
  });
}

bool ValueComparison::boxed_attribute(const Box<AttributeValue>& a, const Box<AttributeValue>& b,
                                      std::size_t level) {
  // Covers optional parts such as a tensor's encoding or a memref's memory space: absent on both
  // sides is equal, absent on one side is not.
  if (!a || !b) {
    return !a && !b;
  }
  return attribute(*a, *b, level);
}

// ---- Memref layouts ---------------------------------------------------------------

bool ValueComparison::layouts(const MemRefLayout* a, const MemRefLayout* b) {
  return layout(a, b, 1);
}

bool ValueComparison::layout(const MemRefLayout* a, const MemRefLayout* b, std::size_t level) {
  // Tested before `may_descend`, so a memref without a layout uses up no level.
  if (a == nullptr || b == nullptr) {
    return a == nullptr && b == nullptr;
  }
  if (!may_descend(level) || a->kind() != b->kind()) {
    return false;
  }
  using L = MemRefLayout;
  switch (a->kind()) {
    case L::Kind::AffineMap:
      return affine_maps(as<L::AffineMap>(*a).map, as<L::AffineMap>(*b).map);
    case L::Kind::Strided: {
      const auto& x = as<L::Strided>(*a);
      const auto& y = as<L::Strided>(*b);
      // Both the text and the parameters must agree. For an outermost memref the layout is level
      // 2, so its parameters are level 3.
      return x.text == y.text && attribute_list(x.parameters, y.parameters, level + 1);
    }
    case L::Kind::Attribute:
      return boxed_attribute(as<L::Attribute>(*a).value, as<L::Attribute>(*b).value, level + 1);
    case L::Kind::Invalid:
      return false;
  }
  // The switch has no default, so a kind outside the listed ones would leave it; such layouts
  // compare unequal.
  return false;
}

// ---- One comparison at a time -------------------------------------------------------

bool equal_types(const TypeValue& a, const TypeValue& b, const semantic::Document& first,
                 const semantic::Document& second) {
  // This and the functions below build a fresh ValueComparison per call, so no equal pairs are
  // remembered between calls. To compare many values of the same two documents, share one instance
  // instead, as `Correspondence::equal_documents` does. The plain bool also does not reveal
  // whether false came from a stack refusal.
  return ValueComparison(first, second).types(a, b);
}

bool equal_attributes(const AttributeValue& a, const AttributeValue& b,
                      const semantic::Document& first, const semantic::Document& second) {
  return ValueComparison(first, second).attributes(a, b);
}

bool equal_attribute_values(std::span<const AttributeValue> a, std::span<const AttributeValue> b,
                            const semantic::Document& first, const semantic::Document& second) {
  return ValueComparison(first, second).attribute_values(a, b);
}

bool equal_entries(std::optional<std::span<const semantic::NamedEntry>> a,
                   std::optional<std::span<const semantic::NamedEntry>> b,
                   const semantic::Document& first, const semantic::Document& second) {
  // The handles in `a` are looked up in `first` and those in `b` in `second`, so the argument
  // order must match.
  return ValueComparison(first, second).entries(a, b);
}

bool equal_layouts(const MemRefLayout* a, const MemRefLayout* b, const semantic::Document& first,
                   const semantic::Document& second) {
  return ValueComparison(first, second).layouts(a, b);
}

bool equal_locations_by_id(const LocationReference& a, const LocationReference& b,
                           const semantic::Document& first, const semantic::Document& second) {
  return ValueComparison(first, second).location_references(a, b);
}

bool equal_affine_exprs(const semantic::AffineExprId& a, const semantic::AffineExprId& b,
                        const semantic::Document& first, const semantic::Document& second) {
  return ValueComparison(first, second).affine_exprs(a, b);
}

}  // namespace kavrel::printer::compare
