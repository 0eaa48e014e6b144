// The format lowering on contexts made by hand: the texts of the type
// directives and captured attributes as the parser leaves them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/format/operation_format.hpp"
#include "registered_fixture.hpp"
#include "semantic/lowering/registered/format_lowering.hpp"

namespace kavrel::semantic::lowering {
namespace {

// Checks how lower_operation_format spreads the texts of type directives over operands and
// results, one table row at a time. A row's format is parsed, its texts and counts are put into a
// RegisteredLoweringContext, and lower() turns the outcome into one string. A lowering reads as
// name, result types, function type and attributes; a refusal reads as "-". Because the context is
// filled straight from the row, a row can hold counts that disagree with its texts.
struct FormatCase {
  std::string_view name;
  std::string_view format;
  // One entry per type directive of the format, not per operand: `(i32, i64, f32)` is one entry
  // that types three operands, while `i8` and `f32` as two entries belong to two directives.
  std::vector<std::string_view> types = {};
  std::vector<std::string_view> constants = {};
  // Given apart from the types, so that a row can ask for three operands with one type, which is
  // repeated, or with two, which is refused.
  std::size_t operands = 0;
  std::size_t results = 0;
  // Without a symbol a `$callee` format gives no lowering. Blanks around a symbol are dropped, so
  // ` @g ` ends as `callee=@g`.
  std::optional<std::string_view> symbol = std::nullopt;
  // Replaces `callee` as the name of the attribute that holds the symbol: `target` gives
  // `{target=@g}`.
  std::optional<std::string_view> call_target = std::nullopt;
  std::string_view lowering;
};

std::string lower(const FormatCase& c) {
  const auto format = dialect::format::OperationFormat::parse(c.format);
  // EXPECT only records the failure and goes on, so the check below must still return before the
  // format is dereferenced. The message is picked by a condition because error() may be read only
  // when there is no value.
  EXPECT_TRUE(format.has_value()) << (format ? "" : format.error().message);
  if (!format) {
    // No row expects this text, so a format that does not parse cannot pass for a refused
    // lowering.
    return "no format";
  }
  RegisteredLoweringContext context;
  context.text = "t.op";
  context.text_without_location = context.text;
  context.name = "t.op";
  context.function_types = c.types;
  context.constant_values = c.constants;
  context.operand_count = c.operands;
  context.result_count = c.results;
  context.symbol = c.symbol;
  const auto lowering = lower_operation_format(*format, context, c.call_target);
  if (!lowering) {
    return "-";
  }
  // NO_SHAPE fits a lowering that came from a format: the expected texts end without a `#` and a
  // shape number.
  return testing::describe(MatchedLowering{"t.op", *lowering, MatchedLowering::NO_SHAPE});
}

TEST(RegisteredFormatLowering, Cases) {
  // One type text can be repeated: `type($operands, $results)` with `f16`, two operands and two
  // results gives f16 four times. With `types(...)` the count must match, so `i8` for two operands
  // is refused while `i8, i16` is taken. A result that no directive types is refused as well.
  const FormatCase cases[] = {
      {.name = "one type for three operands",
       .format = "$operands attr-dict `:` type($operands)",
       .types = {"i32"},
       .operands = 3,
       .lowering = "t.op [] (i32, i32, i32) -> ()"},
      {.name = "three types in order",
       .format = "$operands attr-dict `:` type($operands)",
       .types = {"(i32, i64, f32)"},
       .operands = 3,
       .lowering = "t.op [] (i32, i64, f32) -> ()"},
      {.name = "two types for three operands",
       .format = "$operands attr-dict `:` type($operands)",
       .types = {"i32, i64"},
       .operands = 3,
       .lowering = "-"},
      {.name = "more directive texts than directives",
       .format = "$operands attr-dict `:` type($operands)",
       .types = {"i32", "i32"},
       .operands = 1,
       .lowering = "-"},
      {.name = "operands and results from one directive with one type",
       .format = "$operands attr-dict `:` type($operands, $results)",
       .types = {"f16"},
       .operands = 2,
       .results = 2,
       .lowering = "t.op [f16, f16] (f16, f16) -> (f16, f16)"},
      {.name = "a shared directive with two types",
       .format = "$operands attr-dict `:` type($operands, $results)",
       .types = {"f16, f32"},
       .operands = 1,
       .results = 1,
       .lowering = "-"},
      {.name = "single operands",
       .format = "$operands[0] `,` $operands[1] attr-dict `:` type($operands[0]) `,` "
                 "type($operands[1])",
       .types = {"i8", "f32"},
       .operands = 2,
       .lowering = "t.op [] (i8, f32) -> ()"},
      {.name = "an operand index past the operands",
       .format = "$operands[0] `,` $operands[1] attr-dict `:` type($operands[0]) `,` "
                 "type($operands[1])",
       .types = {"i8", "f32"},
       .operands = 1,
       .lowering = "-"},
      {.name = "a single operand directive with two types",
       .format = "$operands[0] `,` $operands[1] attr-dict `:` type($operands[0]) `,` "
                 "type($operands[1])",
       .types = {"i8", "(f32, f32)"},
       .operands = 2,
       .lowering = "-"},
      {.name = "a declared result left without a type",
       .format = "$operands attr-dict `:` type($operands)",
       .types = {"i8"},
       .operands = 1,
       .results = 1,
       .lowering = "-"},
      {.name = "the one result",
       .format = "attr-dict `:` type($result)",
       .types = {"i8"},
       .results = 1,
       .lowering = "t.op [i8] () -> i8"},
      {.name = "the one result of two declared results",
       .format = "attr-dict `:` type($result)",
       .types = {"i8"},
       .results = 2,
       .lowering = "-"},
      {.name = "types(...) gives each operand its type",
       .format = "$operands attr-dict `:` types($operands)",
       .types = {"i8, i16"},
       .operands = 2,
       .lowering = "t.op [] (i8, i16) -> ()"},
      {.name = "types(...) with too few types",
       .format = "$operands attr-dict `:` types($operands)",
       .types = {"i8"},
       .operands = 2,
       .lowering = "-"},
      {.name = "a captured attribute loses its trailing dictionary",
       .format = "$attr(value) attr-dict `:` type($results)",
       .types = {"i32"},
       .constants = {" 42 {a = 1} "},
       .results = 1,
       .lowering = "t.op [i32] () -> i32 {value=42}"},
      {.name = "a captured attribute without its text",
       .format = "$attr(value) attr-dict `:` type($results)",
       .types = {"i32"},
       .results = 1,
       .lowering = "-"},
      {.name = "the callee",
       .format = "$callee `(` $operands `)` attr-dict `:` type($operands)",
       .types = {"i8"},
       .operands = 1,
       .symbol = " @g ",
       .lowering = "t.op [] (i8) -> () {callee=@g}"},
      {.name = "the callee under its call-target name",
       .format = "$callee `(` $operands `)` attr-dict `:` type($operands)",
       .types = {"i8"},
       .operands = 1,
       .symbol = "@g",
       .call_target = "target",
       .lowering = "t.op [] (i8) -> () {target=@g}"},
      {.name = "the callee without a symbol",
       .format = "$callee `(` $operands `)` attr-dict `:` type($operands)",
       .types = {"i8"},
       .operands = 1,
       .lowering = "-"},
      {.name = "nothing to type",
       .format = "attr-dict",
       .lowering = "t.op [] () -> ()"},
      {.name = "more declared results than the text can spell",
       .format = "attr-dict `:` type($results)",
       .types = {"i8"},
       .results = 1'000'000,
       .lowering = "-"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(lower(c), c.lowering);
  }
}

}  // namespace
}  // namespace kavrel::semantic::lowering
