#pragma once
// The custom entries a registry stores, and the entries its extension
// operations take.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/format/operation_format.hpp"
#include "dialect/operation_grammar.hpp"
#include "dialect/operation_shape.hpp"

namespace kavrel::dialect {

// Stored entries: owned copies, kept in insertion order.

struct RegisteredShape {
  std::string name;
  OperationShape shape;
};

struct RegisteredFormat {
  std::string name;
  format::OperationFormat format;
};

struct RegisteredAlternatives {
  std::string name;
  // At least two grammars, all of one call class, in the order to try them.
  std::vector<OperationGrammar> grammars;
};

struct CallTargetAttribute {
  std::string operation;
  std::string attribute;

  friend bool operator==(const CallTargetAttribute&, const CallTargetAttribute&) = default;
};

// Extension inputs: views that the caller keeps alive for the call.

struct ShapeEntry {
  std::string_view name;
  OperationShape shape;
};

struct FormatEntry {
  std::string_view name;
  // The format text, compiled by the extension.
  std::string_view format;
};

struct AlternativesEntry {
  std::string_view name;
  std::span<const OperationGrammarConfig> grammars;
};

}  // namespace kavrel::dialect
