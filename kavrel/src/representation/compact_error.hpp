#pragma once
// Faults of syntax tree construction and verification.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::representation {

enum class CompactError : std::uint8_t {
  EmptyEventStream,
  MultipleRoots,
  TokenOutsideNode,
  UnmatchedFinish,
  UnclosedNode,
  InvalidMarker,
  InvalidForwardParent,
  InvalidTokenIndex,
  DuplicateToken,
  InvalidTokenRange,
  TokensOutOfOrder,
  InvalidSubtreeRange,
  IncompleteRoot,
  InconsistentErrorFlags,
  RepresentationLimit,
};

// The fixed text of the fault ("marker is invalid").
std::string_view compact_error_text(CompactError error);
// "invalid syntax tree: " followed by the text.
std::string to_string(CompactError error);

}  // namespace kavrel::representation
