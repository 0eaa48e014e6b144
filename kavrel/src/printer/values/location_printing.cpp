// Locations, written without the `loc(` and `)` around them.

#include "printer/values/value_level.hpp"
#include "printer/values/value_printer.hpp"
#include "printer/values/value_texts.hpp"

namespace kavrel::printer {

using semantic::LocationValue;

// Unknown and file positions are finished here; names, call sites and fused lists go on to
// composite_location. Their nested locations come back through this method, so each level is
// checked again.
PrintStatus ValuePrinter::location(const LocationValue& value) {
  const Level level(*this);
  if (level.too_deep()) {
    return print_status(false);
  }
  switch (value.kind()) {
    case LocationValue::Kind::Unknown:
      return sink_.write("unknown");
    case LocationValue::Kind::FileLineColumn: {
      // The file keeps its quotes and escapes as written.
      const auto& file = *value.get_if<LocationValue::FileLineColumn>();
      return print_status(sink_.write(file.file) && sink_.put(':') &&
                          sink_.write_decimal(file.line) && sink_.put(':') &&
                          sink_.write_decimal(file.column));
    }
    case LocationValue::Kind::Invalid:
      return print_status(false);
    default:
      return composite_location(value);
  }
}

// For parts a location cannot do without, namely a call site's callee and caller. A name's child
// is optional and is tested where it is printed.
PrintStatus ValuePrinter::boxed_location(const semantic::Box<LocationValue>& value) {
  return value ? location(*value) : print_status(false);
}

// Relies on location having entered the Level for this value, and adds none itself.
PrintStatus ValuePrinter::composite_location(const LocationValue& value) {
  switch (value.kind()) {
    case LocationValue::Kind::Name: {
      const auto& name = *value.get_if<LocationValue::Name>();
      // A stored name `"f"` with an unknown child gives `"f"(unknown)`, and without a child just
      // `"f"`. The suffix follows the closing parenthesis with no separator added.
      return print_status(
          sink_.write(name.name) &&
          (!name.child || (sink_.put('(') && location(*name.child) && sink_.put(')'))) &&
          (!name.suffix || sink_.write(*name.suffix)));
    }
    case LocationValue::Kind::CallSite: {
      const auto& call = *value.get_if<LocationValue::CallSite>();
      // An empty callee or caller fails only after `callsite(` has reached the sink, and that
      // partial text stays there.
      return print_status(sink_.write("callsite(") && boxed_location(call.callee) &&
                          sink_.write(" at ") && boxed_location(call.caller) && sink_.put(')'));
    }
    case LocationValue::Kind::Fused: {
      const auto& fused = *value.get_if<LocationValue::Fused>();
      // Metadata is stored text and takes no nesting level, while each member does. Metadata `m`
      // with two unknown members gives `fused<m>[unknown, unknown]`.
      return print_status(
          sink_.write("fused") &&
          (!fused.metadata || (sink_.put('<') && sink_.write(*fused.metadata) && sink_.put('>'))) &&
          sink_.put('[') &&
          print_separated(sink_, fused.locations, ", ",
                          [&](const LocationValue& member) { return location(member); }) &&
          sink_.put(']'));
    }
    default:
      return print_status(false);
  }
}

}  // namespace kavrel::printer
