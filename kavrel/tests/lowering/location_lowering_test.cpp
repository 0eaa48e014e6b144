// Location spellings read with and without a document.

#include "semantic/lowering/values/locations/location_lowering.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lowering/lowering_fixture.hpp"

namespace kavrel::semantic::values::locations {
namespace {

using Kind = SemanticDiagnosticKind;
using L = LocationValue;

// Expected texts are compared as spelled, so a quoted name keeps its quotes and backslashes. A
// null child means no bracketed location followed the name. The suffix holds leftover text with
// its blanks dropped: `"n" x y` gives the suffix `xy`.
L name(std::string text, Box<L> child = nullptr, std::optional<std::string> suffix = {}) {
  return L::Name{std::move(text), std::move(child), std::move(suffix)};
}
L file(std::string text, std::uint64_t line, std::uint64_t column) {
  return L::FileLineColumn{std::move(text), line, column};
}
L callsite(L callee, L caller) { return L::CallSite{std::move(callee), std::move(caller)}; }
// Members stay in written order. Missing metadata is `nullopt`, which differs from metadata that
// is present, and present metadata keeps its quotes.
L fused(std::optional<std::string> metadata, std::vector<L> members) {
  return L::Fused{std::move(metadata), std::move(members)};
}

// GoogleTest builds a new fixture object for each test, but within one test the aliases and
// diagnostics pile up over the calls. Indices passed to `invalid` therefore count from the start
// of the test, not from the latest call.
class LocationLoweringTest : public ::testing::Test, public testing::LoweringFixture {
 protected:
  L invalid(std::uint32_t index) { return L::Invalid{diagnostic(index)}; }
};

// A name is read leniently: in `loc("n"(bad)` the bracket never closes, so `(bad` becomes the
// suffix of `"n"` instead of a child, and no diagnostic is expected for it.
TEST_F(LocationLoweringTest, ReadsEveryForm) {
  struct Case {
    std::string_view spelling;
    L value;
  } cases[] = {
      {"loc(unknown)", L::Unknown{}},
      {"  loc( unknown ) ", L::Unknown{}},
      {"loc(\"a.mlir\":3:14)", file("\"a.mlir\"", 3, 14)},
      {"loc(a.mlir:3:14)", file("a.mlir", 3, 14)},
      {"loc(\"f\":1:2:3)", file("\"f\":1", 2, 3)},
      {"loc(\"f\":+3:4)", file("\"f\"", 3, 4)},
      {"loc(\"n\")", name("\"n\"")},
      {"loc(\"n\"(\"c\"))", name("\"n\"", name("\"c\""))},
      {"loc(\"n\" x y)", name("\"n\"", nullptr, "xy")},
      {"loc(\"n\"(bad)", name("\"n\"", nullptr, "(bad")},
      {"loc(callsite(\"f\" at \"g\"))", callsite(name("\"f\""), name("\"g\""))},
      {"loc(callsite(\"f\" at callsite(\"g\" at \"h\")))",
       callsite(name("\"f\""), callsite(name("\"g\""), name("\"h\"")))},
      // A call site is cut at its own ` at `, the one outside brackets.
      {"loc(callsite(callsite(\"f\" at \"g\") at \"h\"))",
       callsite(callsite(name("\"f\""), name("\"g\"")), name("\"h\""))},
      {"loc(callsite(callsite(\"a\" at \"b\") at callsite(\"c\" at \"d\")))",
       callsite(callsite(name("\"a\""), name("\"b\"")), callsite(name("\"c\""), name("\"d\"")))},
      {"loc(callsite(\"n\"(\"a at b\") at \"c\"))",
       callsite(name("\"n\"", name("\"a at b\"")), name("\"c\""))},
      {"loc(fused[callsite(callsite(\"f\" at \"g\") at \"h\"), \"i\"])",
       fused(std::nullopt,
             {callsite(callsite(name("\"f\""), name("\"g\"")), name("\"h\"")), name("\"i\"")})},
      // Strings are passed over: what they hold cuts nothing.
      {"loc(callsite(\"f(\" at \"g\"))", callsite(name("\"f(\""), name("\"g\""))},
      {"loc(callsite(\"a at b\" at \"c\"))", callsite(name("\"a at b\""), name("\"c\""))},
      {"loc(callsite(\"a\\\" at b\" at \"c\"))", callsite(name("\"a\\\" at b\""), name("\"c\""))},
      {"loc(fused[\"a,b\", \"c\"])", fused(std::nullopt, {name("\"a,b\""), name("\"c\"")})},
      {"loc(\"a\\\"b\")", name("\"a\\\"b\"")},
      // Any white space around `at`, or none.
      {"loc(callsite(\"a\"at\"b\"))", callsite(name("\"a\""), name("\"b\""))},
      {"loc(callsite(\"a\"\tat\t\"b\"))", callsite(name("\"a\""), name("\"b\""))},
      {"loc(callsite(\"a\"\nat\n\"b\"))", callsite(name("\"a\""), name("\"b\""))},
      {"loc(callsite(\"a\":1:2at \"b\"))", callsite(file("\"a\"", 1, 2), name("\"b\""))},
      {"loc(callsite(callsite(\"a\" at \"b\")at\"c\"))",
       callsite(callsite(name("\"a\""), name("\"b\"")), name("\"c\""))},
      {"loc(fused[\"a\", \"b\":1:2])", fused(std::nullopt, {name("\"a\""), file("\"b\"", 1, 2)})},
      // An empty list fuses nothing, with or without metadata.
      {"loc(fused[])", fused(std::nullopt, {})},
      {"loc(fused < \"m\" > [ ])", fused("\"m\"", {})},
      {"loc(fused[fused[], \"a\"(fused<\"m\">[])])",
       fused(std::nullopt, {fused(std::nullopt, {}), name("\"a\"", fused("\"m\"", {}))})},
      {"loc(fused < \"m\" > [\"a\"])", fused("\"m\"", {name("\"a\"")})},
      {"loc(fused[loc(unknown), callsite(\"a\" at \"b\")])",
       fused(std::nullopt, {L::Unknown{}, callsite(name("\"a\""), name("\"b\""))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelling);
    EXPECT_EQ(lower_location(c.spelling), c.value);
  }
  // One check after the loop covers every case, because the diagnostics of earlier calls are kept.
  // A form that gave the right value but also reported something fails here.
  EXPECT_TRUE(diagnostics().empty());
}

// The expected value of a case, given the invalid location of each
// diagnostic of the case's own document.
using Expected = std::function<L(const std::function<L(std::uint32_t)>&)>;

// Damage costs the smallest part that can be cut out. A bad list member or caller becomes invalid
// while its neighbours are kept, but a call site or fused list whose own brackets or `at` cannot
// be made out is invalid as a whole. The column 18446744073709551616 is 2^64, one more than a
// 64-bit unsigned number holds, so it is refused rather than wrapped to 0.
TEST(LocationDiagnosticsTest, ReportsWhatItCannotRead) {
  struct Case {
    std::string_view spelling;
    Expected value;
    // The messages stand in the order of reporting, and the index given to `invalid` counts along
    // this list.
    std::vector<std::string> messages;
  } cases[] = {
      {"unknown", [](auto invalid) { return invalid(0); }, {"invalid semantic location"}},
      {"", [](auto invalid) { return invalid(0); }, {"invalid semantic location"}},
      {"loc(\"f\":-3:4)",
       [](auto invalid) { return invalid(0); },
       {"invalid nested location `\"f\":-3:4`"}},
      {"loc(\"f\":x:4)",
       [](auto invalid) { return invalid(0); },
       {"invalid nested location `\"f\":x:4`"}},
      {"loc(\"f\":1:18446744073709551616)",
       [](auto invalid) { return invalid(0); },
       {"invalid nested location `\"f\":1:18446744073709551616`"}},
      {"loc()", [](auto invalid) { return invalid(0); }, {"invalid nested location ``"}},
      {"loc(fused<>[\"a\", \"b\"])",
       [](auto invalid) { return invalid(0); },
       {"malformed fused location"}},
      {"loc(fused[\"a\",])",
       [](auto invalid) { return fused(std::nullopt, {name("\"a\""), invalid(0)}); },
       {"invalid nested location ``"}},
      {"loc(fused<\"m\"[\"a\"])",
       [](auto invalid) { return invalid(0); },
       {"malformed fused location"}},
      {"loc(fused\"a\")", [](auto invalid) { return invalid(0); }, {"malformed fused location"}},
      {"loc(callsite(\"f\"))",
       [](auto invalid) { return invalid(0); },
       {"malformed callsite location"}},
      // A call site's `at` stands only between the two parts of
      // `callsite(...)`, at its top level.
      {"loc(fused[\"a\", \"c\" at \"d\"])",
       [](auto invalid) { return fused(std::nullopt, {name("\"a\""), invalid(0)}); },
       {"invalid nested location `\"c\" at \"d\"`"}},
      {"loc(\"c\"at\"d\")",
       [](auto invalid) { return invalid(0); },
       {"invalid nested location `\"c\"at\"d\"`"}},
      {"loc(callsite(\"a\" at \"b\" at \"c\"))",
       [](auto invalid) { return callsite(name("\"a\""), invalid(0)); },
       {"invalid nested location `\"b\" at \"c\"`"}},
      {"loc(callsite(\"a\" atcallsite(\"b\" at \"c\")))",
       [](auto invalid) { return invalid(0); },
       {"malformed callsite location"}},
      {"loc(callsite((\"a\" at \"b\")))",
       [](auto invalid) { return invalid(0); },
       {"malformed callsite location"}},
      {"loc(callsite(\"a\" flat \"b\"))",
       [](auto invalid) { return invalid(0); },
       {"malformed callsite location"}},
      {"loc(\"a\\\")",
       [](auto invalid) { return invalid(0); },
       {"invalid nested location `\"a\\\"`"}},
      {"loc(\"unterminated)",
       [](auto invalid) { return invalid(0); },
       {"invalid nested location `\"unterminated`"}},
      // A call site that does not close would come back to the same reading
      // without end.
      {"loc(callsite(\"a\" at \"b\")",
       [](auto invalid) { return invalid(0); },
       {"malformed callsite location"}},
      {"loc(fused[callsite(\"a\" at \"b\") x])",
       [](auto invalid) { return fused(std::nullopt, {invalid(0)}); },
       {"malformed callsite location"}},
      {"loc(fused[\"x\", bad, \"y\"(worse)])",
       [](auto invalid) {
         // A bad child spoils only itself: the third member keeps its name `"y"`. The second
         // member is read before that child, so `bad` is diagnostic 0 and `worse` is diagnostic 1.
         return fused(std::nullopt, {name("\"x\""), invalid(0), name("\"y\"", invalid(1))});
       },
       {"invalid nested location `bad`", "invalid nested location `worse`"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelling);
    // A fixture for each case starts the diagnostics at 0 again. With a shared one, the messages
    // of earlier cases would still be in the list and the comparison below would fail from the
    // second case on.
    testing::LoweringFixture fixture;
    const L value = fixture.lower_location(c.spelling);
    EXPECT_EQ(fixture.messages(), c.messages);
    // The range is the fixture's own even for a nested part such as `worse`, so only the message
    // tells which part was bad.
    for (const SemanticDiagnostic& diagnostic : fixture.diagnostics()) {
      EXPECT_EQ(diagnostic.kind, Kind::Location);
      EXPECT_EQ(diagnostic.range, testing::LoweringFixture::RANGE);
    }
    // The expected value is built from this case's fixture, after lowering, so that its invalid
    // locations refer to the diagnostics this case reported.
    EXPECT_EQ(value, c.value([&](std::uint32_t index) -> L {
      return L::Invalid{fixture.diagnostic(index)};
    }));
  }
}

TEST_F(LocationLoweringTest, ExpandsAliases) {
  define("#a", "loc(\"x\")");
  // An alias body may leave out the `loc(...)` around it; `#b` still reads as a location.
  define("#b", "\"y\"");
  define("#c", "#a");
  // This is defined with `!` but looked up below as `#t`. The lookup still finds it, which is why
  // the message speaks of the wrong kind and not of an unresolved alias.
  define("!t", "i32");
  EXPECT_EQ(lower_location("#a"), name("\"x\""));
  EXPECT_EQ(lower_location("loc(#a)"), name("\"x\""));
  EXPECT_EQ(lower_location("#b"), name("\"y\""));
  EXPECT_EQ(lower_location("loc(#c)"), name("\"x\""));
  EXPECT_EQ(lower_location("loc(fused[#a, #b])"),
            fused(std::nullopt, {name("\"x\""), name("\"y\"")}));
  // This has to come before the failing lookups below, whose indices 0 and 1 rely on an empty
  // list.
  EXPECT_TRUE(diagnostics().empty());

  EXPECT_EQ(lower_location("#t"), invalid(0));
  EXPECT_EQ(lower_location("#none"), invalid(1));
  EXPECT_EQ(messages(), (std::vector<std::string>{"alias `#t` has type kind, expected location",
                                                  "unresolved location alias `#none`"}));
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Location, Kind::UnresolvedReference}));
}

TEST_F(LocationLoweringTest, ReportsCyclesAndChainsPastTheLimit) {
  // The body names the alias that is still being expanded. That is reported as a cycle at once,
  // not after running into the depth limit.
  define("#self", "loc(#self)");
  EXPECT_EQ(lower_location("#self"), invalid(0));
  EXPECT_EQ(messages(), std::vector<std::string>{"cyclic location alias `#self`"});
  EXPECT_EQ(kinds(), std::vector<Kind>{Kind::Location});

  // #l0 -> #l1 -> ... -> #l64 -> "end": 65 expansions.
  for (int i = 0; i < 65; ++i) {
    define("#l" + std::to_string(i), "loc(#l" + std::to_string(i + 1) + ")");
  }
  // The loop links `#l0` to `#l65`, and this line ends the chain. From `#l0` there are 66 aliases
  // to expand, past the limit of 64, while from `#l2` there are exactly 64, which still pass.
  define("#l65", "loc(\"end\")");
  // Index 0 is already taken by the cycle of `#self`, so the chain's finding is number 1.
  EXPECT_EQ(lower_location("#l0"), invalid(1));
  EXPECT_EQ(diagnostics().back().message, "alias expansion depth exceeds limit of 64");
  EXPECT_EQ(diagnostics().back().kind, Kind::ResourceLimit);
  // One finding for the cycle and one for the chain: the links passed on the way to the limit add
  // none of their own.
  EXPECT_EQ(diagnostics().size(), 2u);
  // #l2 ... #l65: 64 expansions.
  EXPECT_EQ(lower_location("#l2"), name("\"end\""));
}

// These functions take only the text, so there is no alias table to consult and no list to report
// to. What they cannot read comes back as `nullopt` for the whole spelling, where `lower_location`
// would keep the readable parts beside an invalid one.
TEST(PureLocationReadingTest, ReadsLeafFormsOnly) {
  EXPECT_EQ(parse_location("loc(unknown)"), L(L::Unknown{}));
  EXPECT_EQ(parse_location("loc(\"a\":1:2)"), file("\"a\"", 1, 2));
  EXPECT_EQ(parse_location("loc(callsite(\"f\" at \"g\":1:2))"),
            callsite(name("\"f\""), file("\"g\"", 1, 2)));
  // Inside a list `unknown` needs no `loc(...)` around it, though at the top level the bare word
  // is refused, as checked further down.
  EXPECT_EQ(parse_location("loc(fused<\"m\">[\"a\", unknown])"),
            fused("\"m\"", {name("\"a\""), L::Unknown{}}));
  EXPECT_EQ(parse_location("loc(\"n\"(\"c\"(\"d\")))"),
            name("\"n\"", name("\"c\"", name("\"d\""))));
  EXPECT_EQ(parse_location("loc(callsite(\"n\"(\"a at b\") at \"c\"))"),
            callsite(name("\"n\"", name("\"a at b\"")), name("\"c\"")));
  // No blank before the metadata, no nested call sites, no aliases, no
  // invalid parts.
  EXPECT_EQ(parse_location("loc(fused < \"m\" > [\"a\"])"), std::nullopt);
  EXPECT_EQ(parse_location("loc(callsite(callsite(\"a\" at \"b\") at \"c\"))"), std::nullopt);
  EXPECT_EQ(parse_location("loc(#a)"), std::nullopt);
  EXPECT_EQ(parse_location("loc(fused[\"a\", bad])"), std::nullopt);
  EXPECT_EQ(parse_location("unknown"), std::nullopt);
  // This function takes what stands between the brackets of `loc(...)`, without the wrapper.
  EXPECT_EQ(parse_location_detail("\"n\" x"), name("\"n\"", nullptr, "x"));
  EXPECT_EQ(parse_file_line_column("a:b:1:2"), file("a:b", 1, 2));
  // Text, line and column need two colons between them, and here there is only one.
  EXPECT_EQ(parse_file_line_column("1:2"), std::nullopt);
  EXPECT_EQ(parse_location("loc(callsite(\"a at b\"at\"c\"))"),
            callsite(name("\"a at b\""), name("\"c\"")));
  EXPECT_EQ(parse_location("loc(fused[\"a,b\", \"c\"])"),
            fused(std::nullopt, {name("\"a,b\""), name("\"c\"")}));
  EXPECT_EQ(parse_location("loc(fused[\"a\", \"c\" at \"d\"])"), std::nullopt);
  // The first `at` cuts off `"a"`, which leaves `"b" at "c"` as a caller that cannot be read.
  // `lower_location` keeps `"a"` and marks the caller invalid, but here the whole result is empty.
  EXPECT_EQ(parse_location("loc(callsite(\"a\" at \"b\" at \"c\"))"), std::nullopt);
  // The escaped quote does not end the string, and its backslash stays in the text.
  EXPECT_EQ(parse_location_detail("\"a\\\"b\""), name("\"a\\\"b\""));
}

}  // namespace
}  // namespace kavrel::semantic::values::locations
