// Hashes of type, attribute, location and layout values. Each visits
// exactly what equality compares, in declaration order: the kind first,
// then each field; an optional part as its presence and then the part; a
// list as its length and then its members; a document reference as its
// index and its owner. The walk stops below MAX_VALUE_DEPTH levels and
// reports that it did, which is how the interned tables refuse values that
// nest too deeply.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "semantic/values/affine.hpp"
#include "semantic/values/attributes.hpp"
#include "semantic/values/dialect_spelling.hpp"
#include "semantic/values/locations.hpp"
#include "semantic/values/types.hpp"
#include "semantic/values/value_depth.hpp"
#include "semantic/values/value_hash.hpp"

namespace kavrel::semantic {
namespace {

using values::MAX_VALUE_DEPTH;

// The pointer is not checked, so this is valid only after the kind was tested, as the switches
// below do.
template <typename Alternative, typename Value>
const Alternative& as(const Value& value) {
  return *value.template get_if<Alternative>();
}

// Walks one value and feeds it to a single ValueHasher. `add` without a level takes parts that do
// not nest; `add` with a level takes lists and boxes and hands their members to `visit` at that
// level. The `visit` of a value family calls `enter` first, then adds its fields, which leads back
// to `add`.
class Hasher {
 public:
  void add(std::uint64_t word) { hasher_.add(word); }
  void add_bytes(std::string_view bytes) { hasher_.add_bytes(bytes); }

  template <typename Index>
  void add(const DocumentReference<Index>& reference) {
    // The owner's two words go in with the index, so references with the same index but different
    // owners hash apart.
    add(reference.index.value());
    add(reference.owner.low);
    add(reference.owner.high);
  }
  template <typename T>
  void add(const std::optional<T>& part) {
    add(part.has_value() ? 1 : 0);
    if (part.has_value()) {
      add(*part);
    }
  }
  void add(const std::string& text) { add_bytes(text); }
  void add(const SharedBytes& bytes) { add_bytes(bytes.view()); }
  // The text of an opaque type or attribute, as equality compares it.
  void add_dialect_spelling(const SharedBytes& text) {
    values::add_dialect_spelling(hasher_, text.view());
  }
  void add(const ShapedDimension& dimension) {
    // The presence word keeps `?` apart from an extent of 0: the first adds 0, the second adds 1
    // and then 0.
    add(dimension.size.has_value() ? 1 : 0);
    if (dimension.size.has_value()) {
      add(*dimension.size);
    }
    add(dimension.scalable ? 1 : 0);
    add(dimension.diagnostic);
  }
  // A separate overload that takes no level, since flags do not nest. The length comes first, as
  // for other lists.
  void add(const std::vector<bool>& flags) {
    add(flags.size());
    for (const bool flag : flags) {
      add(flag ? 1 : 0);
    }
  }
  template <typename T>
  void add(const std::vector<T>& list, std::size_t level) {
    // Without the length, neighbouring lists could run together, because nothing else marks where
    // one ends.
    add(list.size());
    for (const T& member : list) {
      visit(member, level);
    }
  }
  // Members hash as the values they read as, packed or not. Out of line:
  // the member made for each would otherwise take room in every frame of
  // the recursion through nested values.
  [[gnu::noinline]] void add(const DenseArrayMembers& members, std::size_t level) {
    add(members.size());
    // Even packed members go through `visit`, so a non-empty array at level 256 is reported as too
    // deep, as nesting_depth also counts it.
    for (const AttributeValue& member : members) {
      visit(member, level);
    }
  }
  template <typename T>
  void add(const Box<T>& part, std::size_t level) {
    // An empty box adds only the 0 and visits nothing, so it cannot break the depth bound.
    add(part.has_value() ? 1 : 0);
    if (part.has_value()) {
      visit(*part, level);
    }
  }

  // Strings and dimensions accept a level only so that the list template can treat every member
  // alike. They ignore it and are never too deep.
  void visit(const std::string& text, std::size_t) { add(text); }
  void visit(const ShapedDimension& dimension, std::size_t) { add(dimension); }
  void visit(const TypeValue& value, std::size_t level);
  void visit(const MemRefLayout& layout, std::size_t level);
  void visit(const AttributeValue& value, std::size_t level);
  void visit(const LocationValue& value, std::size_t level);
  // The entry adds neither a kind nor a level; its value is visited at the level the entry was
  // given.
  void visit(const DictionaryEntry& entry, std::size_t level) {
    add(entry.name);
    visit(entry.value, level);
  }

