#pragma once
// The cross-link part of structural validation: every list range lies in
// its pool, every handle names a current entry of this document, each
// operation, region and block is listed exactly once and by the parent it
// records, and operands and successors name values and blocks that exist.

#include <cstdint>
#include <expected>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/validation_error.hpp"

namespace kavrel::semantic {

// One use per document: the expected parent of every slot is filled as the
// lists are read. The arenas are walked flat, so the nesting of regions
// never reaches the call stack.
class LinkValidator {
 public:
  explicit LinkValidator(const Document& document);

  // The first broken link, checking in this order: the root list, the
  // blocks' operation lists, the live operations, the regions, the blocks.
  std::expected<void, ValidationError> run();

 private:
  bool check_roots();
  bool check_block_lists();
  bool check_operation(std::uint32_t slot);
  bool check_parent(std::uint32_t slot, const Operation& operation);
  bool check_operation_regions(std::uint32_t slot, const Operation& operation);
  // Every type of the list is current.
  bool check_types(ListRange<TypeId> range);
  bool check_named_entries(const Operation& operation);
  bool check_location(const Operation& operation);
  bool check_successors(const Operation& operation);
  bool check_operands(const Operation& operation);
  bool check_value(const ValueReference& value, bool is_operand);
  bool check_region(std::uint32_t slot);
  bool check_block(std::uint32_t slot);
  bool check_argument_locations(const Block& block);

  bool current(const OperationId& id) const;
  bool current(const TypeId& id) const;
  bool current(const AttributeId& id) const;
  bool names_block(const BlockId& id) const;
  bool names_region(const RegionId& id) const;
  bool names_string(StringIndex index) const;

  // Records that the child whose expected-parent entry is `entry` is listed
  // by `parent`; a second listing is a disagreement.
  template <typename Entry>
  bool claim(Entry& entry, Entry parent);
  // Records the error and answers false, so checks read `return fail(...)`.
  bool fail(ValidationError::Variant error);

  const Document& document_;
  const U128 identity_;
  // Who lists each slot, once it has been listed.
  std::vector<std::uint64_t> operation_parents_;
  std::vector<std::uint32_t> region_parents_;
  std::vector<std::uint32_t> block_parents_;
  ValidationError error_;
};

}  // namespace kavrel::semantic
