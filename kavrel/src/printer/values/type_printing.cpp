// Types, their dimension lists and memref layouts.

#include <span>
#include <string_view>
#include <vector>

#include "printer/values/value_level.hpp"
#include "printer/values/value_printer.hpp"
#include "printer/values/value_texts.hpp"
#include "support/utf8.hpp"

namespace kavrel::printer {

using semantic::MemRefLayout;
using semantic::TypeValue;

namespace {

// Stands in for tensors and memrefs, which pass no separate flag list. dimensions_with_scalable
// checks the position against the list's size, so with an empty list only a dimension's own flag
// counts.
const std::vector<bool> NO_SCALABLE_FLAGS;

// The characters of an alias name after its `!` or `#`.
bool is_alias_character(char c) {
  // Only ASCII letters, digits and these four signs continue a name, so in `#map0>` the alias ends
  // before the `>`.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '.' || c == '_' || c == '-';
}

}  // namespace

// depth_ starts at 0, so the first value entered stands at depth 1, which Level::too_deep exempts
// from the stack check.
ValuePrinter::ValuePrinter(const semantic::Document& document, TextSink& sink)
    : document_(document), sink_(sink) {}

// Types without nested parts are written here and the others go to composite_type, which counts on
// the Level entered here.
PrintStatus ValuePrinter::type_value(const TypeValue& value) {
  const Level level(*this);
  if (level.too_deep()) {
    return print_status(false);
  }
  switch (value.kind()) {
    case TypeValue::Kind::Integer: {
      const auto& integer = *value.get_if<TypeValue::Integer>();
      // Width 8 gives `i8` when signless, `si8` when signed and `ui8` otherwise.
      const std::string_view prefix = integer.signedness == semantic::Signedness::Signless ? "i"
                                      : integer.signedness == semantic::Signedness::Signed ? "si"
                                                                                           : "ui";
      return print_status(sink_.write(prefix) && sink_.write_decimal(integer.width));
    }
    case TypeValue::Kind::Float:
      return sink_.write(value.get_if<TypeValue::Float>()->name);
    case TypeValue::Kind::Index:
      return sink_.write("index");
    case TypeValue::Kind::Opaque:
      return opaque(sink_, value.get_if<TypeValue::Opaque>()->text.view());
    case TypeValue::Kind::Invalid:
      return print_status(false);
    default:
      return composite_type(value);
  }
}

PrintStatus ValuePrinter::composite_type(const TypeValue& value) {
  switch (value.kind()) {
    case TypeValue::Kind::Complex:
      // The space before `>` is part of the canonical text: an `f32` element gives `complex<f32
      // >`. Tuple, tensor, vector and memref close the same way.
      return print_status(sink_.write("complex<") &&
                          boxed_type(value.get_if<TypeValue::Complex>()->element) &&
                          sink_.write(" >"));
    case TypeValue::Kind::Tuple:
      return print_status(sink_.write("tuple<") &&
                          type_list(value.get_if<TypeValue::Tuple>()->elements) &&
                          sink_.write(" >"));
    case TypeValue::Kind::Tensor: {
      const auto& tensor = *value.get_if<TypeValue::Tensor>();
      // The encoding is an attribute and raises the depth like any nested value. It follows the
      // element type, before the closing ` >`.
      return print_status(
          shaped_type("tensor<", tensor.unranked, tensor.dimensions, NO_SCALABLE_FLAGS,
                      tensor.element) &&
          (!tensor.encoding || (sink_.write(", ") && attribute(*tensor.encoding))) &&
          sink_.write(" >"));
    }
    case TypeValue::Kind::Vector: {
      const auto& vector = *value.get_if<TypeValue::Vector>();
      // Vectors are passed as ranked and are the one shaped type here with a flag list of their
      // own.
      return print_status(
          shaped_type("vector<", false, vector.dimensions, vector.scalable, vector.element) &&
          sink_.write(" >"));
    }
    case TypeValue::Kind::MemRef: {
      const auto& memref = *value.get_if<TypeValue::MemRef>();
      // Layout comes before memory space, and either may be absent without leaving a placeholder.
      // A memory space printed as `1` with no layout gives `memref<4xf32, 1 >`.
      return print_status(
          shaped_type("memref<", memref.unranked, memref.dimensions, NO_SCALABLE_FLAGS,
                      memref.element) &&
          (!memref.layout || (sink_.write(", ") && memref_layout(*memref.layout))) &&
          (!memref.memory_space || (sink_.write(", ") && attribute(*memref.memory_space))) &&
          sink_.write(" >"));
    }
    case TypeValue::Kind::Function:
      return function_type(*value.get_if<TypeValue::Function>());
    default:
      return print_status(false);
  }
}

// Leaves the closing ` >` to the caller, since tensors and memrefs still add parts after the
// element. When unranked is set the dimensions are ignored; a ranked shape with no dimensions
// writes nothing before its element, as in `tensor<f32 >`.
PrintStatus ValuePrinter::shaped_type(std::string_view open, bool unranked,
                                      std::span<const semantic::ShapedDimension> dimensions,
                                      const std::vector<bool>& scalable,
                                      const semantic::Box<TypeValue>& element) {
  return print_status(
      sink_.write(open) &&
      (unranked ? sink_.write("*x") : dimensions_with_scalable(sink_, dimensions, scalable)) &&
      boxed_type(element));
}

PrintStatus ValuePrinter::boxed_type(const semantic::Box<TypeValue>& value) {
  return value ? type_value(*value) : print_status(false);
}

PrintStatus ValuePrinter::function_type(const TypeValue::Function& function) {
  if (!(sink_.put('(') && type_list(function.inputs) && sink_.write(") -> "))) {
    return print_status(false);
  }
  // A single result stands alone, even when it is itself a function type.
  if (function.results.size() == 1) {
    return type_value(function.results.front());
  }
  // Reached with zero results or several; two results `i32` and `f32` give `(i32, f32)`.
  return print_status(sink_.put('(') && type_list(function.results) && sink_.put(')'));
}

PrintStatus ValuePrinter::type_list(std::span<const TypeValue> types) {
  return print_separated(sink_, types, ", ",
                         [&](const TypeValue& type) { return type_value(type); });
}

// Resolving the handle takes no nesting level; type_value enters the only one for this type.
PrintStatus ValuePrinter::type_id(const semantic::TypeId& id) {
  const TypeValue* value = document_.type_value(id);
  if (value == nullptr) {
    return print_status(false);
  }
  return type_value(*value);
}

const TypeValue* ValuePrinter::value_type(const semantic::Document& document,
                                          const semantic::ValueReference& value) {
  return document.value_type_value(value);
}

PrintStatus ValuePrinter::dimensions_with_scalable(
    TextSink& sink, std::span<const semantic::ShapedDimension> dimensions,
    const std::vector<bool>& scalable) {
  for (std::size_t i = 0; i < dimensions.size(); ++i) {
    const semantic::ShapedDimension& dimension = dimensions[i];
    // Either source is enough to bracket. The bounds test comes first, so the flag list may be
    // shorter than the dimensions.
    const bool bracketed = dimension.scalable || (i < scalable.size() && scalable[i]);
    // A dimension without a size is written as `?`. The `x` follows the last dimension too,
    // because the element type comes directly after it.
    if (!((!bracketed || sink.put('[')) &&
          (dimension.size ? sink.write_decimal(*dimension.size) : sink.put('?')) &&
          (!bracketed || sink.put(']')) && sink.put('x'))) {
      return print_status(false);
    }
  }
  return {};
}

PrintStatus ValuePrinter::opaque(TextSink& sink, std::string_view text) {
  if (support::first_invalid_utf8(text).has_value()) {
    return print_status(false);
  }
  return sink.write(text);
}

// A layout counts as a level of its own: an outermost memref is at depth 1, its layout at 2 and an
// attribute inside that layout at 3.
PrintStatus ValuePrinter::memref_layout(const MemRefLayout& layout) {
  const Level level(*this);
  if (level.too_deep()) {
    return print_status(false);
  }
  switch (layout.kind()) {
    case MemRefLayout::Kind::AffineMap:
      return affine_map(layout.get_if<MemRefLayout::AffineMap>()->map);
    case MemRefLayout::Kind::Strided:
      return textual_layout(*layout.get_if<MemRefLayout::Strided>());
    case MemRefLayout::Kind::Attribute:
      return boxed_attribute(layout.get_if<MemRefLayout::Attribute>()->value);
    default:
      return print_status(false);
  }
}

// The stored text with each alias reference (`#a`, `!t`) replaced by the
// next parameter, as long as parameters remain.
PrintStatus ValuePrinter::textual_layout(const MemRefLayout::Strided& layout) {
  const std::string_view text = layout.text;
  if (layout.parameters.empty()) {
    return sink_.write(text);
  }
  // `copied` marks the end of the input already dealt with, while `at` scans ahead. With text
  // `f<#a, #b>` and one parameter that prints as `7`, the writes are `f<`, `7`, `, `, `#b` and
  // `>`, giving `f<7, #b>`.
  std::size_t copied = 0;
  std::size_t next_parameter = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '!' && text[at] != '#') {
      ++at;
      continue;
    }
    // Starting one past the sign guarantees progress: a lone `#` or `!` still counts as a
    // reference of length one.
    std::size_t end = at + 1;
    while (end < text.size() && is_alias_character(text[end])) {
      ++end;
    }
    if (!sink_.write(text.substr(copied, at - copied))) {
      return print_status(false);
    }
    // Parameters are matched by position, not by alias name, so `#a` appearing twice uses two of
    // them. The index is compared before it is advanced, and once they run out the reference is
    // copied as spelled.
    const bool written = next_parameter < layout.parameters.size()
                             ? attribute(layout.parameters[next_parameter++]).has_value()
                             : sink_.write(text.substr(at, end - at)).has_value();
    if (!written) {
      return print_status(false);
    }
    copied = end;
    at = end;
  }
  // Writes what follows the last reference, or the whole text if it had none. `copied` may equal
  // the text's size, where substr gives an empty view.
  return sink_.write(text.substr(copied));
}

}  // namespace kavrel::printer
