#pragma once
// Where the custom form of an operation takes its results from, for the
// operations whose results MLIR's parser decides from the form and not from
// the names bound to them: the destination-passing forms of linalg give one
// result per destination of ranked tensor type (`linalg.map ins(%a : T)
// outs(%b : T)` has one result of type T, named or not; on memrefs none),
// and the structured operations that write a result list take their results
// from that list alone (`linalg.matmul ins(...) outs(%c : T)` without
// `-> T` has none, so `%r =` before it names nothing). Likewise
// memref.generic_atomic_rmw has one result, of its memref's element type.
//
// The table is keyed by operation name; mlir-opt decides each row. An
// operation it does not list takes its results as its shape reads them.

#include <cstdint>
#include <string_view>

namespace kavrel::dialect {

enum class DerivedResults : std::uint8_t {
  // Not listed: the shape decides.
  Unlisted,
  // One result per type of the `outs(%a, %b : T, U)` clause that is a
  // ranked tensor type, of that type.
  OutsTensors,
  // One result when the type after the arrow of the type trailer (`into
  // %dest : S -> D`, the destination's type) is a ranked tensor type, of
  // that type; none otherwise. The trailer types the source and the
  // destination only, not every operand.
  TargetTensor,
  // The types of the `->` list among the operation's own tokens; none
  // without one.
  ArrowList,
  // One result of the element type of the memref type after the colon
  // (`%m[%i] : memref<4xf32> {`).
  MemrefElement,
};

// The rule of `operation_name`.
DerivedResults derived_results(std::string_view operation_name);

}  // namespace kavrel::dialect
