/*
 * Turns the types and attributes handed to a command into text, so that a caller's spelling can be
 * checked against the value it came with. is_owned_by finds a value already stored under the same
 * spelling. For a value that is not, canonical_spelling gives the expected text, probe_text puts
 * the spellings into one operation, and canonical_lowered_spelling prints what that operation
 * lowered to. A print failure on either side becomes an InvalidSpecification error that names the
 * spelling.
 */
#include "edit/spelled_value.hpp"

#include <format>

#include "printer/canonical_spelling.hpp"
#include "semantic/values/value_depth.hpp"

namespace kavrel::semantic::edit {

// The view points into the spec, so it is valid only while the spec lives.
std::string_view SpelledValue::spelling() const {
  return std::visit([](const auto* spec) -> std::string_view { return spec->spelling; }, spec_);
}

namespace {

// Tables hold each value once, so the entry of an equal value is found by
// its hash; it is owned only under byte-for-byte the same spelling.
template <typename Value>
bool table_holds(const Interner<Value>& table, const std::vector<std::string>& spellings,
                 const Value& value, std::string_view spelling) {
  // A value nested too deeply gets no hash and counts as not held.
  const auto hash = values::hash_within_depth(value);
  if (!hash) {
    return false;
  }
  const auto found =
      table.find(*hash, value, [](const Value& entry, const Value& key) { return entry == key; });
  // An index past the end of the spellings counts as not held, as does an equal value stored under
  // other text.
  return found && *found < spellings.size() && spellings[*found] == spelling;
}

std::expected<std::string, EditError> printed(std::expected<std::string, printer::PrintError> text,
                                              const SpelledValue& spelled) {
  if (!text) {
    return std::unexpected(invalid_spelled_value(
        spelled.kind_word(), spelled.spelling(), printer::to_string(text.error())));
  }
  return std::move(*text);
}

}  // namespace

bool SpelledValue::is_owned_by(const Document& document) const {
  if (const auto* const* type = std::get_if<const TypeSpec*>(&spec_)) {
    return table_holds(document.type_table, document.type_spellings, (*type)->value,
                       (*type)->spelling);
  }
  const AttributeSpec& attribute = *std::get<const AttributeSpec*>(spec_);
  return table_holds(document.attribute_table, document.attribute_spellings, attribute.value,
                     attribute.spelling);
}

std::expected<std::string, EditError> SpelledValue::canonical_spelling(
    const Document& document) const {
  if (const auto* const* type = std::get_if<const TypeSpec*>(&spec_)) {
    return printed(printer::canonical_type_spelling(document, (*type)->value), *this);
  }
  return printed(
      printer::canonical_attribute_spelling(document, std::get<const AttributeSpec*>(spec_)->value),
      *this);
}

// probe_text wraps a type as type<...>, so a type is unwrapped here before printing, while an
// attribute prints directly. The two methods must keep the same split.
std::expected<std::string, EditError> SpelledValue::canonical_lowered_spelling(
    const Document& probe, const AttributeValue& lowered) const {
  if (!is_type()) {
    return printed(printer::canonical_attribute_spelling(probe, lowered), *this);
  }
  const auto* wrapped = lowered.get_if<AttributeValue::Type>();
  if (wrapped == nullptr) {
    return std::unexpected(
        invalid_spelled_value(kind_word(), spelling(), "spelling does not lower to a type"));
  }
  return printed(printer::canonical_type_spelling(probe, wrapped->value), *this);
}

EditError invalid_spelled_value(std::string_view kind, std::string_view spelling,
                                std::string_view message) {
  return EditError{EditError::InvalidSpecification{std::string(kind), std::string(spelling),
                                                   std::string(message)}};
}

// Each number is the position in `checked`, by which probe_check finds the value again. Type i32
// followed by attribute 1 : i32 gives {__kavrel_spec_0 = type<i32>, __kavrel_spec_1 = 1 : i32}.
std::string probe_text(const CheckedList& checked) {
  std::string text = "\"kavrel.spec\"() {";
  for (std::size_t number = 0; number < checked.size(); ++number) {
    const SpelledValue& spelled = checked[number].spelled;
    if (number > 0) {
      text += ", ";
    }
    text += std::format("__kavrel_spec_{} = ", number);
    if (spelled.is_type()) {
      text += "type<";
      text += spelled.spelling();
      text += ">";
    } else {
      text += spelled.spelling();
    }
  }
  text += "} : () -> ()";
  return text;
}

// A spelling that closes the operation and starts another leaves two roots, which is refused here,
// as is an empty or unresolved list.
std::expected<OperationId, std::string> only_root(const Document& probe) {
  const auto roots = probe.operation_id_pool.list(probe.root_operation_range);
  if (!roots || roots->size() != 1) {
    return std::unexpected(std::string("spelling does not form exactly one value"));
  }
  return roots->front();
}

}  // namespace kavrel::semantic::edit
