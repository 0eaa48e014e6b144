/*
 * Gives the canonical text of a single type, attribute or location as a string. The public
 * functions differ only in which ValuePrinter method they hand to a shared helper, which sets up
 * the sink and printer and turns a failed print into a PrintError.
 */
#include "printer/canonical_spelling.hpp"

#include <utility>

#include "printer/text_sink.hpp"
#include "printer/values/value_printer.hpp"

namespace kavrel::printer {

namespace {

template <typename Print>
std::expected<std::string, PrintError> spelling_of(const semantic::Document& document,
                                                   Print&& print) {
  // Declared outside the inner block because the sink writes into it and ends its life there,
  // before the text is returned.
  std::string text;
  PrintStatus printed;
  bool stack_refused = false;
  {
    StringSink sink(text);
    ValuePrinter printer(document, sink);
    printed = print(printer);
    // Read while the printer still exists, so that the error can carry it.
    stack_refused = printer.stack_refused();
  }
  if (!printed) {
    // Whatever was written before the failure is dropped with `text`.
    return std::unexpected(PrintError{PrintError::Format{stack_refused}});
  }
  return text;
}

}  // namespace

std::expected<std::string, PrintError> canonical_type_spelling(const semantic::Document& document,
                                                               const semantic::TypeValue& value) {
  return spelling_of(document, [&](ValuePrinter& printer) { return printer.type_value(value); });
}

std::expected<std::string, PrintError> canonical_attribute_spelling(
    const semantic::Document& document, const semantic::AttributeValue& value) {
  return spelling_of(document, [&](ValuePrinter& printer) { return printer.attribute(value); });
}

std::expected<std::string, PrintError> canonical_location_spelling(
    const semantic::Document& document, const semantic::LocationValue& value) {
  // The printer writes only the body, and transform adds the `loc(` and `)` on success alone; an
  // error passes through unchanged.
  return spelling_of(document, [&](ValuePrinter& printer) {
           return printer.location(value);
         }).transform([](std::string body) { return "loc(" + body + ")"; });
}

}  // namespace kavrel::printer
