#pragma once
// Whether the generic text that replaces a cut says what the source says.
// A custom form may write no type where lowering then has none to give
// (the induction variable of `scf.for`, the results of a form described by
// a shape without types): the document holds the placeholder type there,
// which MLIR reads as another type. And a custom form may imply what the
// document does not hold and MLIR's generic form must write: a region or a
// terminator (the empty `else` of an `scf.if`, the `scf.yield` of a loop
// without results, the body of `linalg.matmul`), inherent attributes (the
// bounds of `affine.for`, the cases of `scf.index_switch`) or another
// order of the regions (custom_form_implications). Output that writes any
// of these does not read as the source: it is refused, naming the
// operation and its line.

#include <expected>
#include <string_view>

#include "printer/preserving/preserve_error.hpp"
#include "printer/preserving/preserving_replacement.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

// Fails when `text`, the text rendered for `replacement`, spells the
// placeholder type more often than the source text it replaces does (a
// placeholder the source spells itself stays one), or when the replacement
// writes in generic form an operation written in its custom form that
// implies a region, terminator, attribute or region order that the
// document does not hold.
std::expected<void, PreserveError> check_generic_text(const semantic::Document& document,
                                                      const PreservingReplacement& replacement,
                                                      std::string_view text);

}  // namespace kavrel::printer
