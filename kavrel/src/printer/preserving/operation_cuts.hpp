#pragma once
// The cuts of retained source that write one changed operation anew, as
// little of its text as says what changed:
//
// - An operation that only reads other values of the same types keeps its
//   text but for the names of the values it reads (one UseName cut each).
// - An operation whose own text changed is written in generic form, but
//   the text of its regions stays where the text around them lets it: for
//   an operation written in generic form the pieces before and after its
//   regions (the comments right after its last region staying); for a
//   module or function written in its custom form the header before its
//   body; for another custom form the generic form around the regions'
//   text, each region opened with the header of its entry block where the
//   custom form declared that block's arguments.
// - Otherwise the whole operation.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "printer/preserving/preserving_replacement.hpp"
#include "semantic/document.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

struct OperationCuts {
  // In source order; the first writes the operation's result names.
  std::vector<PreservingReplacement> cuts;
  // Per region of the operation, the cut whose text declares the region's
  // entry block and its arguments; none where the region's own text does,
  // or where no cut but the whole operation can.
  std::vector<std::optional<std::size_t>> openings;
};

// Whether the header of a module or function prints in its custom form
// (Printer::custom_head); asked only of operations written in a custom form.
using CustomHeadTest = std::function<bool(const semantic::OperationId&)>;

// The cuts of an operation whose text is `range` and whose own text
// changed.
OperationCuts rewritten_cuts(const semantic::Document& document,
                             const semantic::OperationId& operation, source::TextRange range,
                             const CustomHeadTest& custom_head);

// The UseName cuts of an operation whose text is `range`, one per value it
// reads; none when the uses written in its text are not the values it
// reads, one for one.
std::optional<std::vector<PreservingReplacement>> renamed_uses(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range);

// The whole operation as one cut.
PreservingReplacement whole_operation(const semantic::Document& document,
                                      const semantic::OperationId& operation,
                                      source::TextRange range);

}  // namespace kavrel::printer
