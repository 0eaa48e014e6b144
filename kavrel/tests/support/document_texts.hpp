#pragma once
// The texts a document keeps as text (spellings, stored string literals,
// opaque and elements texts, location texts, diagnostic messages), for the
// check that every one of them is UTF-8 whatever bytes were lowered. Names
// (operation, attribute and dictionary entry names) and decoded strings
// and symbol components are bytes, as MLIR's are, and are not checked; nor
// are the bodies of dialect attributes and types, which are kept as
// written.

#include <optional>
#include <string>
#include <string_view>

#include "semantic/document.hpp"
#include "support/utf8.hpp"
#include "support/without_comments.hpp"

namespace kavrel::testing {

namespace detail {

// `text` without the insides of its dialect bodies (string literals outside
// them are kept whole).
inline std::string without_dialect_bodies(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      kept.push_back(c);
      if (c == '\\' && at + 1 < text.size()) {
        kept.push_back(text[++at]);
      } else if (c == '"' || c == '\n') {
        in_string = false;
      }
      continue;
    }
    if (const std::size_t name = dialect_name_length(text, at);
        name > 0 && at + name < text.size() && text[at + name] == '<') {
      kept.append(text.substr(at, name + 1));
      at = dialect_body_end(text, at + name + 1) - 1;
      continue;
    }
    in_string = c == '"';
    kept.push_back(c);
  }
  return kept;
}

inline bool is_utf8(std::string_view text) { return !support::first_invalid_utf8(text); }

// Whether `text` is UTF-8 outside its dialect bodies.
inline bool is_utf8_outside_bodies(std::string_view text) {
  return is_utf8(text) || is_utf8(without_dialect_bodies(text));
}

// The first text of an attribute value (its string literals, opaque and
// element texts) that is not UTF-8; values nest, so nested ones are walked
// with an explicit stack.
inline std::optional<std::string> non_utf8_in(const semantic::AttributeValue& root) {
  using semantic::AttributeValue;
  std::vector<const AttributeValue*> pending{&root};
  while (!pending.empty()) {
    const AttributeValue& value = *pending.back();
    pending.pop_back();
    std::vector<std::string_view> texts;
    if (const auto* string = value.get_if<AttributeValue::String>()) {
      texts.push_back(string->text);
    } else if (const auto* opaque = value.get_if<AttributeValue::Opaque>()) {
      texts.push_back(opaque->text.view());
    } else if (const auto* elements = value.get_if<AttributeValue::ElementsLiteral>()) {
      texts.push_back(elements->payload.view());
    } else if (const auto* wide = value.get_if<AttributeValue::WideNumber>()) {
      texts.push_back(wide->text.view());
    } else if (const auto* array = value.get_if<AttributeValue::Array>()) {
      for (const AttributeValue& element : array->elements) {
        pending.push_back(&element);
      }
    } else if (const auto* dictionary = value.get_if<AttributeValue::Dictionary>()) {
      for (const auto& entry : dictionary->entries) {
        pending.push_back(&entry.value);
      }
    }
    for (const std::string_view text : texts) {
      if (!is_utf8_outside_bodies(text)) {
        return std::string(text);
      }
    }
  }
  return std::nullopt;
}

}  // namespace detail

// The first text of the document that is not UTF-8, with what it is.
inline std::optional<std::string> first_non_utf8_text(const semantic::Document& document) {
  const auto check = [](std::string_view what,
                        std::string_view text) -> std::optional<std::string> {
    if (detail::is_utf8_outside_bodies(text)) {
      return std::nullopt;
    }
    return std::string(what) + ": " + std::string(text);
  };
  for (const std::string& text : document.type_spellings) {
    if (auto found = check("type spelling", text)) {
      return found;
    }
  }
  for (const std::string& text : document.attribute_spellings) {
    if (auto found = check("attribute spelling", text)) {
      return found;
    }
  }
  for (const std::string& text : document.location_spellings) {
    if (auto found = check("location spelling", text)) {
      return found;
    }
  }
  for (const auto& diagnostic : document.diagnostics) {
    // Messages quote what they are about, dialect bodies too, as UTF-8.
    if (!detail::is_utf8(diagnostic.message)) {
      return "diagnostic: " + diagnostic.message;
    }
  }
  for (const auto& definition : document.alias_definitions) {
    if (auto found = check("alias definition", definition.view())) {
      return found;
    }
  }
  for (const auto& section : document.file_metadata) {
    if (auto found = check("file metadata", section.view())) {
      return found;
    }
  }
  for (const auto& value : document.attribute_table.values()) {
    if (auto found = detail::non_utf8_in(value)) {
      return "attribute value: " + *found;
    }
  }
  return std::nullopt;
}

}  // namespace kavrel::testing
