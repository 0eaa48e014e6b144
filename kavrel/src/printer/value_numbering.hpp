#pragma once
// The printed names of a document's values and blocks: `%vN` and `^bbN`,
// numbered over the whole document before anything is written, so that a
// value's name does not depend on which part of the document is printed.
//
// Results come first: the results of every live operation in arena order.
// Then the blocks and their arguments: the blocks of the regions of every
// live operation in arena order, each block numbered and its arguments
// named after the last result (the value counter runs on). Values and
// blocks of erased operations get no name, and the names after them move
// down.
//
// The names are kept as numbers in two arrays indexed by arena slot, so a
// lookup is one array read and a name costs no text of its own. One pass
// over the arena fills both: argument numbers are kept counted from the
// first argument and offset by the number of results when looked up.

#include <cstdint>
#include <optional>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/handles.hpp"

namespace kavrel::printer {

class ValueNumbering {
 public:
  // Numbers every value and block of `document`, which must outlive the
  // numbering and stay unchanged.
  explicit ValueNumbering(const semantic::Document& document);
  // Names nothing.
  ValueNumbering() = default;

  // The number N of the value's name `%vN`; none when the value has none
  // (another document's, an erased or outdated operation's, a result or
  // argument position beyond the list, an unresolved reference, a block
  // that no live operation's region lists).
  std::optional<std::uint64_t> value(const semantic::ValueReference& value) const {
    switch (value.kind()) {
      case semantic::ValueReference::Kind::OperationResult:
        return result(*value.operation_result());
      case semantic::ValueReference::Kind::BlockArgument:
        return argument(*value.block_argument());
      case semantic::ValueReference::Kind::Unresolved:
        break;
    }
    return std::nullopt;
  }
  std::optional<std::uint64_t> value(const semantic::ValueId& value) const;
  std::optional<std::uint64_t> result(const semantic::OperationResult& value) const {
    const std::size_t slot = value.operation.index.index();
    if (value.operation.owner != owner_ || slot >= operations_.size()) {
      return std::nullopt;
    }
    const OperationNames& names = operations_[slot];
    // A dead slot has generation 0, which no handle carries.
    if (names.generation == 0 || names.generation != value.operation.generation ||
        value.result >= names.result_count) {
      return std::nullopt;
    }
    return names.first_result + value.result;
  }
  std::optional<std::uint64_t> argument(const semantic::BlockArgument& value) const {
    const BlockNames* names = block_names(value.block);
    if (names == nullptr || value.argument >= names->argument_count) {
      return std::nullopt;
    }
    return result_count_ + names->first_argument + value.argument;
  }
  // The number N of the block's name `^bbN`; none for a block that no live
  // operation's region lists, or another document's.
  std::optional<std::uint64_t> block(const semantic::BlockId& block) const {
    const BlockNames* names = block_names(block);
    return names == nullptr ? std::nullopt : std::optional<std::uint64_t>(names->number);
  }

  // How many values and blocks have names.
  std::uint64_t value_count() const { return result_count_ + argument_count_; }
  std::uint64_t block_count() const { return block_count_; }

 private:
  struct OperationNames {
    std::uint64_t first_result = 0;
    std::uint32_t result_count = 0;
    // The slot's generation while it is live and named; 0 otherwise.
    std::uint32_t generation = 0;
  };
  struct BlockNames {
    std::uint64_t number = UNNAMED;
    // Counted from the first block argument, which follows the last result.
    std::uint64_t first_argument = 0;
    std::uint32_t argument_count = 0;
  };
  static constexpr std::uint64_t UNNAMED = UINT64_MAX;

  const BlockNames* block_names(const semantic::BlockId& block) const {
    const std::size_t slot = block.index.index();
    if (block.owner != owner_ || slot >= blocks_.size() || blocks_[slot].number == UNNAMED) {
      return nullptr;
    }
    return &blocks_[slot];
  }

  // Names the results of the operation in `slot` and the blocks of its
  // regions with their arguments.
  void number_operation(const semantic::Document& document, std::size_t slot,
                        std::uint32_t generation);

  semantic::U128 owner_;
  std::vector<OperationNames> operations_;
  std::vector<BlockNames> blocks_;
  std::uint64_t result_count_ = 0;
  std::uint64_t argument_count_ = 0;
  std::uint64_t block_count_ = 0;
};

}  // namespace kavrel::printer
