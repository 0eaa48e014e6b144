#pragma once
// The ten generic custom forms in which a registered operation can be
// written. The stored value is fixed: configurations and the Python module
// use the numbering and the names.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavrel::dialect {

enum class OperationShape : std::uint8_t {
  FuncLike,
  CallLike,
  BinaryOperands,
  OptionalTypedOperands,
  AttrFirstOptionalTypedOperands,
  UnaryOperand,
  VariadicOperands,
  LiteralAttribute,
  OperandClauses,
  RegionClauses,
};

inline constexpr std::size_t OPERATION_SHAPE_COUNT = 10;

// The snake_case name used in configurations ("func_like").
constexpr std::string_view operation_shape_name(OperationShape shape) {
  switch (shape) {
    case OperationShape::FuncLike: return "func_like";
    case OperationShape::CallLike: return "call_like";
    case OperationShape::BinaryOperands: return "binary_operands";
    case OperationShape::OptionalTypedOperands: return "optional_typed_operands";
    case OperationShape::AttrFirstOptionalTypedOperands:
      return "attr_first_optional_typed_operands";
    case OperationShape::UnaryOperand: return "unary_operand";
    case OperationShape::VariadicOperands: return "variadic_operands";
    case OperationShape::LiteralAttribute: return "literal_attribute";
    case OperationShape::OperandClauses: return "operand_clauses";
    case OperationShape::RegionClauses: return "region_clauses";
  }
  return "";
}

// The debug name shown inside a shape-mismatch diagnostic ("FuncLike").
constexpr std::string_view operation_shape_debug_name(OperationShape shape) {
  switch (shape) {
    case OperationShape::FuncLike: return "FuncLike";
    case OperationShape::CallLike: return "CallLike";
    case OperationShape::BinaryOperands: return "BinaryOperands";
    case OperationShape::OptionalTypedOperands: return "OptionalTypedOperands";
    case OperationShape::AttrFirstOptionalTypedOperands: return "AttrFirstOptionalTypedOperands";
    case OperationShape::UnaryOperand: return "UnaryOperand";
    case OperationShape::VariadicOperands: return "VariadicOperands";
    case OperationShape::LiteralAttribute: return "LiteralAttribute";
    case OperationShape::OperandClauses: return "OperandClauses";
    case OperationShape::RegionClauses: return "RegionClauses";
  }
  return "";
}

// The shape whose snake_case name is exactly `name` (case-sensitive, whole
// string), or none.
constexpr std::optional<OperationShape> operation_shape_from_name(std::string_view name) {
  for (std::size_t i = 0; i < OPERATION_SHAPE_COUNT; ++i) {
    auto shape = static_cast<OperationShape>(i);
    if (operation_shape_name(shape) == name) {
      return shape;
    }
  }
  return std::nullopt;
}

// How a grammar relates to symbols: it defines one (function-like), names a
// callee in the attribute "callee" (direct-call), or neither (plain).
enum class CallClass : std::uint8_t { FunctionLike, DirectCall, Plain };

constexpr CallClass operation_shape_call_class(OperationShape shape) {
  switch (shape) {
    case OperationShape::FuncLike: return CallClass::FunctionLike;
    case OperationShape::CallLike: return CallClass::DirectCall;
    default: return CallClass::Plain;
  }
}

}  // namespace kavrel::dialect
