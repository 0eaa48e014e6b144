// Structural equality of type, attribute, location and layout values. The
// four families nest inside one another, so their comparisons live
// together. Each level is one small frame, and no comparison goes deeper
// than MAX_VALUE_DEPTH levels.

#include <cstddef>
#include <span>
#include <vector>

#include "semantic/values/attributes.hpp"
#include "semantic/values/dialect_spelling.hpp"
#include "semantic/values/locations.hpp"
#include "semantic/values/types.hpp"
#include "semantic/values/value_depth.hpp"

namespace kavrel::semantic {
namespace {

using values::MAX_VALUE_DEPTH;

// `level` is the level at which both values sit, starting from 1 in the operators at the end. It
// is passed down through boxes and lists, so that the walk can stop at the bound whichever family
// it is in.
bool equal(const TypeValue& a, const TypeValue& b, std::size_t level);
bool equal(const AttributeValue& a, const AttributeValue& b, std::size_t level);
bool equal(const LocationValue& a, const LocationValue& b, std::size_t level);
bool equal(const MemRefLayout& a, const MemRefLayout& b, std::size_t level);

// The entry adds no level. Names are compared first, so differing names never start a walk of the
// values.
bool equal(const DictionaryEntry& a, const DictionaryEntry& b, std::size_t level) {
  return a.name == b.name && equal(a.value, b.value, level);
}

template <typename T>
bool equal(const Box<T>& a, const Box<T>& b, std::size_t level) {
  // Once presence agrees, the dereference below is reached only when both boxes hold a value.
  if (a.has_value() != b.has_value()) {
    return false;
  }
  // Two empty boxes are equal. A boxed object is also equal to itself without a walk, so the depth
  // bound is not consulted below it, while separate objects are compared level by level.
  return !a.has_value() || a.get() == b.get() || equal(*a, *b, level);
}

template <typename T>
bool equal(std::span<const T> a, std::span<const T> b, std::size_t level) {
  // The equal length keeps `b[i]` in range below. Members are then compared position by position,
  // so order counts.
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!equal(a[i], b[i], level)) {
      return false;
    }
  }
  return true;
}

template <typename T>
bool equal(const std::vector<T>& a, const std::vector<T>& b, std::size_t level) {
  return equal(std::span<const T>(a), std::span<const T>(b), level);
}

// Packed members are equal as their spellings are; the same values are
// always packed alike. Out of line, as it is no step of the recursion.
[[gnu::noinline]] bool equal(const DenseArrayMembers& a, const DenseArrayMembers& b, std::size_t level) {
  // One packed side is enough to compare the lists as a whole; values() is used only when neither
  // side is packed.
  if (a.packed() || b.packed()) {
    return a == b;
  }
  return equal(a.values(), b.values(), level);
}

// Requires that the kind was tested first, as the pointer is not checked. The kind test that opens
// each `equal` covers both `a` and `b`.
template <typename Alternative, typename Value>
const Alternative& as(const Value& value) {
  return *value.template get_if<Alternative>();
}

// Uses the defaulted comparison of ShapedDimension, which includes the diagnostic. Two `?`
// dimensions are equal, but two unreadable ones differ when their diagnostics do.
bool equal_shaped(const std::vector<ShapedDimension>& a, const std::vector<ShapedDimension>& b) {
  return a == b;
}

