#include "semantic/verify/call_targets.hpp"

#include <span>
#include <string>
#include <vector>

#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic {
namespace {

// The components that symbol lookup reads from a callee text: a symbol
// path when it starts with `@`, else the trimmed text as one name.
std::optional<std::vector<std::string>> components_of(std::string_view text) {
  if (values::trim_start(text).starts_with('@')) {
    return values::parse_symbol_path(text);
  }
  const std::string_view name = values::trim(text);
  if (name.empty()) {
    return std::nullopt;
  }
  return std::vector<std::string>{std::string(name)};
}

}  // namespace

std::optional<OperationId> CallTargets::resolve(const Document& document, const OperationId& call,
                                                const AttributeId& callee) const {
  const auto spelling = document.attribute_spelling_value(callee);
  if (!spelling || resolve_none_) {
    return std::nullopt;
  }
  if (index_ == nullptr) {
    return document.resolve_call_target(call, *spelling);
  }
  // A symbol attribute holds the components that its spelling reads as,
  // so the common callee is looked up without reading the text again.
  std::optional<OperationId> found;
  const AttributeValue* value = document.attribute_value(callee);
  if (const auto* symbol = value == nullptr ? nullptr : value->get_if<AttributeValue::Symbol>()) {
    found = document.lookup_symbol_in_index(call, symbol->segments, *index_);
  } else if (const auto components = components_of(*spelling)) {
    found = document.lookup_symbol_in_index(call, *components, *index_);
  }
  if (!found || document.operation_name(*found) != "func.func") {
    return std::nullopt;
  }
  return found;
}

}  // namespace kavrel::semantic
