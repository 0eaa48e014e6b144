#pragma once
// The use index: for every value, the operands and successor arguments
// that read it. Built in one pass over the live operations, stamped with
// the revision it was built for and kept until the document changes.

#include <cstdint>
#include <vector>

#include "semantic/analysis/flat_hash_map.hpp"
#include "semantic/handles.hpp"

namespace kavrel::semantic {

class Document;

// One use of a value: operand `position` of `operation` (kind 0), or
// argument `argument` of successor `position` of `operation` (kind 1).
struct UseSite {
  enum class Kind : std::uint8_t { Operand = 0, SuccessorArgument = 1 };

  static UseSite operand(const OperationId& user, std::uint32_t operand_position) {
    return {Kind::Operand, user, operand_position, 0};
  }
  static UseSite successor_argument(const OperationId& user, std::uint32_t successor,
                                    std::uint32_t argument) {
    return {Kind::SuccessorArgument, user, successor, argument};
  }

  Kind kind = Kind::Operand;
  OperationId operation;
  // The operand's position, or the successor's position.
  std::uint32_t position = 0;
  // The argument's position in the successor's argument list; 0 for an
  // operand use.
  std::uint32_t argument = 0;

  friend constexpr bool operator==(const UseSite&, const UseSite&) = default;
};

struct UseIndex {
  // Each value's uses: users in arena order; within one user its operands
  // in order, then its successors' arguments in order.
  FlatHashMap<ValueId, std::vector<UseSite>> uses;
  std::uint64_t revision = 0;
};

// The use index of `document` as it stands; takes no lock.
UseIndex build_use_index(const Document& document);

}  // namespace kavrel::semantic
