#pragma once
// Value handles and the stored form of operands, and the debug text with
// which error messages print handles.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "semantic/document_reference.hpp"

namespace kavrel::semantic {

// Result `result` of an operation.
struct OperationResult {
  OperationId operation;
  std::uint32_t result = 0;
  friend constexpr bool operator==(const OperationResult&, const OperationResult&) = default;
};

// Argument `argument` of a block.
struct BlockArgument {
  BlockId block;
  std::uint32_t argument = 0;
  friend constexpr bool operator==(const BlockArgument&, const BlockArgument&) = default;
};

// A value: tag 0 an operation result, tag 1 a block argument.
using ValueId = std::variant<OperationResult, BlockArgument>;

// An operand or successor argument as a document stores it: one of the two
// value forms (with their tags), or tag 2, a reference that best-effort
// lowering could not resolve, carrying the diagnostic that says why.
class ValueReference {
 public:
  enum class Kind : std::uint8_t { OperationResult, BlockArgument, Unresolved };

  constexpr ValueReference() = default;
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr ValueReference(const OperationResult& value)
      : owner_(value.operation.owner),
        index_(value.operation.index.value()),
        generation_(value.operation.generation),
        position_(value.result),
        kind_(Kind::OperationResult) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr ValueReference(const BlockArgument& value)
      : owner_(value.block.owner),
        index_(value.block.index.value()),
        position_(value.argument),
        kind_(Kind::BlockArgument) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  ValueReference(const ValueId& value)
      : ValueReference(std::visit([](const auto& v) { return ValueReference(v); }, value)) {}
  static constexpr ValueReference unresolved(const DiagnosticId& diagnostic) {
    ValueReference reference;
    reference.owner_ = diagnostic.owner;
    reference.index_ = diagnostic.index.value();
    reference.kind_ = Kind::Unresolved;
    return reference;
  }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_unresolved() const { return kind_ == Kind::Unresolved; }

  // The value referred to; none for an unresolved reference.
  std::optional<ValueId> value_id() const {
    switch (kind_) {
      case Kind::OperationResult:
        return ValueId(*operation_result());
      case Kind::BlockArgument:
        return ValueId(*block_argument());
      case Kind::Unresolved:
        break;
    }
    return std::nullopt;
  }
  constexpr std::optional<OperationResult> operation_result() const {
    if (kind_ != Kind::OperationResult) {
      return std::nullopt;
    }
    return OperationResult{{owner_, OperationIndex(index_), generation_}, position_};
  }
  constexpr std::optional<BlockArgument> block_argument() const {
    if (kind_ != Kind::BlockArgument) {
      return std::nullopt;
    }
    return BlockArgument{{owner_, BlockIndex(index_)}, position_};
  }
  // The diagnostic of an unresolved reference.
  constexpr std::optional<DiagnosticId> unresolved_diagnostic() const {
    if (kind_ != Kind::Unresolved) {
      return std::nullopt;
    }
    return DiagnosticId{owner_, DiagnosticIndex(index_)};
  }

  friend constexpr bool operator==(const ValueReference&, const ValueReference&) = default;

 private:
  // The fields of whichever form the reference has; unused ones stay 0.
  support::U128 owner_;
  std::uint32_t index_ = 0;
  std::uint32_t generation_ = 0;
  std::uint32_t position_ = 0;
  Kind kind_ = Kind::Unresolved;
};
static_assert(sizeof(ValueReference) == 32, "one operand is 32 bytes");

// `OperationId { index: 4, generation: 7, owner: 1 }`.
std::string debug_string(const OperationId& id);
// `BlockId { index: 2, generation: 1 }`: the second field, labelled
// `generation`, holds the block's owner.
std::string debug_string(const BlockId& id);
// `OperationResult { operation: OperationId { ... }, result: 0 }` or
// `BlockArgument { block: BlockId { ... }, argument: 0 }`.
std::string debug_string(const ValueId& id);

}  // namespace kavrel::semantic

template <>
struct std::hash<kavrel::semantic::OperationResult> {
  std::size_t operator()(const kavrel::semantic::OperationResult& value) const noexcept {
    return std::hash<kavrel::semantic::OperationId>{}(value.operation) * 31 + value.result;
  }
};

template <>
struct std::hash<kavrel::semantic::BlockArgument> {
  std::size_t operator()(const kavrel::semantic::BlockArgument& value) const noexcept {
    return std::hash<kavrel::semantic::BlockId>{}(value.block) * 31 + value.argument;
  }
};
