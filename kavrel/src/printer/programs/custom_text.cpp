/*
 * Builds one operation's custom text piece by piece in a string the caller owns, and holds the
 * lookups the custom forms consult before they write. Every piece, types and attributes included,
 * goes through one shared sink, so the text stands in the order of the calls. A false answer can
 * come after part of a piece is already written, so the caller has to drop the text and not go on
 * with it. The free functions write nothing and answer from the document or the text they are
 * given.
 */
#include "printer/programs/custom_text.hpp"

#include <algorithm>

#include "printer/values/value_texts.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/symbol_path.hpp"

namespace kavrel::printer::programs {

using semantic::AttributeValue;
using semantic::TypeValue;

// The value printer writes through `sink_`, so the class must keep declaring `sink_` before
// `values_`. The request, the record and the entries are held by reference or span and must
// outlive the writer.
CustomText::CustomText(const CustomFormRequest& request, const semantic::Operation& record,
                       std::span<const semantic::NamedEntry> entries, std::string& text)
    : request_(request),
      record_(record),
      entries_(entries),
      sink_(text),
      values_(request.document, sink_) {}

bool CustomText::write(std::string_view piece) { return sink_.write(piece).has_value(); }

bool CustomText::value(const semantic::ValueReference& value) {
  // When the request brings names, they alone decide: a value they cannot name gives false and
  // never falls back to a number.
  if (request_.names != nullptr) {
    const auto id = value.value_id();
    return id && request_.names->value(sink_, *id).has_value();
  }
  const auto number = request_.numbering.value(value);
  return number && sink_.write("%v") && sink_.write_decimal(*number);
}

bool CustomText::block(const semantic::BlockId& block) {
  if (request_.names != nullptr) {
    return request_.names->block(sink_, block).has_value();
  }
  const auto number = request_.numbering.block(block);
  return number && sink_.write("^bb") && sink_.write_decimal(*number);
}

bool CustomText::values(std::span<const semantic::ValueReference> values) {
  return print_separated(sink_, values, ", ", [&](const semantic::ValueReference& value) {
           return print_status(this->value(value));
         }).has_value();
}

bool CustomText::successor(const semantic::Successor& successor) {
  const auto arguments = document().successor_arguments(successor);
  // The label is written by the last test of this condition, so an unresolved successor or
  // argument list fails before anything is written.
  if (successor.unresolved || !arguments || !block(successor.target)) {
    return false;
  }
  if (arguments->empty()) {
    return true;
  }
  if (!(sink_.put('(') && values(*arguments) && sink_.write(" : "))) {
    return false;
  }
  // A second pass over the same arguments, so the types match the values in number and order: two
  // `i32` arguments to block 1 give `^bb1(%v0, %v1 : i32, i32)`.
  bool first = true;
  for (const semantic::ValueReference& argument : *arguments) {
    const TypeValue* type = document().value_type_value(argument);
    // A function type in the list would take the types after it as its
    // results.
    if (type == nullptr || type->kind() == TypeValue::Kind::Function ||
        !((first || sink_.write(", ")) && this->type(*type))) {
      return false;
    }
    first = false;
  }
  return sink_.put(')').has_value();
}

bool CustomText::type(const TypeValue& type) { return values_.type_value(type).has_value(); }

bool CustomText::types(std::span<const TypeValue> types) {
  return print_separated(sink_, types, ", ", [&](const TypeValue& type) {
           return values_.type_value(type);
         }).has_value();
}

bool CustomText::attribute(const AttributeValue& value) {
  return values_.attribute(value).has_value();
}

bool CustomText::argument_location(const semantic::BlockArgument& argument) {
  const auto location = document().block_argument_location(argument);
  // The outer optional is empty when the lookup fails, the inner one when the argument simply has
  // no location.
  if (!location) {
    return false;
  }
  if (!*location) {
    return true;
  }
  const semantic::LocationValue* value = document().location_value(**location);
  return value != nullptr && sink_.write(" loc(") && values_.location(*value) && sink_.put(')');
}

bool CustomText::symbol(const AttributeValue* value, bool nested) {
  const auto* symbol = value == nullptr ? nullptr : value->get_if<AttributeValue::Symbol>();
  // `*value` is reached only once `symbol` is known to be set, which also rules out a null
  // `value`.
  return symbol != nullptr && !symbol->segments.empty() &&
         (nested || symbol->segments.size() == 1) && attribute(*value);
}

// A symbol reference or other value in `sym_name` is no name MLIR accepts,
// and `@name` would read back as a string: such an operation stays generic.
bool CustomText::symbol_name(const AttributeValue* value) {
  const auto* string = value == nullptr ? nullptr : value->get_if<AttributeValue::String>();
  if (string == nullptr) {
    return false;
  }
  // The stored text is still an MLIR string literal, so it is decoded first and the name is then
  // spelled anew as a symbol.
  const auto name = semantic::decode_mlir_string(string->text);
  return name && sink_.put('@') && sink_.write(semantic::values::format_symbol_component(*name));
}

bool CustomText::dictionary(std::span<const std::string_view> elided, std::string_view open,
                            std::string_view bare) {
  bool first = true;
  for (const semantic::NamedEntry& entry : entries_) {
    const auto name = document().string(entry.name);
    const AttributeValue* value = document().attribute_value(entry.attribute);
    // This test comes before the elision, so even an entry left out of the text must resolve.
    if (!name || value == nullptr) {
      return false;
    }
    if (std::ranges::find(elided, *name) != elided.end()) {
      continue;
    }
    // `open` is written with the first entry that is kept: `callee` and `a = 1` with `callee`
    // elided and `open` as ` {` give ` {a = 1}`.
    if (!(sink_.write(first ? open : ", ") && write_name(sink_, *name) && sink_.write(" = ") &&
          attribute(*value))) {
      return false;
    }
    first = false;
  }
  if (!bare.empty() && !(sink_.write(first ? open : ", ") && write_name(sink_, bare))) {
    return false;
  }
  // `first` stays true when only `bare` was written, so both are tested to decide whether a brace
  // was opened and needs closing.
  return (first && bare.empty()) || sink_.put('}');
}

std::optional<std::string> CustomText::type_text(const TypeValue& type) const {
  std::string text;
  {
    // The sink must be gone before `text` is returned, as the string is whole only then; hence the
    // inner scope.
    StringSink sink(text);
    if (!ValuePrinter(document(), sink).type_value(type)) {
      return std::nullopt;
    }
  }
  return text;
}

EntryLookup find_attribute(const semantic::Document& document,
                           std::span<const semantic::NamedEntry> entries, std::string_view name) {
  EntryLookup found;
  for (const semantic::NamedEntry& entry : entries) {
    // An entry whose name does not resolve compares unequal and is passed over.
    if (document.string(entry.name) != name) {
      continue;
    }
    if (found.entry != nullptr) {
      // `repeated` lets a caller tell a duplicate from a missing entry, since `entry` is null for
      // both.
      return {nullptr, true};
    }
    found.entry = &entry;
  }
  return found;
}

const AttributeValue* single_attribute(const semantic::Document& document,
                                       std::span<const semantic::NamedEntry> entries,
                                       std::string_view name) {
  const EntryLookup found = find_attribute(document, entries, name);
  return found.entry == nullptr ? nullptr : document.attribute_value(found.entry->attribute);
}

bool is_bodiless(const semantic::Document& document, const semantic::RegionId& region) {
  const semantic::Region* record = document.region(region);
  const auto blocks = record == nullptr ? std::nullopt : record->blocks(document);
  // A region or block list that does not resolve counts as having a body.
  return blocks && blocks->empty();
}

const TypeValue::Function* own_function_type(const semantic::Document& document,
                                             const semantic::Operation& record) {
  const TypeValue* type = document.type_value(record.function_type);
  return type == nullptr ? nullptr : type->get_if<TypeValue::Function>();
}

bool is_empty_function(const TypeValue::Function* function) {
  return function != nullptr && function->inputs.empty() && function->results.empty();
}

bool any_function_type(std::span<const TypeValue> types) {
  return std::ranges::any_of(
      types, [](const TypeValue& type) { return type.kind() == TypeValue::Kind::Function; });
}

bool has_top_level_brace(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so `\"` does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '{':
        // In `{a}` the brace stands at depth 0 and answers true; in `<{a}>` the `<` has raised the
        // depth to 1, so it only nests deeper.
        if (depth == 0) {
          return true;
        }
        ++depth;
        break;
      case '(':
      case '<':
      case '[': ++depth; break;
      case ')':
      case '>':
      case ']':
      // Depth is unsigned and stays at 0 here: the `>` of the arrow in `() -> i32` closes nothing
      // and must not wrap it around.
      case '}': depth -= depth > 0 ? 1 : 0; break;
      default: break;
    }
  }
  return false;
}

}  // namespace kavrel::printer::programs
