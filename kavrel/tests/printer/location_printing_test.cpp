// Locations in their canonical text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "printer/value_print_support.hpp"
#include "printer/values/value_printer.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {
namespace {

using semantic::LocationValue;

// Builds location values by hand and checks the text that the value printer writes for them. Small
// helpers wrap the variants of LocationValue, so that nested locations read as nested calls in a
// table of cases. A single loop then prints each value against the builder's document and compares
// the outcome and the text. The name passed here carries its own quotes and escapes, because the
// expected text repeats it unchanged.
LocationValue file(std::string name, std::uint64_t line, std::uint64_t column) {
  return LocationValue::FileLineColumn{std::move(name), line, column};
}
// The child starts out null and is filled only when one is given: without it "x" prints bare, with
// it "x"("f":1:2). The suffix follows the closing parenthesis, as in "x"(unknown)!.
LocationValue name(std::string text, std::optional<LocationValue> child = std::nullopt,
                   std::optional<std::string> suffix = std::nullopt) {
  LocationValue::Name value{std::move(text), nullptr, std::move(suffix)};
  if (child) {
    value.child = std::move(*child);
  }
  return value;
}
LocationValue callsite(LocationValue callee, LocationValue caller) {
  return LocationValue::CallSite{std::move(callee), std::move(caller)};
}
// Absent and empty metadata differ: nullopt prints fused[...], while an empty string still prints
// its angle brackets, as in fused<>[].
LocationValue fused(std::optional<std::string> metadata, std::vector<LocationValue> members) {
  return LocationValue::Fused{std::move(metadata), std::move(members)};
}

struct LocationCase {
  const char* name;
  LocationValue value;
  // For a failing case this holds the text written before the printer stopped, so partial output
  // is checked too.
  Printed expected;
};

TEST(LocationPrintingTest, EveryVariant) {
  DocumentBuilder builder;
  // The diagnostic comes from the same builder whose document is printed below, so the invalid
  // location refers to an entry made for that document.
  const auto diagnostic = builder.diagnostic("bad location");
  const LocationValue invalid = LocationValue::Invalid{diagnostic};
  // Failures show how far printing goes: an invalid caller leaves "callsite(unknown at ", as the
  // callee is written first, and a null callee stops right after "callsite(". The column
  // 18446744073709551615 is the largest 64-bit unsigned value and must print without a sign.
  const std::vector<LocationCase> cases = {
      {.name = "unknown", .value = LocationValue::Unknown{}, .expected = ok("unknown")},
      {.name = "file line column",
       .value = file("\"a.mlir\"", 3, 7),
       .expected = ok("\"a.mlir\":3:7")},
      {.name = "file text as stored",
       .value = file("\"a\\41.mlir\"", 0, 18446744073709551615ull),
       .expected = ok("\"a\\41.mlir\":0:18446744073709551615")},
      {.name = "bare name", .value = name("\"x\""), .expected = ok("\"x\"")},
      {.name = "name with child",
       .value = name("\"x\"", file("\"f\"", 1, 2)),
       .expected = ok("\"x\"(\"f\":1:2)")},
      {.name = "name with trailing text",
       .value = name("\"x\"", std::nullopt, ":junk"),
       .expected = ok("\"x\":junk")},
      {.name = "name with child and trailing text",
       .value = name("\"x\"", LocationValue::Unknown{}, "!"),
       .expected = ok("\"x\"(unknown)!")},
      {.name = "callsite",
       .value = callsite(name("\"callee\""), file("\"f\"", 4, 5)),
       .expected = ok("callsite(\"callee\" at \"f\":4:5)")},
      {.name = "nested callsite",
       .value = callsite(callsite(LocationValue::Unknown{}, LocationValue::Unknown{}),
                         LocationValue::Unknown{}),
       .expected = ok("callsite(callsite(unknown at unknown) at unknown)")},
      {.name = "fused without metadata",
       .value = fused(std::nullopt, {file("\"a\"", 1, 1), LocationValue::Unknown{}}),
       .expected = ok("fused[\"a\":1:1, unknown]")},
      {.name = "fused with metadata",
       .value = fused("\"m\"", {LocationValue::Unknown{}}),
       .expected = ok("fused<\"m\">[unknown]")},
      {.name = "fused with empty metadata, no members",
       .value = fused("", {}),
       .expected = ok("fused<>[]")},
      {.name = "invalid", .value = invalid, .expected = failed()},
      {.name = "invalid caller",
       .value = callsite(LocationValue::Unknown{}, invalid),
       .expected = failed("callsite(unknown at ")},
      {.name = "invalid member",
       .value = fused(std::nullopt, {LocationValue::Unknown{}, invalid}),
       .expected = failed("fused[unknown, ")},
      {.name = "missing callee",
       .value = LocationValue::CallSite{nullptr, LocationValue::Unknown{}},
       .expected = failed("callsite(")},
  };
  for (const LocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(print_both(builder.document(),
                         [&](printer::ValuePrinter& p) { return p.location(c.value); }),
              c.expected);
  }
}

}  // namespace
}  // namespace kavrel::testing
