/*
 * Finds an operation's region form by binary search in a compile-time table sorted by name. A
 * listed name gets its row's values with `known` set; any other name gets a default
 * RegionFormClauses, which leaves both dictionary places Unknown and allows a result list. The
 * match is on the whole name, so a dialect prefix alone selects nothing.
 */
#include "dialect/region_form_clauses.hpp"

#include <algorithm>
#include <array>

namespace kavrel::dialect {
namespace {

using enum TrailingDictionary;
using Leading = LeadingDictionary;

// The defaults here are stricter than those of RegionFormClauses, so a short row still makes
// definite claims: `acc.data` with just Keyword means no leading dictionary and no result list
// after the last region.
struct Entry {
  std::string_view name;
  TrailingDictionary dictionary;
  bool result_types = false;
  bool attrs_clause = false;
  bool listed_results = false;
  // Where a form without a dictionary after its last region reads one.
  Leading leading = Leading::None;
  // Where the form writes its first region.
  FirstRegion first_region = FirstRegion::AfterHeader;
};

// Labels the fifth initializer of a row, which is easily confused with the two bools before it.
constexpr bool LISTED = true;

// The region-holding operations of the presets that MLIR ships, as its
// parsers read them (mlir-opt decides each row), sorted by name.
constexpr std::array ENTRIES{
    Entry{"acc.atomic.capture", Bare},
    Entry{"acc.atomic.update", Bare},
    Entry{"acc.data", Keyword},
    Entry{"acc.declare", Keyword},
    Entry{"acc.firstprivate.recipe", None, false, false, false, Leading::Keyword,
          FirstRegion::AfterInit},
    Entry{"acc.global_ctor", Keyword},
    Entry{"acc.global_dtor", Keyword},
    Entry{"acc.host_data", Keyword},
    Entry{"acc.kernel_environment", Bare},
    Entry{"acc.kernels", Keyword},
    Entry{"acc.loop", Keyword},
    Entry{"acc.parallel", Keyword},
    Entry{"acc.private.recipe", None, false, false, false, Leading::Keyword,
          FirstRegion::AfterInit},
    Entry{"acc.reduction.recipe", None, false, false, false, Leading::Keyword,
          FirstRegion::AfterInit},
    Entry{"acc.serial", Keyword},
    Entry{"affine.for", Bare, false, false, LISTED},
    Entry{"affine.if", Bare, false, false, LISTED},
    Entry{"affine.parallel", Bare, false, false, LISTED},
    Entry{"linalg.generic", None, true, true, LISTED, Leading::AfterName},
    Entry{"linalg.map", None, false, false, false, Leading::BeforeArguments},
    Entry{"linalg.reduce", None, false, false, false, Leading::BeforeArguments},
    Entry{"memref.alloca_scope", Bare, false, false, LISTED},
    Entry{"memref.generic_atomic_rmw", Bare},
    Entry{"omp.master", Bare},
    Entry{"omp.section", Bare},
    Entry{"omp.workdistribute", Bare},
    Entry{"omp.workshare.loop_wrapper", Bare},
    Entry{"scf.execute_region", Bare, false, false, LISTED},
    Entry{"scf.for", Bare, false, false, LISTED},
    Entry{"scf.forall", Bare, false, false, LISTED},
    Entry{"scf.forall.in_parallel", Bare},
    Entry{"scf.if", Bare, false, false, LISTED},
    Entry{"scf.index_switch", None, false, false, LISTED, Leading::AfterOperand,
          FirstRegion::AfterCase},
    Entry{"scf.parallel", Bare, false, false, LISTED},
    Entry{"scf.reduce", Bare},
    Entry{"scf.while", Keyword},
    Entry{"tosa.cond_if", Bare},
    Entry{"tosa.while_loop", Keyword},
};

// The binary search relies on this order, in which a prefix comes first: `scf.forall` before
// `scf.forall.in_parallel`. Equal names would pass the check, and the search would then find the
// first.
static_assert(std::ranges::is_sorted(ENTRIES, {}, &Entry::name));

}  // namespace

RegionFormClauses region_form_clauses(std::string_view operation_name) {
  // The search gives the first row not less than the name, so `scf.fo` lands on `scf.for`; the
  // equality test below rejects it.
  const auto found = std::ranges::lower_bound(ENTRIES, operation_name, {}, &Entry::name);
  if (found == ENTRIES.end() || found->name != operation_name) {
    return {};
  }
  // The values follow the member order of RegionFormClauses, where both enums precede the bools,
  // unlike in Entry.
  return {found->dictionary,
          found->leading,
          found->first_region,
          found->result_types,
          found->attrs_clause,
          found->listed_results,
          true};
}

}  // namespace kavrel::dialect
