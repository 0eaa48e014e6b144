/*
 * Builds a string attribute from plain text, quoting it once for both value and spelling.
 */
#include "semantic/edit_inputs.hpp"

#include "semantic/values/string_literal.hpp"

namespace kavrel::semantic {

AttributeSpec AttributeSpec::string(std::string_view name, std::string_view text) {
  std::string spelling = values::quote_mlir_string(text);
  // Takes a copy, because the return statement moves the spelling away.
  AttributeValue value = AttributeValue::String{spelling};
  return AttributeSpec{std::move(value), std::string(name), std::move(spelling)};
}

}  // namespace kavrel::semantic
