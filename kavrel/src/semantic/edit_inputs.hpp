#pragma once
// What an edit is given: types and attributes as values together with the
// text they were spelled with, and a whole operation to insert. Built by
// the Python layer (or a query stage), consumed by the editor.

#include <string>
#include <string_view>
#include <vector>

#include "semantic/handles.hpp"
#include "semantic/values/attributes.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::semantic {

struct TypeSpec {
  TypeValue value;
  std::string spelling;

  friend bool operator==(const TypeSpec&, const TypeSpec&) = default;
};

struct AttributeSpec {
  AttributeValue value;
  // The attribute or property name the value is stored under.
  std::string name;
  std::string spelling;

  // A string attribute holding `text`: its spelling is the quoted text, and
  // its value a string whose text is that same spelling.
  static AttributeSpec string(std::string_view name, std::string_view text);

  friend bool operator==(const AttributeSpec&, const AttributeSpec&) = default;
};

// An operation to insert; copying it copies every field deeply (the operand
// handles as they are).
struct OperationSpec {
  std::string name;
  std::vector<ValueId> operands;
  std::vector<TypeSpec> result_types;
  TypeSpec function_type;
  std::vector<AttributeSpec> attributes;
  std::vector<AttributeSpec> properties;

  friend bool operator==(const OperationSpec&, const OperationSpec&) = default;
};

}  // namespace kavrel::semantic
