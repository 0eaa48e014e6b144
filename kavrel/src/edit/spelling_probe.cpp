// The probe: every new spelled of a command as one attribute of a
// single generic operation, lowered as MLIR text on its own and compared,
// value by value, with what the caller's values print as.

#include <format>
#include <span>
#include <string>

#include "parser/parsed_file.hpp"
#include "edit/document_editor.hpp"
#include "semantic/lowering/lowering_driver.hpp"

namespace kavrel::semantic::edit {

// Parse and lowering failures both come back as plain text, because it is not known here which
// spelling is at fault; probe_check adds the kind and spelling.
std::expected<Document, std::string> lower_spelled_value(std::string_view text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  auto parsed = parser::ParsedFile::parse(bytes);
  if (!parsed) {
    return std::unexpected(parser::to_string(parsed.error()));
  }
  LoweringResult lowered = lowering::lower_with_registry(*parsed, false, RetentionMode::Semantic,
                                                         dialect::DialectRegistry::empty());
  if (!lowered.document) {
    if (!lowered.diagnostics.empty()) {
      return std::unexpected(std::move(lowered.diagnostics.front().message));
    }
    return std::unexpected(std::string("spelling is not valid MLIR"));
  }
  return std::move(*lowered.document);
}

// Checks the whole list with one parse: it builds the probe, requires one root with as many
// attributes as there are values, then compares the canonical text of each value. The first
// failure ends the check.
std::expected<void, EditError> probe_check(const CheckedList& checked) {
  if (checked.empty()) {
    return {};
  }
  const SpelledValue& first = checked.front().spelled;
  // Until the values are told apart a failure cannot be pinned on one of them, so the first is
  // named even when a later spelling caused it.
  const auto fail_first = [&](std::string_view message) {
    return std::unexpected(invalid_spelled_value(first.kind_word(), first.spelling(), message));
  };
  auto probe = lower_spelled_value(probe_text(checked));
  if (!probe) {
    return fail_first(probe.error());
  }
  const auto root = only_root(*probe);
  if (!root) {
    return fail_first(root.error());
  }
  const auto record = probe->check_operation(*root);
  if (!record || !probe->named_entry_pool.list((*record)->attributes)) {
    return fail_first("probe operation is missing its attribute dictionary");
  }
  // A spelling can carry a comma and a second name: `1 : i32, b = 2 : i32` alone gives two entries
  // for one checked value and is refused.
  if ((*record)->attributes.length != checked.size()) {
    return fail_first("spelling does not form exactly one value");
  }
  for (std::size_t number = 0; number < checked.size(); ++number) {
    const SpelledValue& spelled = checked[number].spelled;
    // Looked up by name and not by position, since lowering keeps a dictionary in name order,
    // where __kavrel_spec_10 comes before __kavrel_spec_2.
    const auto id = probe->attribute_id(*root, std::format("__kavrel_spec_{}", number));
    const AttributeValue* lowered = id ? probe->attribute_value(*id) : nullptr;
    if (lowered == nullptr) {
      return std::unexpected(invalid_spelled_value(
          spelled.kind_word(), spelled.spelling(), "lowered value is unavailable"));
    }
    auto spelling = spelled.canonical_lowered_spelling(*probe, *lowered);
    if (!spelling) {
      return std::unexpected(std::move(spelling).error());
    }
    // Both sides are canonical text, so spacing between tokens in the caller's spelling does not
    // matter, while a different value does.
    if (*spelling != checked[number].expected_spelling) {
      return std::unexpected(
          invalid_spelled_value(spelled.kind_word(), spelled.spelling(),
                                std::format("spelling lowers to `{}`, but value prints as `{}`",
                                            *spelling, checked[number].expected_spelling)));
    }
  }
  return {};
}

}  // namespace kavrel::semantic::edit
