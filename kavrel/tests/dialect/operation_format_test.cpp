// Compiling declarative operation formats: accepted texts and their step
// programs, and every refusal with its exact message.

#include "dialect/format/operation_format.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/format/unicode_space.hpp"

namespace kavrel::dialect::format {
namespace {

using representation::SyntaxKind;

// Compares what OperationFormat::parse returns with hand-written expectations: step programs for
// the texts it accepts, whole messages for those it refuses. The small builder functions make
// single steps and type targets, and typed() and concat() join them into the flat step lists of
// the first table. Later tests call the helpers beside the parser directly, namely the word
// parsers, the debug writers, the order of targets and the trimming of white space. The tests
// share no mutable state, so they can run in any order.
FormatStep open(SyntaxKind kind) { return FormatStep{FormatStep::Open{kind}}; }
FormatStep close(SyntaxKind kind) { return FormatStep{FormatStep::Close{kind}}; }
FormatStep operands() { return FormatStep{FormatStep::Capture{{FormatCapture::Operands{}}}}; }
// The index is the number that was read, not its spelling, so `$operands[0]` and a target written
// `$operands[000]` both stand for index 0.
FormatStep operand(std::size_t i) {
  return FormatStep{FormatStep::Capture{{FormatCapture::Operand{i}}}};
}
FormatStep callee() { return FormatStep{FormatStep::Capture{{FormatCapture::Callee{}}}}; }
FormatStep attribute(std::string name) {
  return FormatStep{FormatStep::Capture{{FormatCapture::Attribute{std::move(name)}}}};
}
FormatStep attr_dict() { return FormatStep{FormatStep::AttrDict{}}; }
FormatStep literal(std::string text) { return FormatStep{FormatStep::Literal{std::move(text)}}; }
// One type directive gives one Types step however many targets it lists, and the targets keep
// their written order. `plural` is true for `types(...)` and false for `type(...)`; it takes part
// in the comparison, so the two spellings are not interchangeable in an expected program.
FormatStep types(std::vector<FormatTarget> targets, bool plural = false) {
  return FormatStep{FormatStep::Types{FormatTypeCapture{std::move(targets), plural}}};
}

// The t_ builders make what a type directive assigns types to, while the builders without the
// prefix make steps. `$results` and `$result` are separate variants and compare unequal, so a row
// must use the builder that matches its text.
FormatTarget t_operands() { return FormatTarget{FormatTarget::Operands{}}; }
FormatTarget t_operand(std::size_t i) { return FormatTarget{FormatTarget::Operand{i}}; }
FormatTarget t_results() { return FormatTarget{FormatTarget::Results{}}; }
FormatTarget t_result() { return FormatTarget{FormatTarget::Result{}}; }
FormatTarget t_attribute(std::string name) {
  return FormatTarget{FormatTarget::Attribute{std::move(name)}};
}

// Steps of a type directive: the types wrapped in a FunctionType node.
std::vector<FormatStep> typed(std::vector<FormatTarget> targets, bool plural = false) {
  // Each directive gets its own node, so two directives in a row give six steps: open, types,
  // close, then the same again.
  return {open(SyntaxKind::FunctionType), types(std::move(targets), plural),
          close(SyntaxKind::FunctionType)};
}

// The elements of an initializer_list are const, so the steps are copied rather than moved. A
// plain braced list and the result of typed() can stand side by side as parts.
std::vector<FormatStep> concat(std::initializer_list<std::vector<FormatStep>> parts) {
  std::vector<FormatStep> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Three operands but two type directives: the first types operand 0, the second types operands 1
// and 2 together with the results. That makes it fit for checking that captures are counted by
// directive and not by target.
constexpr std::string_view FORMAT_A =
    "$operands[0] `,` $operands[1] `,` $operands[2] attr-dict `:` type($operands[0]) `,` "
    "type($operands[1], $operands[2], $results)";
// Captures the operands as a whole and uses a word, `to`, as a literal, where the other format
// uses punctuation.
constexpr std::string_view FORMAT_B = "$operands attr-dict `:` type($operands) `to` type($results)";

// `type_captures` counts type directives, not their targets, and stays 0 in the rows that have
// none.
struct AcceptedCase {
  std::string_view text;
  std::vector<FormatStep> steps;
  std::size_t type_captures = 0;
};

// An attribute capture opens an ArithConstantValue node. Without a type directive for that
// attribute the node closes right after the capture, as for `$attr(x)`. With one, the node stays
// open over the literals and the nested FunctionType and closes after it, so in "$attr(value) `:`
// type($attr(value)) attr-dict" the dictionary comes after the close.
TEST(OperationFormatTest, CompilesAcceptedTextsToTheirSteps) {
  // A literal ends at its closing backtick, so "`:`attr-dict" gives two steps without a space. The
  // reverse does not hold: "attr-dict`:`" is read as one word and stands in the table of refusals.
  const AcceptedCase cases[] = {
      {.text = "attr-dict", .steps = {attr_dict()}},
      {.text = "`:`", .steps = {literal(":")}},
      {.text = "`->`", .steps = {literal("->")}},
      {.text = "`:`attr-dict", .steps = {literal(":"), attr_dict()}},
      {.text = " \t\r\n\f`(` attr-dict ", .steps = {literal("("), attr_dict()}},
      {.text = FORMAT_A,
       .steps = concat({{operand(0), literal(","), operand(1), literal(","), operand(2),
                         attr_dict(), literal(":")},
                        typed({t_operand(0)}),
                        {literal(",")},
                        typed({t_operand(1), t_operand(2), t_results()})}),
       .type_captures = 2},
      {.text = FORMAT_B,
       .steps = concat({{operands(), attr_dict(), literal(":")},
                        typed({t_operands()}),
                        {literal("to")},
                        typed({t_results()})}),
       .type_captures = 2},
      {.text = "$attr(value) `:` type($attr(value)) attr-dict",
       .steps = concat({{open(SyntaxKind::ArithConstantValue), attribute("value"), literal(":")},
                        typed({t_attribute("value")}),
                        {close(SyntaxKind::ArithConstantValue), attr_dict()}}),
       .type_captures = 1},
      {.text = "$value type($value)",
       .steps = concat({{open(SyntaxKind::ArithConstantValue), attribute("value")},
                        typed({t_attribute("value")}),
                        {close(SyntaxKind::ArithConstantValue)}}),
       .type_captures = 1},
      {.text = "$attr(x)",
       .steps = {open(SyntaxKind::ArithConstantValue), attribute("x"),
                 close(SyntaxKind::ArithConstantValue)}},
      {.text = "$attr(llvm.linkage) attr-dict",
       .steps = {open(SyntaxKind::ArithConstantValue), attribute("llvm.linkage"),
                 close(SyntaxKind::ArithConstantValue), attr_dict()}},
      {.text = "$callee `(` $operands `)` attr-dict `:` type($operands) type($result)",
       .steps =
           concat({{callee(), literal("("), operands(), literal(")"), attr_dict(), literal(":")},
                   typed({t_operands()}),
                   typed({t_result()})}),
       .type_captures = 2},
      {.text = "$operands types($operands)",
       .steps = concat({{operands()}, typed({t_operands()}, true)}),
       .type_captures = 1},
      {.text = "$operands[0] type($operands[000])",
       .steps = concat({{operand(0)}, typed({t_operand(0)})}),
       .type_captures = 1},
      // A type directive may be followed directly by the next item.
      {.text = "$operands type($operands)`:`",
       .steps = concat({{operands()}, typed({t_operands()}), {literal(":")}}),
       .type_captures = 1},
      // Targets are trimmed of Unicode white space (here U+00A0 and U+2003).
      {.text = "$operands type(\u00a0$operands\u2003, $results )",
       .steps = concat({{operands()}, typed({t_operands(), t_results()})}),
       .type_captures = 1},
      {.text = "type($results)", .steps = typed({t_results()}), .type_captures = 1},
  };
  for (const AcceptedCase& c : cases) {
    // Puts the format text into each failure report, since all rows share the same assertions.
    SCOPED_TRACE(c.text);
    std::expected<OperationFormat, FormatError> format = OperationFormat::parse(c.text);
    // The message after << is evaluated only when the assertion fails, so error() is not called on
    // a result that holds a value. A failed ASSERT leaves the whole test, which also keeps the
    // lines below from reading a missing format.
    ASSERT_TRUE(format.has_value()) << format.error().message;
    EXPECT_EQ(format->steps(), c.steps);
    // The source text is kept as given, outer white space included, although that white space
    // yields no steps.
    EXPECT_EQ(format->text(), c.text);
    EXPECT_EQ(format->type_captures().size(), c.type_captures);
  }
}

// type_captures() lists the directives by their position in the text, so an index into it can be
// matched with the order of the Types steps.
TEST(OperationFormatTest, TypeCapturesFollowTextOrder) {
  std::expected<OperationFormat, FormatError> format = OperationFormat::parse(FORMAT_A);
  ASSERT_TRUE(format.has_value());
  // Must hold before the indexing below, which would otherwise read past the end.
  ASSERT_EQ(format->type_captures().size(), 2u);
  // The outer parentheses are needed because the preprocessor does not treat braces as grouping:
  // the comma before `false` would split the macro argument.
  EXPECT_EQ(format->type_captures()[0], (FormatTypeCapture{{t_operand(0)}, false}));
  EXPECT_EQ(format->type_captures()[1],
            (FormatTypeCapture{{t_operand(1), t_operand(2), t_results()}, false}));
}

// `$value` is shorthand for `$attr(value)`, both as a capture and as a type target. Steps and type
// captures are compared, but text() is left out because it keeps the two different spellings.
TEST(OperationFormatTest, ValueIsTheAttributeNamedValue) {
  auto short_form = OperationFormat::parse("$value `:` type($value)");
  auto long_form = OperationFormat::parse("$attr(value) `:` type($attr(value))");
  ASSERT_TRUE(short_form.has_value());
  ASSERT_TRUE(long_form.has_value());
  EXPECT_EQ(short_form->steps(), long_form->steps());
  EXPECT_EQ(short_form->type_captures(), long_form->type_captures());
}

// Attribute names come back in text order and without the `$attr( )` around them. Naming an
// attribute again in a type directive does not add it twice: "$value `:` type($value)" reports
// "value" once.
TEST(OperationFormatTest, ReportsCapturedAttributesAndCallee) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> attributes;
    bool callee;
  };
  // The last row captures operands alone, so it reports no attribute and no callee; it guards
  // against counting every capture as one of these.
  const Case cases[] = {
      {.text = "$attr(a) `,` $attr(b.c) attr-dict", .attributes = {"a", "b.c"}, .callee = false},
      {.text = "$value `:` type($value)", .attributes = {"value"}, .callee = false},
      {.text = "$callee attr-dict", .attributes = {}, .callee = true},
      {.text = FORMAT_B, .attributes = {}, .callee = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto format = OperationFormat::parse(c.text);
    ASSERT_TRUE(format.has_value()) << format.error().message;
    EXPECT_EQ(format->captured_attributes(), c.attributes);
    EXPECT_EQ(format->has_callee_capture(), c.callee);
  }
}

// The message is compared as a whole, so a change of wording or of a byte offset in the parser
// needs a change here too.
struct RefusedCase {
  std::string_view text;
  std::string_view message;
};

// Offsets count bytes from zero, and their base depends on the error. An unterminated literal is
// placed at its backtick: in "attr-dict `x" the word takes bytes 0 to 8 and the space byte 9,
// which gives 10. A bad literal is placed at its content, one byte later. A bad type target is
// placed right after the parenthesis, whichever target is wrong, so `$bad` in "type( $results ,
// $bad )" is reported at byte 5.
TEST(OperationFormatTest, RefusesWithTheExactMessage) {
  // Many texts break more than one rule, so the rows also fix which check speaks first. "$operands
  // $operands" with a type is refused for the repetition, and "type($operands)" alone for the
  // absent capture. `$operands[+1]` is a valid word with index 1 and fails only the rule that
  // indices start at zero, while `$operands[-1]` is no operand word at all and is refused during
  // scanning.
  const RefusedCase cases[] = {
      // Scanning.
      {.text = "", .message = "operation format must not be empty"},
      {.text = " \t\r\n\f ", .message = "operation format must not be empty"},
      {.text = "`:", .message = "unterminated literal at byte 0"},
      {.text = "attr-dict `x", .message = "unterminated literal at byte 10"},
      {.text = "``", .message = "invalid empty or whitespace literal at byte 1"},
      {.text = "`a b`", .message = "invalid empty or whitespace literal at byte 1"},
      {.text = "attr-dict `a\tb`", .message = "invalid empty or whitespace literal at byte 11"},
      {.text = "`%`", .message = "literal \"%\" must be exactly one MLIR token at byte 1"},
      {.text = "`12ab`", .message = "literal \"12ab\" must be exactly one MLIR token at byte 1"},
      {.text = "`: `", .message = "invalid empty or whitespace literal at byte 1"},
      {.text = "type($results", .message = "unterminated type directive at byte 0"},
      {.text = "$operands types(($operands)", .message = "unterminated type directive at byte 10"},
      {.text = "type($results,)", .message = "unknown type target \"\" at byte 5"},
      {.text = "type()", .message = "unknown type target \"\" at byte 5"},
      {.text = "$operands type($foo)", .message = "unknown type target \"$foo\" at byte 15"},
      {.text = "type( $results , $bad )", .message = "unknown type target \"$bad\" at byte 5"},
      {.text = "type(($results))", .message = "unknown type target \"($results)\" at byte 5"},
      {.text = "type($results, $results)", .message = "empty or duplicate type targets at byte 5"},
      {.text = "types($operands, $results)",
       .message = "types(...) only accepts $operands at byte 0"},
      {.text = "$operands types($results)",
       .message = "types(...) only accepts $operands at byte 10"},
      {.text = "attr-dict`:`", .message = "unknown directive \"attr-dict`:`\" at byte 0"},
      {.text = "$results", .message = "unknown directive \"$results\" at byte 0"},
      {.text = "$operands[-1]", .message = "unknown directive \"$operands[-1]\" at byte 0"},
      {.text = "$operands[]", .message = "unknown directive \"$operands[]\" at byte 0"},
      {.text = "attr-dict $attr(a b)", .message = "unknown directive \"$attr(a b)\" at byte 10"},
      {.text = "$attr(1a)", .message = "unknown directive \"$attr(1a)\" at byte 0"},
      {.text = "type", .message = "unknown directive \"type\" at byte 0"},
      // Validation, in the order of its checks.
      {.text = "attr-dict attr-dict", .message = "attr-dict may appear at most once"},
      {.text = "$attr(a) $attr(a)", .message = "literal attribute capture names must be unique"},
      {.text = "$value $attr(value)", .message = "literal attribute capture names must be unique"},
      {.text = "$callee $callee", .message = "$callee may appear at most once"},
      {.text = "$operands $operands[0]",
       .message = "$operands cannot be mixed with indexed operands"},
      {.text = "$operands $operands type($operands)", .message = "$operands may appear only once"},
      {.text = "$operands[1] $operands[0] type($operands)",
       .message = "indexed operands must appear once in order starting at zero"},
      {.text = "$operands[0] $operands[0]",
       .message = "indexed operands must appear once in order starting at zero"},
      {.text = "$operands[+1] type($operands)",
       .message = "indexed operands must appear once in order starting at zero"},
      {.text = "$value $callee",
       .message = "literal attributes cannot be combined with SSA operands or $callee"},
      {.text = "$operands $attr(x) type($operands)",
       .message = "literal attributes cannot be combined with SSA operands or $callee"},
      {.text = "$value attr-dict `:` type($value)",
       .message = "type($attr(value)) must follow its capture with only literals between them"},
      {.text = "type($attr(x)) $attr(x)",
       .message = "type($attr(x)) must follow its capture with only literals between them"},
      {.text = "type($operands)", .message = "type($operands) requires an operand capture"},
      {.text = "$operands type($operands[0])",
       .message = "type target $operands[0] is not captured"},
      {.text = "$operands[0] type($operands[0]) type($operands[1])",
       .message = "type target $operands[1] is not captured"},
      {.text = "type($attr(x))", .message = "type target $attr(x) is not captured"},
      {.text = "$operands type($operands) type($operands)",
       .message = "type target Operands overlaps an earlier assignment"},
      {.text = "$operands[0] type($operands[0]) type($operands)",
       .message = "type target Operands overlaps an earlier assignment"},
      {.text = "type($results) type($result)",
       .message = "type target Result overlaps an earlier assignment"},
      {.text = "$attr(x) type($attr(x)) type($attr(x))",
       .message = "type target Attribute(\"x\") overlaps an earlier assignment"},
      {.text = "$operands[0] type($operands[0]) type($operands[0])",
       .message = "type target Operand(0) is assigned more than once"},
      {.text = "$operands", .message = "every SSA operand capture needs a type assignment"},
      {.text = "$operands[0] $operands[1] type($operands[0])",
       .message = "every SSA operand capture needs a type assignment"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::expected<OperationFormat, FormatError> format = OperationFormat::parse(c.text);
    // Reading error() from a result that holds a value is undefined, so this has to stop the test
    // first.
    ASSERT_FALSE(format.has_value());
    EXPECT_EQ(format.error().message, c.message);
  }
}

// Decimal digits with an optional plus sign are accepted, and leading zeros do not matter: `007`
// is 7. 18446744073709551615 is the largest value of a 64-bit size_t; one more gives no index
// instead of wrapping round to 0. The table therefore relies on a 64-bit size_t.
TEST(OperationFormatTest, ParsesOperandWords) {
  struct Case {
    std::string_view word;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {.word = "$operands[0]", .index = 0},
      {.word = "$operands[+1]", .index = 1},
      {.word = "$operands[007]", .index = 7},
      {.word = "$operands[18446744073709551615]", .index = 18446744073709551615ull},
      {.word = "$operands[18446744073709551616]", .index = std::nullopt},
      {.word = "$operands[-1]", .index = std::nullopt},
      {.word = "$operands[+]", .index = std::nullopt},
      {.word = "$operands[]", .index = std::nullopt},
      {.word = "$operands[ 1]", .index = std::nullopt},
      {.word = "$operands[1x]", .index = std::nullopt},
      {.word = "$operands[1", .index = std::nullopt},
      {.word = "$operand[1]", .index = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(parse_operand(c.word), c.index);
  }
}

// A name is a series of identifiers joined by single dots, each starting with a letter or an
// underscore. That refuses "a..b" and "a." for an empty part, "1a" for its leading digit and "a-b"
// for the hyphen. The result is the bare name, without the `$attr( )` around it.
TEST(OperationFormatTest, ParsesAttributeCaptureWords) {
  struct Case {
    std::string_view word;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {.word = "$attr(value)", .name = "value"},
      {.word = "$attr(llvm.linkage)", .name = "llvm.linkage"},
      {.word = "$attr(_a1.B_2)", .name = "_a1.B_2"},
      {.word = "$attr()", .name = std::nullopt},
      {.word = "$attr(a..b)", .name = std::nullopt},
      {.word = "$attr(a.)", .name = std::nullopt},
      {.word = "$attr(1a)", .name = std::nullopt},
      {.word = "$attr(a-b)", .name = std::nullopt},
      {.word = "$attr(a", .name = std::nullopt},
      {.word = "$attr a)", .name = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(parse_attribute_capture(c.word), c.name);
  }
}

// These spellings end up in the refusal messages, for example "type target Operand(0) is assigned
// more than once", so changing them changes those messages as well.
TEST(OperationFormatTest, WritesTargetsInDebugForm) {
  struct Case {
    FormatTarget target;
    std::string_view text;
  };
  const Case cases[] = {
      {.target = t_operands(), .text = "Operands"},
      {.target = t_operand(12), .text = "Operand(12)"},
      {.target = t_results(), .text = "Results"},
      {.target = t_result(), .text = "Result"},
      {.target = t_attribute("a.b"), .text = "Attribute(\"a.b\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(debug_string(c.target), c.text);
  }
}

// The kind of target decides first and the payload only between targets of the same kind, so
// operand 99 still comes before the results.
TEST(OperationFormatTest, OrdersTargetsByVariantThenPayload) {
  EXPECT_LT(t_operands(), t_operand(0));
  // Indices compare as numbers; as text, "10" would come before "2".
  EXPECT_LT(t_operand(2), t_operand(10));
  EXPECT_LT(t_operand(99), t_results());
  EXPECT_LT(t_result(), t_attribute("a"));
  // Names compare by byte value, where the upper-case B (0x42) comes before the lower-case a
  // (0x61).
  EXPECT_LT(t_attribute("B"), t_attribute("a"));
}

TEST(OperationFormatTest, QuotesTextsInDebugForm) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  // The row with the NUL passes its length of 4 explicitly, because a string_view built from the
  // bare pointer would end before the NUL and leave that escape untested.
  const Case cases[] = {
      {.text = "abc", .quoted = "\"abc\""},
      {.text = "a\"b\\c", .quoted = "\"a\\\"b\\\\c\""},
      {.text = std::string_view("\t\n\r\0", 4), .quoted = "\"\\t\\n\\r\\0\""},
      {.text = "\x01\x7f", .quoted = "\"\\u{1}\\u{7f}\""},
      {.text = "'é'", .quoted = "\"'é'\""},
      {.text = "\xff", .quoted = "\"\\xff\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(debug_quote(c.text), c.quoted);
  }
}

// Trimming works on whole UTF-8 characters. U+2003 is E2 80 83, so the bytes E2 80 without a third
// one, or E2 alone at the end, are not white space and must stay.
TEST(OperationFormatTest, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {.text = " \t$x\n ", .trimmed = "$x"},
      {.text = "\u3000\u2028$x\u0085", .trimmed = "$x"},
      {.text = "\u200b$x", .trimmed = "\u200b$x"},  // zero-width space is not White_Space
      {.text = "\xe2\x80$x\xe2", .trimmed = "\xe2\x80$x\xe2"},
      {.text = "   ", .trimmed = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A text of nothing but white space gives an empty view, which is how `type()` and a trailing
    // comma come to report the target "".
    EXPECT_EQ(trim_unicode_space(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace kavrel::dialect::format
