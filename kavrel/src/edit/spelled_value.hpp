#pragma once
// Types and attributes that a command introduces arrive as spelled_values:
// a value with the text the caller spelled it with. Before the command
// changes anything, every spelled the document does not already hold
// under that spelling must round-trip: its spelling, lowered on its own in
// a one-operation probe, prints exactly as the given value prints.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "semantic/document.hpp"
#include "edit/store_limit.hpp"
#include "semantic/edit_error.hpp"
#include "semantic/edit_inputs.hpp"

namespace kavrel::semantic::edit {

// A reference to one input value: a type or an attribute spelled.
// It must not outlive the value description it points to.
class SpelledValue {
 public:
  SpelledValue(const TypeSpec& spec) : spec_(&spec) {}
  SpelledValue(const AttributeSpec& spec) : spec_(&spec) {}

  bool is_type() const { return std::holds_alternative<const TypeSpec*>(spec_); }
  // "type" or "attribute".
  std::string_view kind_word() const { return is_type() ? "type" : "attribute"; }
  std::string_view spelling() const;

  // Whether `document` holds an entry of an equal value stored under
  // exactly this spelling.
  bool is_owned_by(const Document& document) const;
  // The canonical text of the value, printed against `document`.
  std::expected<std::string, EditError> canonical_spelling(const Document& document) const;
  // The canonical text of what the probe lowered for this spelled:
  // for a type, the type inside the lowered type attribute.
  std::expected<std::string, EditError> canonical_lowered_spelling(
      const Document& probe, const AttributeValue& lowered) const;

 private:
  std::variant<const TypeSpec*, const AttributeSpec*> spec_;
};

// A spelled new to the document, with the canonical text of its
// value, which the probe must reproduce.
struct CheckedSpecification {
  SpelledValue spelled;
  std::string expected_spelling;
};
using CheckedList = std::vector<CheckedSpecification>;

// EditError::InvalidSpecification {kind word, spelling, message}.
EditError invalid_spelled_value(std::string_view kind, std::string_view spelling,
                                std::string_view message);

// `"kavrel.spec"() {__kavrel_spec_0 = <spelling>, __kavrel_spec_1 =
// type<spelling>} : () -> ()`, the spellings inserted as given.
std::string probe_text(const CheckedList& checked);

// The probe lowered strictly, with semantic retention and the empty
// registry; the first finding's message (or a fixed one) when it yields no
// document.
std::expected<Document, std::string> lower_spelled_value(std::string_view text);

// The probe's single root operation; "spelling does not form exactly one
// value" otherwise.
std::expected<OperationId, std::string> only_root(const Document& probe);

}  // namespace kavrel::semantic::edit