  // False once a value was found deeper than the bound.
  bool within_depth() const { return within_depth_; }
  std::uint64_t finish() const { return hasher_.finish(); }

 private:
  // Called first at every level.
  bool enter(std::size_t level, std::size_t kind) {
    // A value at level 257 adds nothing, not even its kind, and its caller returns at once. The
    // walk still goes on with its siblings, and the cleared flag tells that the hash leaves
    // something out.
    if (level > MAX_VALUE_DEPTH) {
      within_depth_ = false;
      return false;
    }
    // The kind goes first, so alternatives with the same contents hash apart, such as an integer
    // and a float attribute with the same text.
    add(kind);
    return true;
  }

  values::ValueHasher hasher_;
  // Never set back to true, so a Hasher serves one value only.
  bool within_depth_ = true;
};

// A new field needs a line both here and in the matching `equal`. One that is hashed but not
// compared would give equal values different hashes, and a table lookup would miss them.
void Hasher::visit(const TypeValue& value, std::size_t level) {
  if (!enter(level, static_cast<std::size_t>(value.kind()))) {
    return;
  }
  using T = TypeValue;
  const std::size_t inner = level + 1;
  switch (value.kind()) {
    case T::Kind::Integer:
      add(as<T::Integer>(value).width);
      // `i32` adds kind 0, width 32 and signedness 2, while `si32` adds 0, 32 and 1.
      add(static_cast<std::uint64_t>(as<T::Integer>(value).signedness));
      return;
    case T::Kind::Float:
      add(as<T::Float>(value).name);
      return;
    case T::Kind::Index:
      return;
    case T::Kind::Complex:
      add(as<T::Complex>(value).element, inner);
      return;
    case T::Kind::Tuple:
      add(as<T::Tuple>(value).elements, inner);
      return;
    case T::Kind::Tensor: {
      const auto& tensor = as<T::Tensor>(value);
      // For `tensor<4xf32>` the words are kind 5, one dimension, then 1, 4, 0, 0 for its present
      // size, the size, the scalable flag and the absent diagnostic. Then come 1 for the element,
      // the float's kind 1 and its name, and last 0 for no encoding and 0 for ranked.
      add(tensor.dimensions, inner);
      add(tensor.element, inner);
      add(tensor.encoding, inner);
      add(tensor.unranked ? 1 : 0);
      return;
    }
    case T::Kind::Vector: {
      const auto& vector = as<T::Vector>(value);
      add(vector.dimensions, inner);
      add(vector.element, inner);
      add(vector.scalable);
      return;
    }
    case T::Kind::MemRef: {
      const auto& memref = as<T::MemRef>(value);
      add(memref.dimensions, inner);
      add(memref.element, inner);
      // Each optional part writes its presence, so the same attribute hashes differently as a
      // layout than as a memory space.
      add(memref.layout, inner);
      add(memref.memory_space, inner);
      add(memref.unranked ? 1 : 0);
      return;
    }
    case T::Kind::Function:
      // The lengths separate the lists: `(i32) -> ()` adds 1, the integer, 0, while `() -> (i32)`
      // adds 0, 1, the integer.
      add(as<T::Function>(value).inputs, inner);
      add(as<T::Function>(value).results, inner);
      return;
    case T::Kind::Opaque:
      // Plain text bytes would not do here: spellings that same_dialect_spelling accepts as one
      // must also feed the same words.
      add_dialect_spelling(as<T::Opaque>(value).text);
      return;
    case T::Kind::Invalid:
      add(as<T::Invalid>(value).diagnostic);
      return;
  }
}

// A layout enters a level like any other value, so its parameters or attribute are two levels
// below the memref.
void Hasher::visit(const MemRefLayout& layout, std::size_t level) {
  if (!enter(level, static_cast<std::size_t>(layout.kind()))) {
    return;
  }
  using L = MemRefLayout;
  switch (layout.kind()) {
    case L::Kind::AffineMap:
      add(as<L::AffineMap>(layout).map);
      return;
    case L::Kind::Strided:
      add(as<L::Strided>(layout).text);
      add(as<L::Strided>(layout).parameters, level + 1);
      return;
    case L::Kind::Attribute:
      add(as<L::Attribute>(layout).value, level + 1);
      return;
    case L::Kind::Invalid:
      add(as<L::Invalid>(layout).diagnostic);
      return;
  }
}

void Hasher::visit(const AttributeValue& value, std::size_t level) {
  if (!enter(level, static_cast<std::size_t>(value.kind()))) {
    return;
  }
  using A = AttributeValue;
  const std::size_t inner = level + 1;
  switch (value.kind()) {
    case A::Kind::Boolean:
      add(as<A::Boolean>(value).value ? 1 : 0);
      return;
    case A::Kind::Integer:
      add(as<A::Integer>(value).text);
      return;
    case A::Kind::Float:
      add(as<A::Float>(value).text);
      return;
    case A::Kind::String:
      add(as<A::String>(value).text);
      return;
    case A::Kind::Type:
      // Goes straight to `visit`, so no presence word is written, unlike for a boxed part.
      visit(as<A::Type>(value).value, inner);
      return;
    case A::Kind::Symbol:
      // The number of segments goes first, so a symbol of two segments hashes apart from a single
      // segment that joins their text.
      add(as<A::Symbol>(value).segments, inner);
      return;
    case A::Kind::Array:
      add(as<A::Array>(value).elements, inner);
      return;
    case A::Kind::DenseArray:
      // Added without a level, as equality compares it, so the element type never counts towards
      // the depth.
      add(as<A::DenseArray>(value).element_type);
      add(as<A::DenseArray>(value).elements, inner);
      return;
    case A::Kind::Dictionary:
      add(as<A::Dictionary>(value).entries, inner);
      return;
    case A::Kind::Location:
      visit(as<A::Location>(value).value, inner);
      return;
    case A::Kind::AffineMap:
      add(as<A::AffineMap>(value).map);
      return;
    case A::Kind::IntegerSet:
      add(as<A::IntegerSet>(value).set);
      return;
    case A::Kind::ElementsLiteral:
      // The form goes in before the payload, so dense and sparse literals with the same payload
      // hash apart.
      add(static_cast<std::uint64_t>(as<A::ElementsLiteral>(value).kind));
      add(as<A::ElementsLiteral>(value).payload);
      return;
    case A::Kind::WideNumber:
      add(as<A::WideNumber>(value).text);
      return;
    case A::Kind::Opaque:
      add_dialect_spelling(as<A::Opaque>(value).text);
      return;
    case A::Kind::Invalid:
      add(as<A::Invalid>(value).diagnostic);
      return;
  }
}

void Hasher::visit(const LocationValue& value, std::size_t level) {
  if (!enter(level, static_cast<std::size_t>(value.kind()))) {
    return;
  }
  using L = LocationValue;
  const std::size_t inner = level + 1;
  switch (value.kind()) {
    case L::Kind::Unknown:
      return;
    case L::Kind::FileLineColumn:
      add(as<L::FileLineColumn>(value).file);
      add(as<L::FileLineColumn>(value).line);
      add(as<L::FileLineColumn>(value).column);
      return;
    case L::Kind::Name:
      add(as<L::Name>(value).name);
      add(as<L::Name>(value).child, inner);
      // The suffix comes after the child here, while `equal` checks it before. That is fine, since
      // only the set of fields has to match; the order must merely be the same for every value
      // hashed.
      add(as<L::Name>(value).suffix);
      return;
    case L::Kind::CallSite:
      add(as<L::CallSite>(value).callee, inner);
      add(as<L::CallSite>(value).caller, inner);
      return;
    case L::Kind::Fused:
      // The metadata is a plain part without a level; only the locations are visited one level
      // down.
      add(as<L::Fused>(value).metadata);
      add(as<L::Fused>(value).locations, inner);
      return;
    case L::Kind::Invalid:
      add(as<L::Invalid>(value).diagnostic);
      return;
  }
}

template <typename Value>
std::optional<std::uint64_t> checked_hash(const Value& value) {
  Hasher hasher;
  hasher.visit(value, 1);
  // Read after the whole walk, as any branch may have been too deep. The walk starts at level 1,
  // so 256 levels give a hash and 257 give none.
  if (!hasher.within_depth()) {
    return std::nullopt;
  }
  return hasher.finish();
}

// Gives a hash even past the bound, with the deeper parts left out. Two values that differ only
// there share a hash, which costs a collision but never separates equal values.
template <typename Value>
std::uint64_t any_depth_hash(const Value& value) {
  Hasher hasher;
  hasher.visit(value, 1);
  return hasher.finish();
}

// Writes the same three words as Hasher does for a reference, for the affine hashes below, which
// use a ValueHasher directly and track no depth.
void add_affine_id(values::ValueHasher& hasher, const AffineExprId& id) {
  hasher.add(id.index.value());
  hasher.add(id.owner.low);
  hasher.add(id.owner.high);
}

}  // namespace

std::uint64_t hash_value(const TypeValue& value) { return any_depth_hash(value); }
// A lone dimension has no kind and no level, so it skips `visit` and adds its fields directly.
std::uint64_t hash_value(const ShapedDimension& dimension) {
  Hasher hasher;
  hasher.add(dimension);
  return hasher.finish();
}
std::uint64_t hash_value(const AttributeValue& value) { return any_depth_hash(value); }
std::uint64_t hash_value(const MemRefLayout& layout) { return any_depth_hash(layout); }
std::uint64_t hash_value(const LocationValue& value) { return any_depth_hash(value); }

std::uint64_t hash_value(const AffineExprValue& value) {
  values::ValueHasher hasher;
  // The kind separates forms with the same number in them, such as dimension 0 and symbol 0.
  hasher.add(static_cast<std::uint64_t>(value.kind()));
  using E = AffineExprValue;
  switch (value.kind()) {
    case E::Kind::Dimension:
      hasher.add(as<E::Dimension>(value).position);
      break;
    case E::Kind::Symbol:
      hasher.add(as<E::Symbol>(value).position);
      break;
    case E::Kind::Constant:
      // The cast wraps a negative constant modulo 2^64, so -1 is added as 2^64 - 1 and stays
      // distinct from 1.
      hasher.add(static_cast<std::uint64_t>(as<E::Constant>(value).value));
      break;
    case E::Kind::Arithmetic:
      hasher.add(static_cast<std::uint64_t>(as<E::Arithmetic>(value).op));
      // Operands are hashed by their ids and not by what they refer to, so this never recurses,
      // however large the expression. The left one goes first, so `d0 - d1` and `d1 - d0` hash
      // apart.
      add_affine_id(hasher, as<E::Arithmetic>(value).lhs);
      add_affine_id(hasher, as<E::Arithmetic>(value).rhs);
      break;
    case E::Kind::Invalid: {
      const DiagnosticId& id = as<E::Invalid>(value).diagnostic;
      hasher.add(id.index.value());
      hasher.add(id.owner.low);
      hasher.add(id.owner.high);
      break;
    }
  }
  return hasher.finish();
}

std::uint64_t hash_value(const AffineMapValue& value) {
  values::ValueHasher hasher;
  hasher.add(value.results.size());
  for (const AffineExprId& id : value.results) {
    add_affine_id(hasher, id);
  }
  // The counts matter besides the results: `(d0) -> (d0)` and `(d0, d1) -> (d0)` can share their
  // result but have 1 and 2 dimensions.
  hasher.add(value.dimension_count);
  hasher.add(value.symbol_count);
  return hasher.finish();
}

std::uint64_t hash_value(const IntegerSetValue& value) {
  values::ValueHasher hasher;
  // The number of constraints comes first, and each is then added in stored order, so the same
  // constraints in another order normally hash differently.
  hasher.add(value.constraints.size());
  for (const IntegerSetConstraint& constraint : value.constraints) {
    hasher.add(static_cast<std::uint64_t>(constraint.relation.kind()));
    if (const auto diagnostic = constraint.relation.diagnostic()) {
      hasher.add(diagnostic->index.value());
      hasher.add(diagnostic->owner.low);
      hasher.add(diagnostic->owner.high);
    }
    add_affine_id(hasher, constraint.lhs);
    add_affine_id(hasher, constraint.rhs);
  }
  hasher.add(value.dimension_count);
  hasher.add(value.symbol_count);
  return hasher.finish();
}

namespace values {

// These overloads let a caller check the depth and get the hash in one walk. An empty result means
// too deep, and is not a hash to store.
std::optional<std::uint64_t> hash_within_depth(const TypeValue& value) {
  return checked_hash(value);
}
std::optional<std::uint64_t> hash_within_depth(const AttributeValue& value) {
  return checked_hash(value);
}
std::optional<std::uint64_t> hash_within_depth(const LocationValue& value) {
  return checked_hash(value);
}

}  // namespace values
}  // namespace kavrel::semantic
