#pragma once
// The small texts of value printing: numbers, names that may need quotes,
// and string literals in their one canonical quoting.

#include <cstdint>
#include <string_view>
#include <utility>

#include "printer/print_error.hpp"
#include "printer/text_sink.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

// A letter or `_`, then letters, digits, `_`, `$` and `.`: a name MLIR
// reads without quotes.
bool is_bare_identifier(std::string_view text);

// Whether `literal` is exactly the canonical quoting of the bytes it
// decodes to (`"a\0A"` is not: it decodes to a line feed, quoted `\n`;
// `"caf\E9"` is). False for a literal that does not decode.
bool is_canonical_string_literal(std::string_view literal);

// Each item through `print_one` (which returns a status), with `separator`
// between items; stops at the first failure.
template <typename Items, typename PrintOne>
[[nodiscard]] PrintStatus print_separated(TextSink& sink, const Items& items,
                                          std::string_view separator, PrintOne&& print_one) {
  bool first = true;
  for (const auto& item : items) {
    if (!((first || sink.write(separator)) && print_one(item))) {
      return print_status(false);
    }
    first = false;
  }
  return {};
}

// `name` bare when it is a bare identifier, else as a string literal.
[[nodiscard]] PrintStatus write_name(TextSink& sink, std::string_view name);

// The entries of an operation's attribute or property list between `open`
// and `close`, each written by `print_name_equals(StringIndex)` (the name
// and " = ") and `print_attribute(AttributeId)`; nothing at all for no
// entries.
template <typename PrintNameEquals, typename PrintAttribute>
[[nodiscard]] PrintStatus print_entries(TextSink& sink,
                                        std::span<const semantic::NamedEntry> entries,
                                        std::string_view open, std::string_view close,
                                        PrintNameEquals&& print_name_equals,
                                        PrintAttribute&& print_attribute) {
  if (entries.empty()) {
    return {};
  }
  const auto print_entry = [&](const semantic::NamedEntry& entry) {
    return print_status(print_name_equals(entry.name) && print_attribute(entry.attribute));
  };
  return print_status(sink.write(open) && print_separated(sink, entries, ", ", print_entry) &&
                      sink.write(close));
}

// The same, each entry `name = value`, the name bare or quoted
// (write_name).
template <typename PrintAttribute>
[[nodiscard]] PrintStatus print_dictionary(TextSink& sink, const semantic::Document& document,
                                           std::span<const semantic::NamedEntry> entries,
                                           std::string_view open, std::string_view close,
                                           PrintAttribute&& print_attribute) {
  const auto print_name_equals = [&](semantic::StringIndex index) {
    const auto name = document.string(index);
    return print_status(name && write_name(sink, *name) && sink.write(" = "));
  };
  return print_entries(sink, entries, open, close, print_name_equals,
                       std::forward<PrintAttribute>(print_attribute));
}

[[nodiscard]] PrintStatus write_signed(TextSink& sink, std::int64_t value);
// `text`, any bytes, as a string literal in the canonical quoting.
[[nodiscard]] PrintStatus write_quoted(TextSink& sink, std::string_view text);
// A stored string literal decoded and quoted again; a literal that does
// not decode is written unchanged.
[[nodiscard]] PrintStatus write_string_literal(TextSink& sink, std::string_view literal);

}  // namespace kavrel::printer
