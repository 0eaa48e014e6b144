// The module and function programs: the text before the body, which the
// printer prints after it.

#include <algorithm>
#include <array>

#include "printer/programs/program_printers.hpp"

namespace kavrel::printer::programs {
namespace {

using semantic::AttributeValue;
using semantic::BlockId;
using semantic::Document;
using semantic::TypeValue;

// The symbol, when the operation has one: ` @name`.
bool symbol_part(CustomText& text, std::span<const semantic::NamedEntry> entries) {
  const EntryLookup name = find_attribute(text.document(), entries, "sym_name");
  if (name.entry == nullptr) {
    return !name.repeated;
  }
  return text.write(" ") &&
         text.symbol_name(text.document().attribute_value(name.entry->attribute));
}

// The visibility word of `sym_visibility`: the form reads `private`,
// `public` and `nested` and gives them back as that string.
std::optional<std::string_view> visibility_word(const Document& document,
                                                std::span<const semantic::NamedEntry> entries) {
  const EntryLookup visibility = find_attribute(document, entries, "sym_visibility");
  if (visibility.entry == nullptr) {
    return visibility.repeated ? std::nullopt : std::optional<std::string_view>("");
  }
  const AttributeValue* value = document.attribute_value(visibility.entry->attribute);
  const auto* string = value == nullptr ? nullptr : value->get_if<AttributeValue::String>();
  if (string == nullptr) {
    return std::nullopt;
  }
  for (const std::string_view word : {"private", "public", "nested"}) {
    const std::string_view quoted = string->text;
    if (quoted.size() == word.size() + 2 && quoted.front() == '"' && quoted.back() == '"' &&
        quoted.substr(1, word.size()) == word) {
      return word;
    }
  }
  return std::nullopt;
}

// Whether the operation carries the unit attribute `name` once, which the
// function form writes by its name alone; none when it is repeated or has
// another value.
std::optional<bool> unit_flag(const Document& document,
                              std::span<const semantic::NamedEntry> entries, std::string_view name) {
  const EntryLookup flag = find_attribute(document, entries, name);
  if (flag.entry == nullptr) {
    return flag.repeated ? std::nullopt : std::optional(false);
  }
  const AttributeValue* value = document.attribute_value(flag.entry->attribute);
  const auto* opaque = value == nullptr ? nullptr : value->get_if<AttributeValue::Opaque>();
  if (opaque == nullptr || opaque->text.view() != "unit") {
    return std::nullopt;
  }
  return true;
}

// Whether an operation directly inside the blocks branches to `entry`. The
// function form leaves the entry block without a label, so such a branch
// could not name its target.
bool branches_to(const Document& document, std::span<const BlockId> blocks, const BlockId& entry) {
  for (const BlockId& block : blocks) {
    const auto operations = document.block_operations(block);
    if (!operations) {
      return true;
    }
    for (const semantic::OperationId& operation : *operations) {
      const auto successors = document.successors(operation);
      if (!successors) {
        return true;
      }
      if (std::ranges::any_of(*successors, [&](const semantic::Successor& successor) {
            return successor.target == entry;
          })) {
        return true;
      }
    }
  }
  return false;
}

// The entry block of a body whose arguments are exactly the signature's
// inputs (the function form writes the one list for both); none for any
// other body.
std::optional<BlockId> entry_of_body(const Document& document, const semantic::RegionId& body,
                                     const TypeValue::Function& signature) {
  const semantic::Region* region = document.region(body);
  const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
  if (!blocks || blocks->empty()) {
    return std::nullopt;
  }
  const BlockId entry = blocks->front();
  const auto arguments = document.block_argument_types(entry);
  if (!arguments || arguments->size() != signature.inputs.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < arguments->size(); ++i) {
    const TypeValue* type = document.type_value((*arguments)[i]);
    if (type == nullptr || !(*type == signature.inputs[i])) {
      return std::nullopt;
    }
  }
  if (branches_to(document, *blocks, entry)) {
    return std::nullopt;
  }
  return entry;
}

// `(%v0: i32, %v1: f32 loc("x":1:2))` from the entry block, or the bare
// types `(i32, f32)` of a declaration.
bool input_part(CustomText& text, std::optional<BlockId> entry,
                const TypeValue::Function& signature) {
  if (!entry) {
    return text.write("(") && text.types(signature.inputs) && text.write(")");
  }
  if (!text.write("(")) {
    return false;
  }
  for (std::size_t i = 0; i < signature.inputs.size(); ++i) {
    const semantic::BlockArgument argument{*entry, static_cast<std::uint32_t>(i)};
    if (!((i == 0 || text.write(", ")) && text.value(argument) && text.write(": ") &&
          text.type(signature.inputs[i]) && text.argument_location(argument))) {
      return false;
    }
  }
  return text.write(")");
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// ` -> i32`, ` -> (i32, f32)`; nothing without results. A single result is
// parenthesized when its text holds a blank (`memref<4xf32, #l>`), which a
// bare result type cannot.
bool result_part(CustomText& text, const TypeValue::Function& signature) {
  if (signature.results.empty()) {
    return true;
  }
  std::string results;
  for (const TypeValue& result : signature.results) {
    const auto written = text.type_text(result);
    // A dictionary after a result type is read as its attributes.
    if (!written || has_top_level_brace(*written)) {
      return false;
    }
    results += results.empty() ? "" : ", ";
    results += *written;
  }
  const bool bare = signature.results.size() == 1 && std::ranges::none_of(results, is_blank);
  return text.write(" -> ") && (bare ? text.write(results)
                                     : text.write("(") && text.write(results) && text.write(")"));
}

}  // namespace

// builtin.module ::= `builtin.module` @name? (`attributes` attr-dict)? region
bool print_module(CustomText& text) {
  const Document& document = text.document();
  const auto regions = document.region_id_pool.list(text.record().regions);
  const auto entries = text.entries();
  if (!regions || regions->size() != 1 ||
      !is_empty_function(own_function_type(document, text.record()))) {
    return false;
  }
  static constexpr std::array<std::string_view, 1> ELIDED{"sym_name"};
  return text.write("builtin.module") && symbol_part(text, entries) &&
         text.dictionary(ELIDED, " attributes {") && text.write(" ");
}

// func.func ::= `func.func` visibility? @name `(` (%arg `:` type loc?)* `)`
//               (`->` results)? (`attributes` attr-dict)? region?
// A declaration ends with its last part (its region, without blocks, is
// not written); a body follows one space.
bool print_function(CustomText& text) {
  const Document& document = text.document();
  const auto regions = document.region_id_pool.list(text.record().regions);
  const auto entries = text.entries();
  if (!regions || regions->size() > 1 ||
      !is_empty_function(own_function_type(document, text.record()))) {
    return false;
  }
  const AttributeValue* type = single_attribute(document, entries, "function_type");
  const auto* type_attribute = type == nullptr ? nullptr : type->get_if<AttributeValue::Type>();
  const auto* signature =
      type_attribute == nullptr ? nullptr : type_attribute->value.get_if<TypeValue::Function>();
  const auto visibility = visibility_word(document, entries);
  if (signature == nullptr || !visibility || any_function_type(signature->inputs) ||
      any_function_type(signature->results)) {
    return false;
  }
  // A declaration has no region, or one without blocks.
  std::optional<BlockId> entry;
  if (!regions->empty() && !is_bodiless(document, regions->front())) {
    entry = entry_of_body(document, regions->front(), *signature);
    if (!entry) {
      return false;
    }
  }
  const auto no_inline = unit_flag(document, entries, "no_inline");
  if (!no_inline) {
    return false;
  }
  const AttributeValue* name = single_attribute(document, entries, "sym_name");
  static constexpr std::array<std::string_view, 4> ELIDED{"sym_name", "function_type",
                                                          "sym_visibility", "no_inline"};
  return text.write("func.func") &&
         (visibility->empty() || (text.write(" ") && text.write(*visibility))) &&
         text.write(" ") && text.symbol_name(name) && input_part(text, entry, *signature) &&
         result_part(text, *signature) &&
         text.dictionary(ELIDED, " attributes {", *no_inline ? "no_inline" : "") &&
         (!entry || text.write(" "));
}

bool print_signature_inputs(CustomText& text, const TypeValue::Function& signature) {
  return !any_function_type(signature.inputs) && input_part(text, std::nullopt, signature);
}

bool print_signature_results(CustomText& text, const TypeValue::Function& signature) {
  return !any_function_type(signature.results) && result_part(text, signature);
}

}  // namespace kavrel::printer::programs
