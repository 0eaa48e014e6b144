#pragma once
// The use index: for every value, the operands and successor arguments
// that read it. Built in one pass over the live operations, stamped with
// the revision it was built for and kept until the document changes.
//
// The values of the document itself (results of live operations, arguments
// of its blocks) are numbered densely and their uses kept in one array,
// grouped by value; a reference to anything else (a stale generation,
// another document, a position past a list) keys a small hash map. Both
// answer the same: a value's uses in order.

#include <cstdint>
#include <span>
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

class UseIndex {
 public:
  // Each value's uses: users in arena order; within one user its operands
  // in order, then its successors' arguments in order.
  std::span<const UseSite> uses_of(const ValueId& value) const;

  // The number of uses held.
  std::size_t entry_count() const;
  // The bytes reserved for the use lists.
  std::size_t list_bytes() const;

  std::uint64_t revision = 0;

 private:
  friend UseIndex build_use_index(const Document& document);
  static constexpr std::uint64_t NONE = ~std::uint64_t{0};

  // Where a value's uses start in `offsets`; NONE for a value outside the
  // dense numbering.
  std::uint64_t dense_key(const ValueId& value) const;

  U128 owner_;
  // By operation slot: the key of the first result (NONE for a dead slot
  // or a result list outside its pool), the result count, the generation.
  std::vector<std::uint64_t> first_result_;
  std::vector<std::uint32_t> result_count_;
  std::vector<std::uint32_t> generation_;
  // By block index: the key of the first argument, the argument count.
  std::vector<std::uint64_t> first_argument_;
  std::vector<std::uint32_t> argument_count_;
  // The uses of key k are sites_[offsets_[k] .. offsets_[k + 1]).
  std::vector<std::uint64_t> offsets_;
  std::vector<UseSite> sites_;
  FlatHashMap<ValueId, std::vector<UseSite>> other_uses_;
};

// The use index of `document` as it stands; takes no lock.
UseIndex build_use_index(const Document& document);

}  // namespace kavrel::semantic