bool equal(const TypeValue& a, const TypeValue& b, std::size_t level) {
  // A pair at level 257 is unequal without being opened. Equal kinds are also what makes reading
  // `b` as the same alternative as `a` valid in each case below.
  if (level > MAX_VALUE_DEPTH || a.kind() != b.kind()) {
    return false;
  }
  using T = TypeValue;
  const std::size_t inner = level + 1;
  switch (a.kind()) {
    case T::Kind::Integer: {
      const auto& x = as<T::Integer>(a);
      const auto& y = as<T::Integer>(b);
      // Both fields count, so `i32`, `si32` and `ui32` are three different types.
      return x.width == y.width && x.signedness == y.signedness;
    }
    case T::Kind::Float:
      return as<T::Float>(a).name == as<T::Float>(b).name;
    case T::Kind::Index:
      return true;
    case T::Kind::Complex:
      return equal(as<T::Complex>(a).element, as<T::Complex>(b).element, inner);
    case T::Kind::Tuple:
      return equal(as<T::Tuple>(a).elements, as<T::Tuple>(b).elements, inner);
    case T::Kind::Tensor: {
      const auto& x = as<T::Tensor>(a);
      const auto& y = as<T::Tensor>(b);
      // The flag and the dimensions come first, so that a difference there avoids walking the
      // element and the encoding.
      return x.unranked == y.unranked && equal_shaped(x.dimensions, y.dimensions) &&
             equal(x.element, y.element, inner) && equal(x.encoding, y.encoding, inner);
    }
    case T::Kind::Vector: {
      const auto& x = as<T::Vector>(a);
      const auto& y = as<T::Vector>(b);
      // `scalable` repeats the flags held in the dimensions. The hash adds both copies too, so the
      // two must stay in step for equal vectors to hash equally.
      return equal_shaped(x.dimensions, y.dimensions) && x.scalable == y.scalable &&
             equal(x.element, y.element, inner);
    }
    case T::Kind::MemRef: {
      const auto& x = as<T::MemRef>(a);
      const auto& y = as<T::MemRef>(b);
      // An absent layout or memory space equals only another absent one: a memref without a layout
      // differs from one that spells out any layout.
      return x.unranked == y.unranked && equal_shaped(x.dimensions, y.dimensions) &&
             equal(x.element, y.element, inner) && equal(x.layout, y.layout, inner) &&
             equal(x.memory_space, y.memory_space, inner);
    }
    case T::Kind::Function: {
      const auto& x = as<T::Function>(a);
      const auto& y = as<T::Function>(b);
      // The two lists are compared separately, so `(i32) -> ()` and `() -> (i32)` differ although
      // they hold the same types.
      return equal(x.inputs, y.inputs, inner) && equal(x.results, y.results, inner);
    }
    case T::Kind::Opaque:
      // The bytes are not compared directly; same_dialect_spelling decides. The hash goes through
      // add_dialect_spelling for the same text, and the two must agree on which spellings are one.
      return values::same_dialect_spelling(as<T::Opaque>(a).text.view(),
                                           as<T::Opaque>(b).text.view());
    case T::Kind::Invalid:
      // Two unresolved types are equal only when they refer to the same diagnostic, not because
      // both failed.
      return as<T::Invalid>(a).diagnostic == as<T::Invalid>(b).diagnostic;
  }
  // Every kind returns inside the switch, so only a number outside the enumerators gets here.
  return false;
}

bool equal(const MemRefLayout& a, const MemRefLayout& b, std::size_t level) {
  if (level > MAX_VALUE_DEPTH || a.kind() != b.kind()) {
    return false;
  }
  using L = MemRefLayout;
  switch (a.kind()) {
    case L::Kind::AffineMap:
      // The map is compared by its own operator and takes no level.
      return as<L::AffineMap>(a).map == as<L::AffineMap>(b).map;
    case L::Kind::Strided: {
      const auto& x = as<L::Strided>(a);
      const auto& y = as<L::Strided>(b);
      // The text and the parameters must both match; only the parameters go one level down.
      return x.text == y.text && equal(x.parameters, y.parameters, level + 1);
    }
    case L::Kind::Attribute:
      return equal(as<L::Attribute>(a).value, as<L::Attribute>(b).value, level + 1);
    case L::Kind::Invalid:
      return as<L::Invalid>(a).diagnostic == as<L::Invalid>(b).diagnostic;
  }
  return false;
}

