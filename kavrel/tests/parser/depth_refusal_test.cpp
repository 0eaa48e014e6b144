// Groups refused for their nesting, at every place the grammar refuses one:
// attribute containers of generic and custom forms, regions of region-clause
// forms, locations, types and the recovery of unknown operations. Input
// nested past the limit gives one finding per refused group, nothing else,
// and no operation that its text does not hold; input within the limit
// parses without a finding.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dialect/registry.hpp"
#include "parse_test_support.hpp"
#include "parser/parse_diagnostic.hpp"

namespace kavrel::parser::testing {
namespace {

using dialect::DialectRegistry;
using dialect::OperationShape;

// The place table passes this as `max_delimiter_depth` and derives most `within` values from it,
// but the expected operation lists and diagnostic offsets are spelled out for 4. The five
// `scf.for` names, for example, are four nested loops plus the one whose region is refused, so
// another value here means rewriting those literals too.
constexpr std::size_t LIMIT = 4;
// Far past the limit: deeper than any stack could follow by recursion.
constexpr std::size_t FAR = 20000;

// A count of zero gives an empty string, so the builders below also work for zero levels and then
// return only their core text.
std::string repeat(std::string_view text, std::size_t count) {
  std::string out;
  // The final size is known up front, so even `FAR` copies are built without regrowing the string:
  // 20000 copies of the five-character `{a = ` take 100000 bytes.
  out.reserve(text.size() * count);
  for (std::size_t i = 0; i < count; ++i) {
    out += text;
  }
  return out;
}

// `levels` dictionaries, each the value of the one around it.
std::string dictionaries(std::size_t levels) {
  // Two levels give `{a = {a = 1}}`. Callers usually put this inside a brace of their own, which
  // uses up one level of the limit.
  return repeat("{a = ", levels) + "1" + repeat("}", levels);
}

// Two levels give `tuple<tuple<i32>>`. The cases built from this run against the type nesting
// limit, which the tests leave at its default: 63 levels fit and 64 are refused, although the
// delimiter depth is set to 4.
std::string tuples(std::size_t levels) {
  return repeat("tuple<", levels) + "i32" + repeat(">", levels);
}

// The nesting is in the callee position: two levels give `callsite(callsite("x" at "c") at "c")`,
// so the ` at "c")` parts close the calls from the inside out.
std::string callsites(std::size_t levels) {
  return repeat("callsite(", levels) + "\"x\"" + repeat(" at \"c\")", levels);
}

// `leading` lands inside the first dictionary after `iterator_types`, so it has to start with a
// comma. `attrs` follows the `outs` clause and has to bring its own leading space. `output`
// replaces only the type in `outs`; the result type stays `tensor<4xf32>`.
std::string linalg_generic(std::string_view leading, std::string_view attrs,
                           std::string_view output = "tensor<4xf32>") {
  return "%r = linalg.generic {indexing_maps = [affine_map<(d0) -> (d0)>], "
         "iterator_types = [\"parallel\"]" +
         std::string(leading) + "} outs(%t : " + std::string(output) + ")" + std::string(attrs) +
         " {\n^bb0(%x: f32):\n  linalg.yield %x : f32\n} -> tensor<4xf32>\n";
}

// Each loop sits in the after-region of the one around it, and each before-region closes before
// the next level opens. At five levels the fifth loop is still read at depth four, but both of its
// regions are refused, which accounts for two refusals.
std::string whiles(std::size_t levels) {
  return repeat("scf.while : () -> () {\n  scf.condition(%c)\n} do {\n", levels) +
         repeat("}\n", levels);
}

// Here the nesting runs through the before-regions, so the conditions and after-regions follow on
// the way out. With the fifth loop's two regions refused, the four outer loops still yield their
// `scf.condition` and `scf.yield`, which is why those names trail in the expected list.
std::string whiles_in_before_regions(std::size_t levels) {
  return repeat("scf.while : () -> () {\n", levels) +
         repeat("  scf.condition(%c)\n} do {\n  scf.yield\n}\n", levels);
}

// The next level sits in the then-region, and each else-region is an empty group at the same depth
// as its then-region. The first `scf.if` past the limit therefore loses both regions and gives two
// refusals.
std::string ifs_with_else(std::size_t levels) {
  return repeat("scf.if %c {\n", levels) + repeat("} else {\n}\n", levels);
}

std::string fors(std::size_t levels) {
  std::string text;
  for (std::size_t level = 0; level < levels; ++level) {
    // The level number keeps the induction variables distinct: two levels open `%i0` and then
    // `%i1` inside it.
    text += "scf.for %i" + std::to_string(level) + " = %c to %c step %c {\n";
  }
  return text + repeat("}\n", levels);
}

// A linalg.generic whose region lies at the delimiter depth `levels`; it
// has no dictionary, whose entries would nest deeper than the region.
std::string generic_in_ifs(std::size_t levels) {
  // With three levels the `linalg.generic` region is the fourth open brace and fits. With four,
  // the operation is read but its region is refused, so `linalg.yield` is missing. Far past the
  // limit the fifth `scf.if` loses its region first, and `linalg.generic` is never reached.
  return repeat("scf.if %c {\n", levels) +
         "%r = linalg.generic outs(%t : tensor<4xf32>) {\n^bb0(%x: f32):\n"
         "  linalg.yield %x : f32\n} -> tensor<4xf32>\n" +
         repeat("}\n", levels);
}

// The leaf lies in the innermost region, so its absence from the expected names shows that no
// operation was read out of a refused group. Each level opens both `(` and `{` but counts once:
// four levels fit a limit of four.
std::string generic_regions(std::size_t levels) {
  return repeat("\"t.op\"() ({\n", levels) + "\"t.leaf\"() : () -> ()\n" +
         repeat("}) : () -> ()\n", levels);
}

// The registry is built on first use and shared by reference for the rest of the run. It extends
// the baseline, which has to supply `arith.addi` and `func.return`, since the entries below do not
// name them.
const DialectRegistry& forms() {
  static const DialectRegistry registry = [] {
    const dialect::ShapeEntry entries[] = {
        {.name = "scf.for", .shape = OperationShape::RegionClauses},
        {.name = "scf.while", .shape = OperationShape::RegionClauses},
        {.name = "scf.if", .shape = OperationShape::RegionClauses},
        {.name = "scf.condition", .shape = OperationShape::OptionalTypedOperands},
        {.name = "scf.yield", .shape = OperationShape::OptionalTypedOperands},
        {.name = "linalg.generic", .shape = OperationShape::RegionClauses},
        {.name = "linalg.yield", .shape = OperationShape::OptionalTypedOperands},
    };
    auto built = DialectRegistry::baseline().extend_operation_shapes(entries);
    // A failed build is reported once, in whichever test calls this first. The baseline is then
    // returned so that callers still hold a valid registry.
    EXPECT_TRUE(built.has_value()) << (built ? "" : to_string(built.error()));
    return built ? *std::move(built) : DialectRegistry::baseline();
  }();
  return registry;
}

// The names of the operations the tree holds, in text order.
std::string operation_names(const Parsed& parsed) {
  const auto& tree = parsed.tree();
  std::string out;
  for (std::uint32_t index = 0; index < tree.node_count(); ++index) {
    const SyntaxKind kind = tree.node(NodeId{index}).kind;
    if (kind != SyntaxKind::Operation && kind != SyntaxKind::DialectOperation &&
        kind != SyntaxKind::UnparsedCustomOperation) {
      continue;
    }
    // A node without a text range yields an empty view, and the steps below then append nothing
    // for it.
    const auto range = tree.text_range(NodeId{index});
    std::string_view text = range ? parsed.source.slice(*range) : std::string_view{};
    // Results are cut off through the `=`, so `%r = linalg.generic {` becomes ` linalg.generic {`.
    // Without an `=`, `find` returns `npos`, and adding one wraps to zero, which removes nothing.
    if (text.starts_with('%')) {
      text.remove_prefix(text.find('=') + 1);
    }
    // `find_first_not_of` returns `npos` when only spaces are left or the view is empty; the `min`
    // keeps `remove_prefix` within the view.
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    // A quoted name keeps both of its quotes, as in `"t.op"`. A bare name stops at the first
    // character that can follow it, so `scf.condition(%c)` gives `scf.condition`.
    const std::size_t end =
        text.starts_with('"') ? text.find('"', 1) + 1 : text.find_first_of(" ({<\n");
    if (!out.empty()) {
      out += ' ';
    }
    out += text.substr(0, end);
  }
  return out;
}

// A depth refusal is matched by its tag alone, while a syntax limit has to be the one for type
// nesting, so running into another syntax limit does not pass as a refusal.
bool refuses_nesting(ParseDiagnosticKind kind) {
  return kind.tag() == ParseDiagnosticKind::Tag::DepthLimit ||
         kind == ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::TypeNesting);
}

// One place where the grammar can refuse a group. The test runs `text` at `within`, at `within +
// 1` and at `FAR`, and expects `refusals` to be the same for both inputs past the limit, however
// deep they go.
struct PlaceCase {
  std::string_view name;
  // A plain function pointer, so a row can name a builder or use a lambda without captures.
  std::string (*text)(std::size_t levels);
  // The most levels that fit the limits.
  std::size_t within;
  // The refused groups, and the operations read, once the text nests past.
  std::size_t refusals;
  // Compared with `operation_names` as a whole string: names in text order with one space between
  // them, and quotes kept on generic names.
  std::string_view operations;
  // The operations read far past the limit, when the refusal there takes
  // in more of the text.
  std::string_view far_operations = {};
};

// `within` depends on what surrounds the nested part. A dictionary inside another dictionary has
// `LIMIT - 1`, because the outer brace takes one level, while the properties of a generic form
// allow the full `LIMIT` inside their `<{`.
const PlaceCase PLACES[] = {
    {.name = "dictionary of a generic form",
     .text = [](std::size_t n) { return "\"t.op\"() {a = " + dictionaries(n) + "} : () -> ()\n"; },
     .within = LIMIT - 1,
     .refusals = 1,
     .operations = "\"t.op\""},
    {.name = "properties of a generic form",
     .text =
         [](std::size_t n) { return "\"t.op\"() <{a = " + dictionaries(n) + "}> : () -> ()\n"; },
     .within = LIMIT,
     .refusals = 1,
     .operations = "\"t.op\""},
    {.name = "regions of generic forms",
     .text = generic_regions,
     .within = LIMIT,
     .refusals = 1,
     .operations = "\"t.op\" \"t.op\" \"t.op\" \"t.op\" \"t.op\""},
    {.name = "dictionary of a custom form",
     .text =
         [](std::size_t n) {
           return "%0 = arith.addi %a, %b {x = " + dictionaries(n) + "} : i32\n";
         },
     .within = LIMIT - 1,
     .refusals = 1,
     .operations = "arith.addi"},
    {.name = "leading dictionary of linalg.generic",
     .text = [](std::size_t n) { return linalg_generic(", x = " + dictionaries(n), ""); },
     .within = LIMIT - 1,
     .refusals = 1,
     .operations = "linalg.generic linalg.yield"},
    {.name = "attrs clause of linalg.generic",
     .text =
         [](std::size_t n) { return linalg_generic("", " attrs = {x = " + dictionaries(n) + "}"); },
     .within = LIMIT - 1,
     .refusals = 1,
     .operations = "linalg.generic linalg.yield"},
    {.name = "dictionary after the region of scf.for",
     .text =
         [](std::size_t n) {
           // The loop's region is already closed when the dictionary opens, so it adds no depth;
           // only the dictionary's own brace is counted on top of the nested ones.
           return "scf.for %i = %c to %c step %c {\n} {x = " + dictionaries(n) + "}\n";
         },
     .within = LIMIT - 1,
     .refusals = 1,
     .operations = "scf.for"},
    {.name = "type with an encoding in a clause of linalg.generic",
     .text =
         [](std::size_t n) {
           // Inside the `outs` clause the encoding has room for only two levels, where the same
           // tensor type as the result of a generic form has room for four.
           return linalg_generic("", "", "tensor<4xf32, " + dictionaries(n) + ">");
         },
     .within = 2,
     .refusals = 1,
     .operations = "linalg.generic linalg.yield"},
    {.name = "regions of nested scf.for",
     .text = fors,
     .within = LIMIT,
     .refusals = 1,
     .operations = "scf.for scf.for scf.for scf.for scf.for"},
    {.name = "after-regions of nested scf.while",
     .text = whiles,
     .within = LIMIT,
     .refusals = 2,
     .operations = "scf.while scf.condition scf.while scf.condition scf.while scf.condition "
                   "scf.while scf.condition scf.while"},
    {.name = "before-regions of nested scf.while",
     .text = whiles_in_before_regions,
     .within = LIMIT,
     .refusals = 2,
     .operations = "scf.while scf.while scf.while scf.while scf.while scf.condition scf.yield "
                   "scf.condition scf.yield scf.condition scf.yield scf.condition scf.yield"},
    {.name = "both regions of nested scf.if",
     .text = ifs_with_else,
     .within = LIMIT,
     .refusals = 2,
     .operations = "scf.if scf.if scf.if scf.if scf.if"},
    {.name = "region of linalg.generic",
     .text = generic_in_ifs,
     .within = LIMIT - 1,
     .refusals = 1,
     .operations = "scf.if scf.if scf.if scf.if linalg.generic",
     .far_operations = "scf.if scf.if scf.if scf.if scf.if"},
    {.name = "call site location",
     .text = [](std::size_t n) { return "\"t.op\"() : () -> () loc(" + callsites(n) + ")\n"; },
     .within = LIMIT - 1,
     .refusals = 1,
     .operations = "\"t.op\""},
    {.name = "fused location",
     .text =
         [](std::size_t n) {
           return "\"t.op\"() : () -> () loc(" + repeat("fused[", n) + "\"x\"" + repeat("]", n) +
                  ")\n";
         },
     .within = LIMIT - 1,
     .refusals = 1,
     .operations = "\"t.op\""},
    {.name = "named location",
     .text =
         [](std::size_t n) {
           return "\"t.op\"() : () -> () loc(" + repeat("\"n\"(", n) + "\"x\"" + repeat(")", n) +
                  ")\n";
         },
     .within = LIMIT - 1,
     .refusals = 1,
     .operations = "\"t.op\""},
    {.name = "location of a custom form",
     .text =
         [](std::size_t n) { return "%0 = arith.addi %a, %b : i32 loc(" + callsites(n) + ")\n"; },
     .within = LIMIT - 1,
     .refusals = 1,
     .operations = "arith.addi"},
    {.name = "location of a block argument",
     .text =
         [](std::size_t n) {
           // The location sits inside a region and an argument list, yet it fits the same three
           // levels as a location after a top-level operation.
           return "\"t.op\"() ({\n^bb0(%x: i32 loc(" + callsites(n) +
                  ")):\n  \"t.leaf\"() : () -> ()\n}) : () -> ()\n";
         },
     .within = LIMIT - 1,
     .refusals = 1,
     .operations = "\"t.op\" \"t.leaf\""},
    {.name = "type of a generic form",
     .text = [](std::size_t n) { return "%0 = \"t.op\"() : () -> " + tuples(n) + "\n"; },
     .within = 63,
     .refusals = 1,
     .operations = "\"t.op\""},
    {.name = "type of a typed string",
     .text =
         [](std::size_t n) { return "\"t.op\"() {a = \"s\" : " + tuples(n) + "} : () -> ()\n"; },
     .within = 63,
     .refusals = 1,
     .operations = "\"t.op\""},
    {.name = "type of a custom form",
     .text = [](std::size_t n) { return "%0 = arith.addi %a, %b : " + tuples(n) + "\n"; },
     .within = 63,
     .refusals = 1,
     .operations = "arith.addi"},
    {.name = "type returned by func.return",
     .text = [](std::size_t n) { return "func.return %a : " + tuples(n) + "\n"; },
     .within = 63,
     .refusals = 1,
     .operations = "func.return"},
    {.name = "tensor encoding",
     .text =
         [](std::size_t n) {
           return "%0 = \"t.op\"() : () -> tensor<4xf32, " + dictionaries(n) + ">\n";
         },
     .within = LIMIT,
     .refusals = 1,
     .operations = "\"t.op\""},
};

TEST(DepthRefusal, OneFindingPerRefusedGroupAndNoOperationFromItsText) {
  for (const PlaceCase& c : PLACES) {
    SCOPED_TRACE(c.name);
    // The deepest input that fits has to parse without findings. Together with the run at one
    // level more, this pins the limit from both sides.
    const Parsed within = parse(c.text(c.within), {.max_delimiter_depth = LIMIT}, forms());
    expect_sound(within);
    EXPECT_EQ(diagnostic_summary(within), "");
    // One level past shows where the limit starts; `FAR` shows that the depth of a refused group
    // changes neither the number of findings nor the ability to finish.
    for (const std::size_t levels : {c.within + 1, FAR}) {
      SCOPED_TRACE(levels);
      const Parsed parsed = parse(c.text(levels), {.max_delimiter_depth = LIMIT}, forms());
      expect_sound(parsed);
      std::size_t refusals = 0;
      for (const ParseDiagnostic& diagnostic : parsed.syntax.diagnostics) {
        // This rules out follow-up findings of other kinds, such as errors from inside the skipped
        // text, while the count below catches a group reported twice or not at all.
        EXPECT_TRUE(refuses_nesting(diagnostic.kind)) << diagnostic_summary(parsed);
        refusals += refuses_nesting(diagnostic.kind) ? 1 : 0;
      }
      EXPECT_EQ(refusals, c.refusals) << diagnostic_summary(parsed);
      const bool far = levels == FAR && !c.far_operations.empty();
      EXPECT_EQ(operation_names(parsed), far ? c.far_operations : c.operations);
    }
  }
}

// The recovery of an unknown operation passes a group past the limit whole:
// its closers do not end the operation, and the operation after it is read.
TEST(DepthRefusal, RecoveryPassesARefusedGroupWhole) {
  // `foo.bar` is in no registry, so its text is skipped by recovery instead of being parsed by a
  // form.
  for (const std::size_t levels : {LIMIT + 1, FAR}) {
    SCOPED_TRACE(levels);
    const std::string text =
        "foo.bar " + repeat("(", levels) + "x" + repeat(")", levels) + "\n\"t.op\"() : () -> ()\n";
    const Parsed parsed = parse(text, {.max_delimiter_depth = LIMIT}, forms());
    expect_sound(parsed);
    // The name and its space take offsets 0 to 7, so the parentheses start at 8 and the fifth, the
    // first past the limit of 4, is at 12. Deeper input gives the same offset, because only the
    // outermost refused group is reported.
    EXPECT_EQ(diagnostic_summary(parsed), "UnknownCustomOperation@0 DepthLimit@12");
    EXPECT_EQ(operation_names(parsed), "foo.bar \"t.op\"");
  }
}

// A group past the limit ends at its own closer, matched by kind: a `>=` of
// an affine constraint inside parentheses closes nothing.
TEST(DepthRefusal, AGroupEndsAtItsOwnCloser) {
  // With a limit of 2, the `<` at 17 and the `(` at 25 are still open when the `(` at 26 comes, so
  // that one is refused. The `(d0)` before them has already closed and does not count.
  const Parsed affine =
      parse("scf.if affine_set<(d0) : ((d0 >= 0) >= 0)>(%c) {\n}\n\"t.op\"() : () -> ()\n",
            {.max_delimiter_depth = 2}, forms());
  expect_sound(affine);
  // If the `>` of a `>=` closed a group, the rest of the constraint would be read as something
  // else and give further findings.
  EXPECT_EQ(diagnostic_summary(affine), "DepthLimit@26");
  EXPECT_EQ(operation_names(affine), "scf.if \"t.op\"");
}

// The group passed from an opener: up to the closer of that opener, a `}`
// closing whatever the group opened inside its brace, and never past a `}`
// that no brace of the group opened or past the end.
TEST(DepthRefusal, PassedGroups) {
  // In `({a ) } b) c` the `)` inside the brace matches nothing there and is passed over. In `{(a }
  // b` the `}` closes the open parenthesis along with its brace. In `(a } b` the brace belongs to
  // surrounding text, so passing stops in front of it.
  const struct {
    std::string_view text;
    std::string_view passed;
  } cases[] = {
      {.text = "((a >= b) c) d", .passed = "((a >= b) c)"},
      {.text = "[<a>] b", .passed = "[<a>]"},
      {.text = "({a ) } b) c", .passed = "({a ) } b)"},
      {.text = "{(a } b", .passed = "{(a }"},
      {.text = "(a } b", .passed = "(a "},
      {.text = "(a (b", .passed = "(a (b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParserFixture fixture(c.text);
    ASSERT_TRUE(fixture.parser.pass_nested_group().has_value());
    // This is the start of the first token not passed. The space before an unmatched `}` is
    // therefore part of the passed text, while the space after a matching closer is not.
    const auto at = fixture.parser.token_range(fixture.parser.position()).start;
    EXPECT_EQ(c.text.substr(0, at), c.passed);
    const auto tree = fixture.finish();
    // The single node is the root of the tree, so passing a group consumes its tokens without
    // making a node for it.
    EXPECT_EQ(tree.node_count(), 1u);
  }
}

}  // namespace
}  // namespace kavrel::parser::testing
