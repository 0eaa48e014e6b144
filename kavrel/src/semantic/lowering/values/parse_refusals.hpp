#pragma once
// Where the parser refused groups for their nesting. The tree flags a
// refused group as an error, and the nodes around it; such a flag tells of
// a limit, which the parser's finding names, not of malformed text, so the
// readers that judge text by its flags ask here first.

#include <cstdint>
#include <span>
#include <vector>

#include "parser/parse_diagnostic.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values {

class ParseRefusals {
 public:
  ParseRefusals() = default;
  explicit ParseRefusals(std::span<const parser::ParseDiagnostic> diagnostics);

  // Whether a finding of the parser reports a group it refused for its
  // nesting: a region or container past a depth bound, a type past the type
  // nesting limit, or a payload group past the delimiter depth.
  static bool refuses_nesting(parser::ParseDiagnosticKind kind);

  // Whether `range` holds a refusal and no other finding of the parser: the
  // errors flagged within it come from refused groups alone.
  bool only_refusals_within(source::TextRange range) const;

 private:
  // The starts of the findings, sorted.
  std::vector<std::uint32_t> refusals_;
  std::vector<std::uint32_t> others_;
};

}  // namespace kavrel::semantic::values
