// Lowers random spellings as types, attributes and locations, with and
// without a document, and prints what lowered: no input may crash, and a
// spelling that lowers without a diagnostic prints canonically, the printed
// text lowers to an equal value without a diagnostic, and that value prints
// to the same bytes.
//
// Spellings reach lowering as UTF-8 (the driver escapes the bytes of a
// range that are not UTF-8), and only UTF-8 prints; other input is lowered
// for robustness alone.
//
// Input: lines; a line `!name = text` or `#name = text` defines an alias,
// the first other line is the spelling. Its first byte chooses the family
// (`t` type, `a` attribute, `l` location) and is not part of the spelling.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "printer/canonical_spelling.hpp"
#include "printer/text_sink.hpp"
#include "printer/values/value_printer.hpp"
#include "semantic/document.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/locations/location_lowering.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "semantic/values/value_depth.hpp"
#include "semantic/values/white_space.hpp"
#include "support/utf8.hpp"

namespace {

using namespace kavrel::semantic;

// Whether the whole input is UTF-8.
bool utf8 = true;
namespace lowering = kavrel::semantic::values;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

struct Input {
  lowering::AliasTable type_aliases;
  lowering::AliasTable attribute_aliases;
  char family = 'a';
  std::string_view spelling;
};

Input read_input(std::string_view data) {
  Input input;
  bool found = false;
  while (!data.empty()) {
    const std::size_t end = std::min(data.find('\n'), data.size());
    const std::string_view line = data.substr(0, end);
    data.remove_prefix(std::min(end + 1, data.size()));
    const std::size_t equals = line.find('=');
    if ((line.starts_with('!') || line.starts_with('#')) && equals != std::string_view::npos) {
      const std::string_view name = lowering::trim(line.substr(0, equals));
      (name.starts_with('!') ? input.type_aliases : input.attribute_aliases)
          .define(name, {std::string(lowering::trim(line.substr(equals + 1))), {0, 0}});
    } else if (!found && !line.empty()) {
      input.family = line.front();
      input.spelling = line.substr(1);
      found = true;
    }
  }
  return input;
}

Document new_document() {
  return Document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                  RetentionMode::Semantic);
}

std::optional<std::string> canonical(const Document& document, const TypeValue& value) {
  auto text = kavrel::printer::canonical_type_spelling(document, value);
  return text ? std::optional(*text) : std::nullopt;
}
std::optional<std::string> canonical(const Document& document, const AttributeValue& value) {
  auto text = kavrel::printer::canonical_attribute_spelling(document, value);
  return text ? std::optional(*text) : std::nullopt;
}
std::optional<std::string> canonical(const Document& document, const LocationValue& value) {
  std::string text = "loc(";
  bool printed = false;
  {
    kavrel::printer::StringSink sink(text);
    kavrel::printer::ValuePrinter printer(document, sink);
    printed = printer.location(value).has_value();
  }
  return printed ? std::optional(text + ")") : std::nullopt;
}

// Whether an alias expansion was refused for want of budget. The caches
// spare the expansions of the spellings they answer, so a lowering with
// them spends its budget otherwise than one without, and the two agree
// only while neither runs out.
bool ran_out_of_expansion(const Document& document) {
  for (const SemanticDiagnostic& diagnostic : document.diagnostics) {
    if (diagnostic.message.starts_with("alias expansion size exceeds")) {
      return true;
    }
  }
  return false;
}

// The fixed point for one family: `lower` reads a text into the document.
template <typename Lower>
void round_trip(Document& document, std::string_view spelling, Lower&& lower) {
  const std::size_t before = document.diagnostics.size();
  const auto first = lower(spelling);
  check(values::nesting_depth(first) <= values::MAX_VALUE_DEPTH);
  if (document.diagnostics.size() != before || !utf8) {
    return;
  }
  const auto printed = canonical(document, first);
  check(printed.has_value());
  const auto second = lower(*printed);
  check(document.diagnostics.size() == before);
  check(second == first);
  check(canonical(document, second) == printed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  utf8 = !kavrel::support::first_invalid_utf8(text).has_value();
  const Input input = read_input(text);
  Document document = new_document();
  const auto state = [&] { return lowering::AliasExpansionState(document.alias_expansion_limit); };
  switch (input.family) {
    case 't': {
      round_trip(document, input.spelling, [&](std::string_view text) {
        auto expansion = state();
        return lowering::types::lower_type_value_with_stack(
            text, {0, 1}, input.type_aliases, input.attribute_aliases, expansion, document);
      });
      auto expansion = state();
      (void)lowering::types::resolve_type(input.spelling, input.type_aliases,
                                          input.attribute_aliases, expansion);
      break;
    }
    case 'l': {
      round_trip(document, input.spelling, [&](std::string_view text) {
        auto expansion = state();
        return lowering::locations::lower_location_value(
            text, {0, 1}, input.type_aliases, input.attribute_aliases, expansion, document);
      });
      (void)lowering::locations::parse_location(input.spelling);
      break;
    }
    default: {
      round_trip(document, input.spelling, [&](std::string_view text) {
        auto expansion = state();
        return lowering::attributes::lower_attribute_value_with_depth(
            text, {0, 1}, input.type_aliases, input.attribute_aliases, expansion, document, 0);
      });
      auto expansion = state();
      (void)lowering::attributes::resolve_attribute(input.spelling, input.type_aliases,
                                                    input.attribute_aliases, expansion);
      break;
    }
  }
  // Interning with the caches gives what interning without them gives,
  // while the alias expansion budget lasts.
  Document cached = new_document();
  Document full = cached;
  lowering::LoweringCaches caches;
  for (int round = 0; round < 2; ++round) {
    if (input.family == 't') {
      const TypeId with = lowering::types::intern_type(input.spelling, {0, 1}, input.type_aliases,
                                                       input.attribute_aliases, 2, cached, &caches);
      const TypeId without = lowering::types::intern_type(
          input.spelling, {0, 1}, input.type_aliases, input.attribute_aliases, 2, full);
      check(with.index == without.index || ran_out_of_expansion(cached) ||
            ran_out_of_expansion(full));
    } else if (input.family != 'l') {
      const AttributeId with = lowering::attributes::intern_attribute(
          input.spelling, {0, 1}, input.type_aliases, input.attribute_aliases, 3, cached, &caches);
      const AttributeId without = lowering::attributes::intern_attribute(
          input.spelling, {0, 1}, input.type_aliases, input.attribute_aliases, 3, full);
      check(with.index == without.index || ran_out_of_expansion(cached) ||
            ran_out_of_expansion(full));
    }
  }
  if (ran_out_of_expansion(cached) || ran_out_of_expansion(full)) {
    return 0;
  }
  check(cached.diagnostics == full.diagnostics);
  check(cached.type_table.values() == full.type_table.values());
  check(cached.attribute_table.values() == full.attribute_table.values());
  return 0;
}
