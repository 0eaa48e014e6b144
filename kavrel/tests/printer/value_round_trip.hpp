#pragma once
// The fixed point of lowering and printing: a spelling that lowers without
// a diagnostic prints in canonical form, the printed text lowers to an
// equal value without a diagnostic, and that value prints to the same
// bytes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "lowering/lowering_fixture.hpp"
#include "printer/canonical_spelling.hpp"
#include "printer/text_sink.hpp"
#include "printer/values/value_printer.hpp"
#include "support/value_spellings.hpp"

namespace kavrel::testing {

// The canonical text of a value, none when it does not print.
inline std::optional<std::string> canonical(const semantic::Document& document,
                                            const semantic::TypeValue& value) {
  auto text = printer::canonical_type_spelling(document, value);
  return text ? std::optional(std::move(*text)) : std::nullopt;
}
inline std::optional<std::string> canonical(const semantic::Document& document,
                                            const semantic::AttributeValue& value) {
  auto text = printer::canonical_attribute_spelling(document, value);
  return text ? std::optional(std::move(*text)) : std::nullopt;
}
inline std::optional<std::string> canonical(const semantic::Document& document,
                                            const semantic::LocationValue& value) {
  std::string text = "loc(";
  bool printed = false;
  {
    printer::StringSink sink(text);
    printer::ValuePrinter value_printer(document, sink);
    printed = value_printer.location(value).has_value();
  }
  if (!printed) {
    return std::nullopt;
  }
  return text + ")";
}

// What one spelling did: lowered with a diagnostic, or went through the
// fixed point.
enum class RoundTrip { NotClean, Fixed };

template <typename Lower>
RoundTrip check_round_trip(LoweringFixture& fixture, std::string_view spelling, Lower&& lower) {
  const std::size_t before = fixture.diagnostics().size();
  const auto first = lower(spelling);
  if (fixture.diagnostics().size() != before) {
    return RoundTrip::NotClean;
  }
  const auto printed = canonical(fixture.document(), first);
  EXPECT_TRUE(printed.has_value()) << spelling;
  if (!printed) {
    return RoundTrip::Fixed;
  }
  const auto second = lower(*printed);
  EXPECT_EQ(fixture.diagnostics().size(), before)
      << spelling << "\n printed as " << *printed << "\n lowers with "
      << fixture.diagnostics().back().message;
  EXPECT_EQ(second, first) << spelling << "\n printed as " << *printed;
  EXPECT_EQ(canonical(fixture.document(), second), printed) << spelling;
  return RoundTrip::Fixed;
}

inline RoundTrip check_round_trip(LoweringFixture& fixture, SpellingFamily family,
                                  std::string_view spelling) {
  switch (family) {
    case SpellingFamily::Type:
      return check_round_trip(fixture, spelling,
                              [&](std::string_view text) { return fixture.lower_type(text); });
    case SpellingFamily::Attribute:
      return check_round_trip(fixture, spelling,
                              [&](std::string_view text) { return fixture.lower_attribute(text); });
    case SpellingFamily::Location:
      break;
  }
  return check_round_trip(fixture, spelling,
                          [&](std::string_view text) { return fixture.lower_location(text); });
}

}  // namespace kavrel::testing
