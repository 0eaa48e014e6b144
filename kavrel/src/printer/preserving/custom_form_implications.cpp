#include "printer/preserving/custom_form_implications.hpp"

#include <algorithm>
#include <array>

namespace kavrel::printer {

namespace {

struct Entry {
  std::string_view name;
  CustomFormImplications implications;
};

// The inherent attributes of each form, as upstream names them.
constexpr std::array<std::string_view, 3> AFFINE_FOR{"lowerBoundMap", "upperBoundMap", "step"};
constexpr std::array<std::string_view, 1> AFFINE_IF{"condition"};
constexpr std::array<std::string_view, 1> SEGMENTS{"operandSegmentSizes"};
constexpr std::array<std::string_view, 4> FORALL{"staticLowerBound", "staticUpperBound",
                                                 "staticStep", "operandSegmentSizes"};
constexpr std::array<std::string_view, 1> SWITCH{"cases"};

// A linalg operation whose custom form writes no region: its generic form
// holds the body that computes each element.
constexpr CustomFormImplications NAMED_LINALG{1, "linalg.yield", {}, false};

// Sorted by name.
constexpr std::array ENTRIES{
    Entry{"affine.for", {0, "affine.yield", AFFINE_FOR, false}},
    Entry{"affine.if", {2, "affine.yield", AFFINE_IF, false}},
    Entry{"affine.parallel", {0, "affine.yield", {}, false}},
    Entry{"linalg.matmul", NAMED_LINALG},
    Entry{"scf.for", {0, "scf.yield", {}, false}},
    Entry{"scf.forall", {0, "scf.forall.in_parallel", FORALL, false}},
    Entry{"scf.if", {2, "scf.yield", {}, false}},
    Entry{"scf.index_switch", {0, "scf.yield", SWITCH, true}},
    Entry{"scf.parallel", {0, "scf.reduce", SEGMENTS, false}},
};

static_assert(std::ranges::is_sorted(ENTRIES, {}, &Entry::name));

}  // namespace

std::optional<CustomFormImplications> custom_form_implications(std::string_view operation_name) {
  const auto found = std::ranges::lower_bound(ENTRIES, operation_name, {}, &Entry::name);
  if (found == ENTRIES.end() || found->name != operation_name) {
    return std::nullopt;
  }
  return found->implications;
}

}  // namespace kavrel::printer
