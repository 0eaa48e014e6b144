#include "semantic/verify/inherent_value_rules.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "dialect/inherent_attributes.hpp"
#include "semantic/values/string_literal.hpp"

namespace kavrel::semantic::verification {
namespace {

constexpr std::string_view VISIBILITY_WORD =
    "visibility expected to be one of [\"public\", \"private\", \"nested\"]";
constexpr std::string_view VISIBILITY_KIND =
    "attribute 'sym_visibility' failed to satisfy constraint: string attribute";
// The custom form's clause and the property list refuse another value with
// the first text, the attribute dictionary with the second.
constexpr std::string_view POISON_PROPERTY = "invalid kind of attribute specified";
constexpr std::string_view POISON_ATTRIBUTE =
    "attribute 'value' failed to satisfy constraint: PoisonAttrInterface instance";

// The spellings of the one poison attribute MLIR's dialects give: the
// `ub` dialect's, in its short and its long form.
constexpr std::array<std::string_view, 3> POISON_SPELLINGS = {"#ub.poison", "#ub.poison<>",
                                                              "#ub<poison>"};

struct Stated {
  const AttributeValue* value = nullptr;
  bool property = false;
  // Whether the operation writes a property dictionary, empty or not.
  bool properties_written = false;

  // Whether MLIR holds the value as the operation's own: a property, or
  // an attribute of an operation without a property dictionary. Beside
  // one, an attribute of the name becomes a property only when it is of
  // the property's kind; MLIR keeps any other as an attribute of no
  // meaning to the operation.
  bool inherent_whatever_its_kind() const { return property || !properties_written; }
};

// The value the operation states for `name`: its property, else its
// attribute; a null value when neither list names it.
Stated stated_value(const Document& document, const OperationId& id, const Operation& operation,
                    std::string_view name) {
  const bool written = operation.properties.length > 0 || operation.empty_properties_written;
  const auto named = [&](const NamedEntry& entry) { return document.string(entry.name) == name; };
  if (const auto properties = document.operation_properties(id)) {
    if (const auto found = std::ranges::find_if(*properties, named); found != properties->end()) {
      return {document.attribute_value(found->attribute), true, written};
    }
  }
  if (const auto attributes = document.operation_attributes(id)) {
    if (const auto found = std::ranges::find_if(*attributes, named); found != attributes->end()) {
      return {document.attribute_value(found->attribute), false, written};
    }
  }
  return {};
}

bool is_visibility_word(std::string_view literal) {
  const auto decoded = decode_mlir_bytes(literal);
  return decoded && (*decoded == "public" || *decoded == "private" || *decoded == "nested");
}

// A symbol's visibility is a string; its word is checked only where the
// operation is a symbol, which a module without a name is not.
Finding check_visibility(const Document& document, const OperationId& id,
                         const Operation& operation) {
  const Stated visibility = stated_value(document, id, operation, "sym_visibility");
  if (visibility.value == nullptr) {
    return std::nullopt;
  }
  const auto* text = visibility.value->get_if<AttributeValue::String>();
  if (text == nullptr) {
    return visibility.inherent_whatever_its_kind() ? Finding(operation_failed(id, VISIBILITY_KIND))
                                                   : std::nullopt;
  }
  if (!is_visibility_word(text->text) && document.inherent_attribute_id(id, "sym_name")) {
    return operation_failed(id, VISIBILITY_WORD);
  }
  return std::nullopt;
}

// Blanks inside a dialect attribute's brackets do not change it.
bool is_poison_spelling(std::string_view spelling) {
  std::string compact;
  std::ranges::copy_if(spelling, std::back_inserter(compact), [](char c) {
    return c != ' ' && c != '\t' && c != '\n' && c != '\r';
  });
  return std::ranges::find(POISON_SPELLINGS, compact) != POISON_SPELLINGS.end();
}

Finding check_poison(const Document& document, const OperationId& id,
                     const Operation& operation) {
  const Stated value = stated_value(document, id, operation, "value");
  if (value.value == nullptr) {
    return std::nullopt;
  }
  const auto* opaque = value.value->get_if<AttributeValue::Opaque>();
  if ((opaque != nullptr && is_poison_spelling(opaque->text.view())) ||
      !value.inherent_whatever_its_kind()) {
    return std::nullopt;
  }
  return operation_failed(id, value.property ? POISON_PROPERTY : POISON_ATTRIBUTE);
}

}  // namespace

Finding check_inherent_values(OperationFacts& facts, const OperationId& id,
                              const Operation& operation) {
  if (!facts.has_name(operation)) {
    return std::nullopt;
  }
  const Document& document = facts.document();
  if (facts.symbols(operation).defines_symbol) {
    if (auto finding = check_visibility(document, id, operation)) {
      return finding;
    }
  }
  const auto name = document.string(operation.name);
  if (name == "ub.poison" && dialect::registers_operation(facts.registry(), *name)) {
    return check_poison(document, id, operation);
  }
  return std::nullopt;
}

}  // namespace kavrel::semantic::verification
