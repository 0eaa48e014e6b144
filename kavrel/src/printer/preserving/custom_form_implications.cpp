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
constexpr std::array<std::string_view, 4> AFFINE_FOR{"lowerBoundMap", "upperBoundMap", "step",
                                                     "operandSegmentSizes"};
constexpr std::array<std::string_view, 1> AFFINE_IF{"condition"};
constexpr std::array<std::string_view, 1> SEGMENTS{"operandSegmentSizes"};
constexpr std::array<std::string_view, 4> FORALL{"staticLowerBound", "staticUpperBound",
                                                 "staticStep", "operandSegmentSizes"};
constexpr std::array<std::string_view, 1> SWITCH{"cases"};
constexpr std::array<std::string_view, 1> DIMENSIONS{"dimensions"};
constexpr std::array<std::string_view, 1> PERMUTATION{"permutation"};
constexpr std::array<std::string_view, 3> LINALG_GENERIC{"indexing_maps", "iterator_types",
                                                         "operandSegmentSizes"};
// Forms that write a value or a keyword for an inherent attribute that
// lowering does not take from their text.
constexpr std::array<std::string_view, 1> ALIGNMENT{"alignment"};
constexpr std::array<std::string_view, 1> BLOCK_SIZE{"blockSize"};
constexpr std::array<std::string_view, 1> ELEMENT_SIZE{"elem_size_in_bits"};
constexpr std::array<std::string_view, 1> ELEMENT_TYPE{"elem_type"};
constexpr std::array<std::string_view, 1> DIM{"dim"};
constexpr std::array<std::string_view, 1> DIMENSION{"dimension"};
constexpr std::array<std::string_view, 1> WINOGRAD{"fmr"};
constexpr std::array<std::string_view, 1> STATIC_BASIS{"static_basis"};
constexpr std::array<std::string_view, 2> LINEARIZE{"static_basis", "operandSegmentSizes"};
// linalg.pack and linalg.unpack write their tiles as one list of sizes and
// values (`inner_tiles = [8, %t]`), which upstream splits into a dense array
// and operands, and their padding value, tiles and destination in another
// order than their generic form.
constexpr std::array<std::string_view, 2> PACKING{"static_inner_tiles", "operandSegmentSizes"};
constexpr std::array<std::string_view, 2> PACKING_ORDERS{"inner_dims_pos", "outer_dims_perm"};

// A structured linalg operation whose custom form writes no region (a
// named one such as `linalg.matmul`, or `linalg.map` written short): its
// generic form holds the body that computes each element.
constexpr CustomFormImplications NAMED_LINALG{1, "linalg.yield", {}, false, {}};

// The linalg operations that hold no region; every other one holds the
// body of a structured operation.
constexpr std::array<std::string_view, 8> LINALG_WITHOUT_REGION{
    "linalg.index",
    "linalg.pack",
    "linalg.softmax",
    "linalg.unpack",
    "linalg.winograd_filter_transform",
    "linalg.winograd_input_transform",
    "linalg.winograd_output_transform",
    "linalg.yield",
};

// Sorted by name.
constexpr std::array ENTRIES{
    Entry{"acc.cache", {0, {}, SEGMENTS, false, {}}},
    Entry{"acc.kernels", {0, {}, SEGMENTS, false, {}}},
    Entry{"acc.loop", {0, {}, SEGMENTS, false, {}}},
    Entry{"acc.parallel", {0, {}, SEGMENTS, false, {}}},
    Entry{"acc.present", {0, {}, SEGMENTS, false, {}}},
    Entry{"acc.serial", {0, {}, SEGMENTS, false, {}}},
    Entry{"acc.use_device", {0, {}, SEGMENTS, false, {}}},
    Entry{"affine.delinearize_index", {0, {}, STATIC_BASIS, false, {}}},
    Entry{"affine.for", {0, "affine.yield", AFFINE_FOR, false, {}}},
    Entry{"affine.if", {2, "affine.yield", AFFINE_IF, false, {}}},
    Entry{"affine.linearize_index", {0, {}, LINEARIZE, false, {}}},
    Entry{"affine.parallel", {0, "affine.yield", {}, false, {}}},
    Entry{"amdgpu.scaled_ext_packed_matrix", {0, {}, BLOCK_SIZE, false, {}}},
    Entry{"linalg.broadcast", {1, "linalg.yield", {}, false, DIMENSIONS}},
    Entry{"linalg.generic", {1, "linalg.yield", LINALG_GENERIC, false, {}}},
    Entry{"linalg.index", {0, {}, DIM, false, {}}},
    Entry{"linalg.pack", {0, {}, PACKING, false, PACKING_ORDERS}},
    Entry{"linalg.reduce", {1, "linalg.yield", {}, false, DIMENSIONS}},
    Entry{"linalg.softmax", {0, {}, DIMENSION, false, {}}},
    Entry{"linalg.transpose", {1, "linalg.yield", {}, false, PERMUTATION}},
    Entry{"linalg.unpack", {0, {}, PACKING, false, PACKING_ORDERS}},
    Entry{"linalg.winograd_filter_transform", {0, {}, WINOGRAD, false, {}}},
    Entry{"linalg.winograd_input_transform", {0, {}, WINOGRAD, false, {}}},
    Entry{"linalg.winograd_output_transform", {0, {}, WINOGRAD, false, {}}},
    Entry{"llvm.alloca", {0, {}, ELEMENT_TYPE, false, {}}},
    Entry{"memref.assume_alignment", {0, {}, ALIGNMENT, false, {}}},
    Entry{"scf.for", {0, "scf.yield", {}, false, {}}},
    Entry{"scf.forall", {0, "scf.forall.in_parallel", FORALL, false, {}}},
    Entry{"scf.if", {2, "scf.yield", {}, false, {}}},
    Entry{"scf.index_switch", {0, "scf.yield", SWITCH, true, {}}},
    Entry{"scf.parallel", {0, "scf.reduce", SEGMENTS, false, {}}},
    Entry{"xevm.blockload2d", {0, {}, ELEMENT_SIZE, false, {}}},
};

static_assert(std::ranges::is_sorted(ENTRIES, {}, &Entry::name));
static_assert(std::ranges::is_sorted(LINALG_WITHOUT_REGION));

}  // namespace

std::optional<CustomFormImplications> custom_form_implications(std::string_view operation_name) {
  const auto found = std::ranges::lower_bound(ENTRIES, operation_name, {}, &Entry::name);
  if (found != ENTRIES.end() && found->name == operation_name) {
    return found->implications;
  }
  if (operation_name.starts_with("linalg.") &&
      !std::ranges::binary_search(LINALG_WITHOUT_REGION, operation_name)) {
    return NAMED_LINALG;
  }
  return std::nullopt;
}

}  // namespace kavrel::printer
