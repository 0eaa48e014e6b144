// Attributes and the attribute and property dictionaries of operations.

#include <span>
#include <string>
#include <string_view>

#include "printer/values/value_level.hpp"
#include "printer/values/value_printer.hpp"
#include "printer/values/value_texts.hpp"

namespace kavrel::printer {

using semantic::AttributeValue;

// Scalar and textual kinds are written here, types, maps and sets go to their own printers, and
// the default case hands the rest to composite_attribute. The Level is built before the check, so
// depth_ already counts this value, and its destructor takes the count back on every return path.
PrintStatus ValuePrinter::attribute(const AttributeValue& value) {
  const Level level(*this);
  if (level.too_deep()) {
    return print_status(false);
  }
  switch (value.kind()) {
    case AttributeValue::Kind::Boolean:
      return sink_.write(value.get_if<AttributeValue::Boolean>()->value ? "true" : "false");
    // Numbers keep the spelling lowering stored: no suffix is added or
    // dropped and the number is not reformatted.
    case AttributeValue::Kind::Integer:
      return sink_.write(value.get_if<AttributeValue::Integer>()->text);
    case AttributeValue::Kind::Float:
      return sink_.write(value.get_if<AttributeValue::Float>()->text);
    case AttributeValue::Kind::String:
      return write_string_literal(sink_, value.get_if<AttributeValue::String>()->text);
    case AttributeValue::Kind::Type:
      return type_value(value.get_if<AttributeValue::Type>()->value);
    case AttributeValue::Kind::AffineMap:
      return affine_map(value.get_if<AttributeValue::AffineMap>()->map);
    case AttributeValue::Kind::IntegerSet:
      return integer_set(value.get_if<AttributeValue::IntegerSet>()->set);
    // The stored text is the literal's whole spelling, its kind included.
    case AttributeValue::Kind::ElementsLiteral:
      return opaque(sink_, value.get_if<AttributeValue::ElementsLiteral>()->payload.view());
    case AttributeValue::Kind::WideNumber:
      return opaque(sink_, value.get_if<AttributeValue::WideNumber>()->text.view());
    case AttributeValue::Kind::Opaque:
      // Unlike the two cases above, this one skips the UTF-8 check in opaque, because a dialect
      // attribute's body may hold arbitrary bytes.
      return dialect_text(sink_, value.get_if<AttributeValue::Opaque>()->text.view());
    case AttributeValue::Kind::Invalid:
      return print_status(false);
    default:
      return composite_attribute(value);
  }
}

// The box is tested before it is dereferenced. memref_layout comes through here for a layout that
// is held as an attribute.
PrintStatus ValuePrinter::boxed_attribute(const semantic::Box<AttributeValue>& value) {
  return value ? attribute(*value) : print_status(false);
}

// Opens no Level of its own because attribute has already counted and checked this value, so call
// it only from there. Kinds that attribute writes itself end in the default case and fail.
PrintStatus ValuePrinter::composite_attribute(const AttributeValue& value) {
  switch (value.kind()) {
    case AttributeValue::Kind::Symbol: {
      // Every segment gets its own `@`, so segments `a` and `b` are joined as `@a::@b`.
      return print_separated(sink_, value.get_if<AttributeValue::Symbol>()->segments,
                             "::", [&](const std::string& segment) {
                               return sink_.put('@') && write_name(sink_, segment);
                             });
    }
    case AttributeValue::Kind::Array:
      return print_status(sink_.put('[') &&
                          attribute_list(value.get_if<AttributeValue::Array>()->elements) &&
                          sink_.put(']'));
    case AttributeValue::Kind::DenseArray: {
      const auto& array = *value.get_if<AttributeValue::DenseArray>();
      // The colon belongs to the members and disappears with them: element type `i32` gives
      // `array<i32: 1, 2>` with two members and `array<i32>` with none.
      return print_status(
          sink_.write("array<") && sink_.write(array.element_type) &&
          (array.elements.empty() || (sink_.write(": ") && dense_members(array.elements))) &&
          sink_.put('>'));
    }
    case AttributeValue::Kind::Dictionary: {
      // Each entry value goes back through attribute and so counts one level deeper than the
      // dictionary holding it.
      const auto entry = [&](const semantic::DictionaryEntry& written) {
        return write_name(sink_, written.name) && sink_.write(" = ") && attribute(written.value);
      };
      return print_status(sink_.put('{') &&
                          print_separated(sink_,
                                          value.get_if<AttributeValue::Dictionary>()->entries, ", ",
                                          entry) &&
                          sink_.put('}'));
    }
    // location leaves out the `loc(` wrapper, so it is added here. The value takes two levels of
    // depth, one for the attribute and one for the location inside it.
    case AttributeValue::Kind::Location:
      return print_status(sink_.write("loc(") &&
                          location(value.get_if<AttributeValue::Location>()->value) &&
                          sink_.put(')'));
    default:
      return print_status(false);
  }
}

// An element's level is released before the next one starts, so a long list is no deeper than its
// deepest element.
PrintStatus ValuePrinter::attribute_list(std::span<const AttributeValue> values) {
  return print_separated(sink_, values, ", ",
                         [&](const AttributeValue& value) { return attribute(value); });
}

// A packed member is written as it is spelled, as a number or boolean
// value is. Out of line, so that what it holds takes no room in the frames
// of the recursion through nested values.
PrintStatus ValuePrinter::dense_members(const semantic::DenseArrayMembers& members) {
  // Members that are not packed are full attribute values, so they take the ordinary path with its
  // depth checks.
  if (!members.packed()) {
    return attribute_list(members.values());
  }
  // The separator goes before every spelling but the first: `1`, `2`, `3` are written as `1`, then
  // `, 2`, then `, 3`.
  bool first = true;
  return print_status(members.each_spelling([&](std::string_view spelling) {
    const bool written = (first || sink_.write(", ")) && sink_.write(spelling);
    first = false;
    return written;
  }));
}

PrintStatus ValuePrinter::dictionary(std::span<const semantic::NamedEntry> entries,
                                     std::string_view open, std::string_view close) {
  return print_dictionary(sink_, document_, entries, open, close,
                          [this](const semantic::AttributeId& id) {
                            // Entries hold handles, not values. One that does not resolve in
                            // document_ yields null and fails the print instead of being skipped.
                            const AttributeValue* value = document_.attribute_value(id);
                            return print_status(value != nullptr && attribute(*value));
                          });
}

}  // namespace kavrel::printer