bool equal(const AttributeValue& a, const AttributeValue& b, std::size_t level) {
  if (level > MAX_VALUE_DEPTH || a.kind() != b.kind()) {
    return false;
  }
  using A = AttributeValue;
  const std::size_t inner = level + 1;
  switch (a.kind()) {
    case A::Kind::Boolean:
      return as<A::Boolean>(a).value == as<A::Boolean>(b).value;
    case A::Kind::Integer:
      // Numbers are compared by their stored text and not by a computed value, so two different
      // texts are two different attributes.
      return as<A::Integer>(a).text == as<A::Integer>(b).text;
    case A::Kind::Float:
      return as<A::Float>(a).text == as<A::Float>(b).text;
    case A::Kind::String:
      return as<A::String>(a).text == as<A::String>(b).text;
    case A::Kind::Type:
      return equal(as<A::Type>(a).value, as<A::Type>(b).value, inner);
    case A::Kind::Symbol:
      return as<A::Symbol>(a).segments == as<A::Symbol>(b).segments;
    case A::Kind::Array:
      return equal(as<A::Array>(a).elements, as<A::Array>(b).elements, inner);
    case A::Kind::DenseArray: {
      const auto& x = as<A::DenseArray>(a);
      const auto& y = as<A::DenseArray>(b);
      // The element type is settled before the members, so arrays with the same members but
      // different element types are unequal.
      return x.element_type == y.element_type && equal(x.elements, y.elements, inner);
    }
    case A::Kind::Dictionary:
      // Entries are matched by position, not looked up by name: the same entries stored in another
      // order make an unequal dictionary.
      return equal(as<A::Dictionary>(a).entries, as<A::Dictionary>(b).entries, inner);
    case A::Kind::Location:
      return equal(as<A::Location>(a).value, as<A::Location>(b).value, inner);
    case A::Kind::AffineMap:
      return as<A::AffineMap>(a).map == as<A::AffineMap>(b).map;
    case A::Kind::IntegerSet:
      return as<A::IntegerSet>(a).set == as<A::IntegerSet>(b).set;
    case A::Kind::ElementsLiteral: {
      const auto& x = as<A::ElementsLiteral>(a);
      const auto& y = as<A::ElementsLiteral>(b);
      // The payload is compared only between literals of the same form, so a dense and a sparse
      // literal are never equal.
      return x.kind == y.kind && x.payload == y.payload;
    }
    case A::Kind::WideNumber:
      return as<A::WideNumber>(a).text == as<A::WideNumber>(b).text;
    case A::Kind::Opaque:
      return values::same_dialect_spelling(as<A::Opaque>(a).text.view(),
                                           as<A::Opaque>(b).text.view());
    case A::Kind::Invalid:
      return as<A::Invalid>(a).diagnostic == as<A::Invalid>(b).diagnostic;
  }
  return false;
}

bool equal(const LocationValue& a, const LocationValue& b, std::size_t level) {
  if (level > MAX_VALUE_DEPTH || a.kind() != b.kind()) {
    return false;
  }
  using L = LocationValue;
  const std::size_t inner = level + 1;
  switch (a.kind()) {
    case L::Kind::Unknown:
      // An unknown location has no fields, so the equal kinds settle it.
      return true;
    case L::Kind::FileLineColumn: {
      const auto& x = as<L::FileLineColumn>(a);
      const auto& y = as<L::FileLineColumn>(b);
      return x.file == y.file && x.line == y.line && x.column == y.column;
    }
    case L::Kind::Name: {
      const auto& x = as<L::Name>(a);
      const auto& y = as<L::Name>(b);
      // The child is optional: a name with a child differs from the same name without one. It is
      // compared last, as the only part that recurses.
      return x.name == y.name && x.suffix == y.suffix && equal(x.child, y.child, inner);
    }
    case L::Kind::CallSite: {
      const auto& x = as<L::CallSite>(a);
      const auto& y = as<L::CallSite>(b);
      // Callee and caller have fixed roles, so swapping two different locations makes another call
      // site.
      return equal(x.callee, y.callee, inner) && equal(x.caller, y.caller, inner);
    }
    case L::Kind::Fused: {
      const auto& x = as<L::Fused>(a);
      const auto& y = as<L::Fused>(b);
      return x.metadata == y.metadata && equal(x.locations, y.locations, inner);
    }
    case L::Kind::Invalid:
      return as<L::Invalid>(a).diagnostic == as<L::Invalid>(b).diagnostic;
  }
  return false;
}

}  // namespace

// Each comparison starts at level 1, as nesting_depth and the hashes do, so all three place the
// bound at the same level. A dictionary entry starts its value at 1 as well, since the entry is no
// level.
bool operator==(const TypeValue& a, const TypeValue& b) { return equal(a, b, 1); }
bool operator==(const MemRefLayout& a, const MemRefLayout& b) { return equal(a, b, 1); }
bool operator==(const AttributeValue& a, const AttributeValue& b) { return equal(a, b, 1); }
bool operator==(const LocationValue& a, const LocationValue& b) { return equal(a, b, 1); }
bool operator==(const DictionaryEntry& a, const DictionaryEntry& b) { return equal(a, b, 1); }

}  // namespace kavrel::semantic
