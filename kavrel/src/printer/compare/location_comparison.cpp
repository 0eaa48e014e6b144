// Locations across two documents: by value, recursively, with the same
// level count and stack check as the other value families.

#include <cstddef>

#include "printer/compare/pairwise.hpp"
#include "printer/compare/value_comparison.hpp"
#include "semantic/values/value_depth.hpp"

namespace kavrel::printer::compare {

using semantic::LocationValue;

namespace {

// The caller must have checked the kind first: get_if's result is dereferenced untested.
template <typename Alternative>
const Alternative& as(const LocationValue& value) {
  return *value.get_if<Alternative>();
}

// Two empty boxes are equal, and an empty one never equals a full one. `level` is already that of
// the child, not of the location holding it.
bool boxed(const semantic::Box<LocationValue>& a, const semantic::Box<LocationValue>& b,
           std::size_t level, const ComparisonStack& stack) {
  if (!a || !b) {
    return !a && !b;
  }
  return ValueComparison::locations(*a, *b, level, stack);
}

}  // namespace

bool ValueComparison::locations(const LocationValue& a, const LocationValue& b) {
  return locations(a, b, 1, stack_);
}

// Each step inward adds one to the level: for a name around a call site around a file position,
// the levels are 1, 2 and 3. The stack check comes before anything is read, and its refusal also
// returns false, so false alone does not prove that the locations differ.
bool ValueComparison::locations(const LocationValue& a, const LocationValue& b, std::size_t level,
                                const ComparisonStack& stack) {
  if (!stack.may_descend(level) || a.kind() != b.kind()) {
    return false;
  }
  using L = LocationValue;
  const std::size_t inner = level + 1;
  switch (a.kind()) {
    case L::Kind::Unknown:
      return true;
    case L::Kind::FileLineColumn: {
      // The file as written, quotes included.
      const auto& x = as<L::FileLineColumn>(a);
      const auto& y = as<L::FileLineColumn>(b);
      return x.file == y.file && x.line == y.line && x.column == y.column;
    }
    case L::Kind::Name: {
      const auto& x = as<L::Name>(a);
      const auto& y = as<L::Name>(b);
      // The cheap fields are compared first, so a different name or suffix ends the comparison
      // without descending.
      return x.name == y.name && x.suffix == y.suffix && boxed(x.child, y.child, inner, stack);
    }
    case L::Kind::CallSite: {
      const auto& x = as<L::CallSite>(a);
      const auto& y = as<L::CallSite>(b);
      return boxed(x.callee, y.callee, inner, stack) && boxed(x.caller, y.caller, inner, stack);
    }
    case L::Kind::Fused: {
      const auto& x = as<L::Fused>(a);
      const auto& y = as<L::Fused>(b);
      return x.metadata == y.metadata &&
             pairwise(x.locations, y.locations, [&](const L& p, const L& q) {
               return ValueComparison::locations(p, q, inner, stack);
             });
    }
    // Two invalid locations are unequal, so a location holding one is not even equal to itself.
    case L::Kind::Invalid:
      return false;
  }
  return false;
}

// A reference can be absent at two layers, and absence matches only absence at the same layer.
// When both handles are present, each is looked up in its own document, and one that does not
// resolve makes the pair unequal.
bool ValueComparison::location_references(const LocationReference& a, const LocationReference& b) {
  if (!a || !b) {
    return !a && !b;
  }
  if (!*a || !*b) {
    return !*a && !*b;
  }
  const LocationValue* x = first_.location_value(**a);
  const LocationValue* y = second_.location_value(**b);
  return x != nullptr && y != nullptr && locations(*x, *y);
}

// `count` is the number of arguments, which map_block has already found equal on both sides.
// Locations stored beyond it are not looked at.
bool ValueComparison::argument_locations(const semantic::Block& a, const semantic::Block& b,
                                         std::size_t count) {
  if (a.argument_locations.empty() && b.argument_locations.empty()) {
    return true;
  }
  // A position past the end of the list reads as no location. With 3 arguments, a list holding one
  // location equals a list of three whose first matches and whose other two are empty.
  const auto at = [](const semantic::Block& block, std::size_t position) {
    return LocationReference(position < block.argument_locations.size()
                                 ? block.argument_locations[position]
                                 : std::nullopt);
  };
  for (std::size_t position = 0; position < count; ++position) {
    if (!location_references(at(a, position), at(b, position))) {
      return false;
    }
  }
  return true;
}

// Needs no document, because the static overload works on the values alone; each call starts at
// level 1 with a fresh stack check.
bool equal_locations(const LocationValue& a, const LocationValue& b) {
  const ComparisonStack stack;
  return ValueComparison::locations(a, b, 1, stack);
}

}  // namespace kavrel::printer::compare
