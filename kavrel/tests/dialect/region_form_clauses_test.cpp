// The clauses that operations with regions take after their last region,
// as mlir-opt reads them: the table rows and the default for names it does
// not list.

#include "dialect/region_form_clauses.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace kavrel::dialect {
namespace {

using enum TrailingDictionary;

struct Case {
  std::string_view name;
  TrailingDictionary dictionary;
  bool result_types;
  bool attrs_clause;
  bool listed_results;
  bool known;
  FirstRegion first_region = FirstRegion::AfterHeader;
};

TEST(RegionFormClausesTest, ListedAndUnlistedOperations) {
  const Case cases[] = {
      {"scf.for", Bare, false, false, true, true},
      {"scf.if", Bare, false, false, true, true},
      {"affine.for", Bare, false, false, true, true},
      {"scf.while", Keyword, false, false, false, true},
      {"acc.loop", Keyword, false, false, false, true},
      // The switch writes each region after `case N` or `default`, the
      // recipes their first after `init`.
      {"scf.index_switch", None, false, false, true, true, FirstRegion::AfterCase},
      {"linalg.generic", None, true, true, true, true},
      // linalg.reduce takes its results from its `outs`.
      {"linalg.reduce", None, false, false, false, true},
      {"acc.private.recipe", None, false, false, false, true, FirstRegion::AfterInit},
      {"acc.firstprivate.recipe", None, false, false, false, true, FirstRegion::AfterInit},
      {"acc.reduction.recipe", None, false, false, false, true, FirstRegion::AfterInit},
      // Upstream ships no stablehlo, and a configuration may describe any
      // name: both dictionary forms and a result list read.
      {"stablehlo.while", Unknown, true, false, false, false},
      {"t.rc", Unknown, true, false, false, false},
      {"", Unknown, true, false, false, false},
      {"scf.fo", Unknown, true, false, false, false},
  };
  for (const Case& c : cases) {
    const RegionFormClauses clauses = region_form_clauses(c.name);
    EXPECT_EQ(clauses.dictionary, c.dictionary) << c.name;
    EXPECT_EQ(clauses.result_types, c.result_types) << c.name;
    EXPECT_EQ(clauses.attrs_clause, c.attrs_clause) << c.name;
    EXPECT_EQ(clauses.listed_results, c.listed_results) << c.name;
    EXPECT_EQ(clauses.known, c.known) << c.name;
    EXPECT_EQ(clauses.first_region, c.first_region) << c.name;
  }
}

}  // namespace
}  // namespace kavrel::dialect
