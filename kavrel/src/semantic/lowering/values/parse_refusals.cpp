/*
 * Splits the parser's findings into nesting refusals and all others, keeping just their start
 * offsets, and answers range queries with one binary search in each list. The constructor fills
 * both lists; queries only read them.
 */
#include "semantic/lowering/values/parse_refusals.hpp"

#include <algorithm>

namespace kavrel::semantic::values {
namespace {

bool any_within(const std::vector<std::uint32_t>& starts, source::TextRange range) {
  const auto first = std::ranges::lower_bound(starts, range.start);
  // An empty range counts as one byte wide: for start and end both 7, a finding that starts at 7
  // still matches.
  return first != starts.end() && *first < std::max(range.end, range.start + 1);
}

}  // namespace

// Without a refusal no range holds one, and damaged input may bring many
// findings: nothing is kept then.
ParseRefusals::ParseRefusals(std::span<const parser::ParseDiagnostic> diagnostics) {
  if (std::ranges::none_of(diagnostics, [](const parser::ParseDiagnostic& diagnostic) {
        return refuses_nesting(diagnostic.kind);
      })) {
    return;
  }
  for (const parser::ParseDiagnostic& diagnostic : diagnostics) {
    (refuses_nesting(diagnostic.kind) ? refusals_ : others_).push_back(diagnostic.range.start);
  }
  // any_within searches by bisection, so both lists must be ascending before the first query.
  std::ranges::sort(refusals_);
  std::ranges::sort(others_);
}

bool ParseRefusals::refuses_nesting(parser::ParseDiagnosticKind kind) {
  using parser::SyntaxLimit;
  using Tag = parser::ParseDiagnosticKind::Tag;
  if (kind.tag() == Tag::DepthLimit) {
    return true;
  }
  return kind.tag() == Tag::Syntax && (kind.syntax_limit() == SyntaxLimit::TypeNesting ||
                                       kind.syntax_limit() == SyntaxLimit::PayloadDepth);
}

bool ParseRefusals::only_refusals_within(source::TextRange range) const {
  // Only starts count: a finding that begins before the range and reaches into it is not seen.
  return any_within(refusals_, range) && !any_within(others_, range);
}

}  // namespace kavrel::semantic::values
