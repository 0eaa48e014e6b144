// Nesting depth of values, counted without ever recursing past the bound.

#include "semantic/values/value_depth.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "semantic/values/attributes.hpp"
#include "semantic/values/locations.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::semantic::values {
namespace {

// The count saturates here: 257 stands for every depth over 256.
constexpr std::size_t TOO_DEEP = MAX_VALUE_DEPTH + 1;

// `level` is the level at which the value itself sits; the result is the deepest level at or under
// it, at most TOO_DEEP. These must be declared before the templates below, because
// argument-dependent lookup searches kavrel::semantic, where the classes live, and not this
// namespace.
std::size_t deepest(const TypeValue& value, std::size_t level);
std::size_t deepest(const AttributeValue& value, std::size_t level);
std::size_t deepest(const LocationValue& value, std::size_t level);
std::size_t deepest(const MemRefLayout& value, std::size_t level);
// An entry is no level of its own: its value sits at the level given to the dictionary's children.
std::size_t deepest(const DictionaryEntry& entry, std::size_t level) {
  return deepest(entry.value, level);
}

// The deepest level under `level` reached through a child; stops once a
// child is too deep.
template <typename T>
std::size_t deepest(const Box<T>& child, std::size_t level) {
  // `level` is the child's level, so an empty box reports its parent's level, one less.
  return child.has_value() ? deepest(*child, level) : level - 1;
}

template <typename T>
std::size_t deepest(std::span<const T> children, std::size_t level) {
  // An empty list at level 3 adds nothing and gives 2. Callers pass at least 2, since the
  // outermost value is level 1, so the subtraction cannot wrap.
  std::size_t result = level - 1;
  for (const T& child : children) {
    result = std::max(result, deepest(child, level));
    // No later child can raise a saturated result, so the rest of a long list is left unread.
    if (result >= TOO_DEEP) {
      break;
    }
  }
  return result;
}

template <typename T>
std::size_t deepest(const std::vector<T>& children, std::size_t level) {
  return deepest(std::span<const T>(children), level);
}

// Packed members are leaves one level down.
std::size_t deepest(const DenseArrayMembers& members, std::size_t level) {
  if (!members.packed()) {
    return deepest(members.values(), level);
  }
  // Packed members are counted without making values of them: if there are any, they reach `level`
  // and no further.
  return members.empty() ? level - 1 : level;
}

// Dereferences without a check, so the caller must have tested the kind first; the wrong
// alternative would be a null dereference.
template <typename Alternative, typename Value>
const Alternative& as(const Value& value) {
  return *value.template get_if<Alternative>();
}

std::size_t deepest(const TypeValue& value, std::size_t level) {
  // This ends the recursion: a value at level 257 is not opened, which bounds the stack however
  // deep the value really is.
  if (level >= TOO_DEEP) {
    return TOO_DEEP;
  }
  using T = TypeValue;
  const std::size_t inner = level + 1;
  std::size_t below = level;
  switch (value.kind()) {
    case T::Kind::Complex:
      below = deepest(as<T::Complex>(value).element, inner);
      break;
    case T::Kind::Tuple:
      below = deepest(as<T::Tuple>(value).elements, inner);
      break;
    case T::Kind::Tensor:
      below = std::max(deepest(as<T::Tensor>(value).element, inner),
                       deepest(as<T::Tensor>(value).encoding, inner));
      break;
    case T::Kind::Vector:
      below = deepest(as<T::Vector>(value).element, inner);
      break;
    case T::Kind::MemRef: {
      const auto& memref = as<T::MemRef>(value);
      below = std::max({deepest(memref.element, inner), deepest(memref.layout, inner),
                        deepest(memref.memory_space, inner)});
      break;
    }
    case T::Kind::Function:
      below = std::max(deepest(as<T::Function>(value).inputs, inner),
                       deepest(as<T::Function>(value).results, inner));
      break;
    // The other kinds hold no nested value, so `below` stays at this value's own level.
    default:
      break;
  }
  // For `tuple<i32, tuple<i32>>` the outer tuple is level 1, the inner tuple 2 and its i32 3, so
  // the result is 3.
  return std::max(level, std::min(below, TOO_DEEP));
}

// A layout takes a level of its own: under a memref at level 1, its layout is at 2 and the
// layout's parameters or attribute at 3. Other layout kinds add nothing below themselves.
std::size_t deepest(const MemRefLayout& value, std::size_t level) {
  if (level >= TOO_DEEP) {
    return TOO_DEEP;
  }
  std::size_t below = level;
  if (const auto* strided = value.get_if<MemRefLayout::Strided>()) {
    below = deepest(strided->parameters, level + 1);
  } else if (const auto* attribute = value.get_if<MemRefLayout::Attribute>()) {
    below = deepest(attribute->value, level + 1);
  }
  return std::max(level, std::min(below, TOO_DEEP));
}

std::size_t deepest(const AttributeValue& value, std::size_t level) {
  if (level >= TOO_DEEP) {
    return TOO_DEEP;
  }
  using A = AttributeValue;
  const std::size_t inner = level + 1;
  std::size_t below = level;
  switch (value.kind()) {
    case A::Kind::Type:
      below = deepest(as<A::Type>(value).value, inner);
      break;
    case A::Kind::Array:
      below = deepest(as<A::Array>(value).elements, inner);
      break;
    case A::Kind::DenseArray:
      // Only the members are followed. `element_type` takes no level, just as equality and hashing
      // handle it without one.
      below = deepest(as<A::DenseArray>(value).elements, inner);
      break;
    case A::Kind::Dictionary:
      below = deepest(as<A::Dictionary>(value).entries, inner);
      break;
    case A::Kind::Location:
      below = deepest(as<A::Location>(value).value, inner);
      break;
    default:
      break;
  }
  return std::max(level, std::min(below, TOO_DEEP));
}

std::size_t deepest(const LocationValue& value, std::size_t level) {
  if (level >= TOO_DEEP) {
    return TOO_DEEP;
  }
  using L = LocationValue;
  const std::size_t inner = level + 1;
  std::size_t below = level;
  switch (value.kind()) {
    case L::Kind::Name:
      below = deepest(as<L::Name>(value).child, inner);
      break;
    case L::Kind::CallSite:
      below = std::max(deepest(as<L::CallSite>(value).callee, inner),
                       deepest(as<L::CallSite>(value).caller, inner));
      break;
    case L::Kind::Fused:
      // The metadata is likewise not counted, only the fused locations are.
      below = deepest(as<L::Fused>(value).locations, inner);
      break;
    default:
      break;
  }
  return std::max(level, std::min(below, TOO_DEEP));
}

}  // namespace

std::size_t nesting_depth(const TypeValue& value) { return deepest(value, 1); }
std::size_t nesting_depth(const AttributeValue& value) { return deepest(value, 1); }
std::size_t nesting_depth(const LocationValue& value) { return deepest(value, 1); }
std::size_t nesting_depth(const MemRefLayout& value) { return deepest(value, 1); }

}  // namespace kavrel::semantic::values
