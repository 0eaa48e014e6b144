#pragma once
// One planned splice of source-preserving output: a range of the retained
// source and the operation or block whose freshly printed text replaces it:
// the whole operation, or the piece of an operation before or after its
// regions (Printer::operation_head and operation_tail), or a block.

#include <cstdint>
#include <variant>

#include "semantic/document_reference.hpp"

namespace kavrel::printer {

struct PreservingReplacement {
  enum class Kind : std::uint32_t {
    Operation = 0,
    Block = 1,
    OperationHead = 2,
    OperationTail = 3
  };

  Kind kind = Kind::Operation;
  // The cut [start, end) in the retained source; the end is already moved
  // back over trailing blanks and comments, which stay in the output.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  // A BlockId for a block, an OperationId for the other kinds.
  std::variant<semantic::OperationId, semantic::BlockId> target;

  friend bool operator==(const PreservingReplacement&, const PreservingReplacement&) = default;
};

}  // namespace kavrel::printer
