#pragma once
// Planning a source-preserving request: which ranges of the retained source
// are cut out, and the texts that replace them, printed once.

#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "printer/preserving/preserve_error.hpp"
#include "printer/preserving/preserving_replacement.hpp"
#include "printer/preserving/replacement_renderer.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

struct RenderedPlan {
  // Sorted by start, disjoint.
  std::vector<PreservingReplacement> replacements;
  // The text of replacements[i] is texts->text(i); none for an empty plan.
  std::unique_ptr<ReplacementRenderer> texts;

  std::string_view text(std::size_t i) const { return texts->text(i); }
};

// The checks, in order: the document keeps its source (else NotHybrid);
// without changes the plan is empty; otherwise the document is complete,
// valid, each change has a range in the source, no changed range holds an
// unparsed custom operation, and each replacement prints and says what the
// text it replaces says (check_generic_text).
std::expected<RenderedPlan, PreserveError> plan_and_render(const semantic::Document& document,
                                                           bool multiline);

}  // namespace kavrel::printer
