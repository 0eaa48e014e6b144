/*
 * Looks up, by full operation name, the rule that says where an operation's results come from. The
 * rules sit in a constant table that is sorted by name, and a compile-time check holds that order
 * because the lookup is a binary search. The search yields only a position, so the name found
 * there is compared again before its rule is used. A name without a row gives Unlisted, so the
 * lookup has no separate failure to report. Nothing here changes at run time, so calls may come in
 * any order.
 */
#include "dialect/derived_results.hpp"

#include <algorithm>
#include <array>

namespace kavrel::dialect {
namespace {

using enum DerivedResults;

// One table row. The name views a string literal, which lives as long as the program, so rows own
// no memory and the whole table can be constexpr.
struct Entry {
  std::string_view name;
  DerivedResults rule;
};

// The operations, as mlir-opt reads them, sorted by name.
// linalg.generic reads its result list after its region, which the region
// clauses decide (dialect/region_form_clauses.hpp); linalg.index types its
// one result after a colon, as its shape reads it.
constexpr std::array ENTRIES{
    Entry{"linalg.abs", ArrowList},
    Entry{"linalg.add", ArrowList},
    Entry{"linalg.batch_matmul", ArrowList},
    Entry{"linalg.batch_matvec", ArrowList},
    Entry{"linalg.batch_mmt4d", ArrowList},
    Entry{"linalg.batch_reduce_matmul", ArrowList},
    Entry{"linalg.batch_vecmat", ArrowList},
    Entry{"linalg.broadcast", OutsTensors},
    Entry{"linalg.ceil", ArrowList},
    Entry{"linalg.contract", ArrowList},
    Entry{"linalg.conv_1d", ArrowList},
    Entry{"linalg.conv_1d_ncw_fcw", ArrowList},
    Entry{"linalg.conv_1d_nwc_wcf", ArrowList},
    Entry{"linalg.conv_2d", ArrowList},
    Entry{"linalg.conv_2d_nchw_fchw", ArrowList},
    Entry{"linalg.conv_2d_nchw_fchw_q", ArrowList},
    Entry{"linalg.conv_2d_ngchw_fgchw", ArrowList},
    Entry{"linalg.conv_2d_ngchw_gfchw", ArrowList},
    Entry{"linalg.conv_2d_ngchw_gfchw_q", ArrowList},
    Entry{"linalg.conv_2d_nhwc_fhwc", ArrowList},
    Entry{"linalg.conv_2d_nhwc_fhwc_q", ArrowList},
    Entry{"linalg.conv_2d_nhwc_hwcf", ArrowList},
    Entry{"linalg.conv_2d_nhwc_hwcf_q", ArrowList},
    Entry{"linalg.conv_2d_nhwgc_gfhwc", ArrowList},
    Entry{"linalg.conv_2d_nhwgc_gfhwc_q", ArrowList},
    Entry{"linalg.conv_3d", ArrowList},
    Entry{"linalg.conv_3d_ncdhw_fcdhw", ArrowList},
    Entry{"linalg.conv_3d_ndhwc_dhwcf", ArrowList},
    Entry{"linalg.conv_3d_ndhwc_dhwcf_q", ArrowList},
    Entry{"linalg.copy", ArrowList},
    Entry{"linalg.depthwise_conv_1d_ncw_cw", ArrowList},
    Entry{"linalg.depthwise_conv_1d_nwc_wc", ArrowList},
    Entry{"linalg.depthwise_conv_1d_nwc_wcm", ArrowList},
    Entry{"linalg.depthwise_conv_2d_nchw_chw", ArrowList},
    Entry{"linalg.depthwise_conv_2d_nhwc_hwc", ArrowList},
    Entry{"linalg.depthwise_conv_2d_nhwc_hwc_q", ArrowList},
    Entry{"linalg.depthwise_conv_2d_nhwc_hwcm", ArrowList},
    Entry{"linalg.depthwise_conv_2d_nhwc_hwcm_q", ArrowList},
    Entry{"linalg.depthwise_conv_3d_ncdhw_cdhw", ArrowList},
    Entry{"linalg.depthwise_conv_3d_ndhwc_dhwc", ArrowList},
    Entry{"linalg.depthwise_conv_3d_ndhwc_dhwcm", ArrowList},
    Entry{"linalg.div", ArrowList},
    Entry{"linalg.div_unsigned", ArrowList},
    Entry{"linalg.dot", ArrowList},
    Entry{"linalg.elementwise", ArrowList},
    Entry{"linalg.erf", ArrowList},
    Entry{"linalg.exp", ArrowList},
    Entry{"linalg.fill", ArrowList},
    Entry{"linalg.fill_rng_2d", ArrowList},
    Entry{"linalg.floor", ArrowList},
    Entry{"linalg.log", ArrowList},
    Entry{"linalg.map", OutsTensors},
    Entry{"linalg.matmul", ArrowList},
    Entry{"linalg.matvec", ArrowList},
    Entry{"linalg.max", ArrowList},
    Entry{"linalg.min", ArrowList},
    Entry{"linalg.mmt4d", ArrowList},
    Entry{"linalg.mul", ArrowList},
    Entry{"linalg.negf", ArrowList},
    Entry{"linalg.pack", TargetTensor},
    Entry{"linalg.pooling_nchw_max", ArrowList},
    Entry{"linalg.pooling_nchw_sum", ArrowList},
    Entry{"linalg.pooling_ncw_max", ArrowList},
    Entry{"linalg.pooling_ncw_sum", ArrowList},
    Entry{"linalg.pooling_ndhwc_max", ArrowList},
    Entry{"linalg.pooling_ndhwc_min", ArrowList},
    Entry{"linalg.pooling_ndhwc_sum", ArrowList},
    Entry{"linalg.pooling_nhwc_max", ArrowList},
    Entry{"linalg.pooling_nhwc_max_unsigned", ArrowList},
    Entry{"linalg.pooling_nhwc_min", ArrowList},
    Entry{"linalg.pooling_nhwc_min_unsigned", ArrowList},
    Entry{"linalg.pooling_nhwc_sum", ArrowList},
    Entry{"linalg.pooling_nwc_max", ArrowList},
    Entry{"linalg.pooling_nwc_max_unsigned", ArrowList},
    Entry{"linalg.pooling_nwc_min", ArrowList},
    Entry{"linalg.pooling_nwc_min_unsigned", ArrowList},
    Entry{"linalg.pooling_nwc_sum", ArrowList},
    Entry{"linalg.powf", ArrowList},
    Entry{"linalg.quantized_batch_matmul", ArrowList},
    Entry{"linalg.quantized_matmul", ArrowList},
    Entry{"linalg.reciprocal", ArrowList},
    Entry{"linalg.reduce", OutsTensors},
    Entry{"linalg.round", ArrowList},
    Entry{"linalg.rsqrt", ArrowList},
    Entry{"linalg.select", ArrowList},
    Entry{"linalg.softmax", ArrowList},
    Entry{"linalg.sqrt", ArrowList},
    Entry{"linalg.square", ArrowList},
    Entry{"linalg.sub", ArrowList},
    Entry{"linalg.tanh", ArrowList},
    Entry{"linalg.transpose", OutsTensors},
    Entry{"linalg.unpack", TargetTensor},
    Entry{"linalg.vecmat", ArrowList},
    Entry{"linalg.winograd_filter_transform", ArrowList},
    Entry{"linalg.winograd_input_transform", ArrowList},
    Entry{"linalg.winograd_output_transform", ArrowList},
    Entry{"memref.generic_atomic_rmw", MemrefElement},
};

// A row put in the wrong place stops the build here instead of making the binary search miss
// names. The order is by byte value: a name comes before its own extensions ("linalg.div" before
// "linalg.div_unsigned"), and digits come before "_", which comes before lower-case letters. Equal
// neighbours count as sorted, and the lookup would then take the first of them.
static_assert(std::ranges::is_sorted(ENTRIES, {}, &Entry::name));

}  // namespace

// The match is exact and includes the dialect prefix, so "matmul" alone is Unlisted while
// "linalg.matmul" gives ArrowList.
DerivedResults derived_results(std::string_view operation_name) {
  // Finds the first row whose name is not less than the one asked for. The projection compares
  // names directly, so no Entry has to be built for the search.
  const auto found = std::ranges::lower_bound(ENTRIES, operation_name, {}, &Entry::name);
  // The end test must come first, since a name past the last row, such as "tensor.pack", leaves no
  // row to read. For other absent names the search stops at the next greater row: "linalg.generic"
  // lands on "linalg.log", and an empty name on the first row, so the names differ and the answer
  // is Unlisted.
  if (found == ENTRIES.end() || found->name != operation_name) {
    return Unlisted;
  }
  return found->rule;
}

}  // namespace kavrel::dialect
