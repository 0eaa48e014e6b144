#pragma once
// One grammar of an alternatives entry: a shape or a compiled format.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dialect/format/operation_format.hpp"
#include "dialect/operation_shape.hpp"

namespace kavrel::dialect {

// A registered grammar: Shape(OperationShape) or Format(OperationFormat).
using OperationGrammar = std::variant<OperationShape, format::OperationFormat>;

// Function-like for func_like; direct-call for call_like or a format with a
// $callee capture; plain otherwise.
CallClass grammar_call_class(const OperationGrammar& grammar);

// One grammar as a configuration gives it, before compilation: exactly one
// of the two should be present, which the alternatives extension checks.
struct OperationGrammarConfig {
  std::optional<OperationShape> shape;
  std::optional<std::string> format;

  friend bool operator==(const OperationGrammarConfig&, const OperationGrammarConfig&) = default;
};

// What a registry lookup reports of one grammar: the shape, or the source
// text of the format (a view into the registry).
using OperationAlternative = std::variant<OperationShape, std::string_view>;

}  // namespace kavrel::dialect
