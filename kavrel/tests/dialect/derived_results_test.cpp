// Where operations whose form decides their results take them from, as
// mlir-opt reads them: the table rows and the default for names it does
// not list.

#include "dialect/derived_results.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace kavrel::dialect {
namespace {

using enum DerivedResults;

TEST(DerivedResultsTest, ListedAndUnlistedOperations) {
  struct Case {
    std::string_view name;
    DerivedResults rule;
  };
  const Case cases[] = {
      {"linalg.map", OutsTensors},
      {"linalg.reduce", OutsTensors},
      {"linalg.transpose", OutsTensors},
      {"linalg.broadcast", OutsTensors},
      {"linalg.pack", TargetTensor},
      {"linalg.unpack", TargetTensor},
      {"linalg.matmul", ArrowList},
      {"linalg.abs", ArrowList},
      {"linalg.conv_2d_nhwc_hwcf_q", ArrowList},
      {"linalg.pooling_nwc_sum", ArrowList},
      {"linalg.elementwise", ArrowList},
      {"linalg.contract", ArrowList},
      {"linalg.fill", ArrowList},
      {"linalg.softmax", ArrowList},
      {"linalg.winograd_output_transform", ArrowList},
      {"memref.generic_atomic_rmw", MemrefElement},
      // Their shapes decide: linalg.generic's list after its region, the
      // type after linalg.index's colon, and no results of linalg.yield.
      {"linalg.generic", Unlisted},
      {"linalg.index", Unlisted},
      {"linalg.yield", Unlisted},
      {"tensor.insert_slice", Unlisted},
      {"linalg.matmu", Unlisted},
      {"", Unlisted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(derived_results(c.name), c.rule) << c.name;
  }
}

}  // namespace
}  // namespace kavrel::dialect
