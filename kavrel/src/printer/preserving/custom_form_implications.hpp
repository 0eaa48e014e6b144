#pragma once
// What MLIR's custom form of an operation implies that its generic form
// has to write, and that lowering a custom form does not put in the
// document: the regions and terminators the custom form may leave out
// (the empty `else` of an `scf.if`, the `scf.yield` of a loop without
// results, the body of `linalg.matmul`), the inherent attributes its
// clauses stand for (the bounds of `affine.for`, the case values of
// `scf.index_switch`, the operand segment sizes of `scf.parallel`), and a
// region order that differs from the written one (`scf.index_switch`
// writes its default region last, its generic form first). Measured with
// mlir-opt on the corpus: the operations whose generic form, written from
// a document lowered from their custom form, upstream refuses or reads as
// another program.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace kavrel::printer {

struct CustomFormImplications {
  // The number of regions the generic form holds; 0: as many as written.
  std::size_t regions = 0;
  // The terminator that ends each region, left out of the custom form where
  // it yields nothing; empty when the form implies none.
  std::string_view terminator;
  // The inherent attributes the custom form always implies; the generic
  // form needs each of them.
  std::span<const std::string_view> attributes;
  // Whether the generic form orders the regions otherwise than the custom
  // form writes them.
  bool reordered_regions = false;
  // The attributes the custom form writes as a list (`dimensions = [1]`)
  // and upstream reads as a dense array (`array<i64: 1>`), which the generic
  // form must write as one.
  std::span<const std::string_view> dense_arrays;
};

// What the custom form of `operation_name` implies; none for an operation
// whose generic form needs nothing that its custom form leaves to be
// implied.
std::optional<CustomFormImplications> custom_form_implications(std::string_view operation_name);

}  // namespace kavrel::printer
