// The tensor literals of dense and sparse payloads as MLIR takes them
// apart: the shape of nested lists, the numbers stored, and the texts it
// does not read.

#include "semantic/lowering/values/attributes/tensor_literal.hpp"

#include <gtest/gtest.h>

#include <format>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::semantic::values::attributes {
namespace {

using Form = TensorLiteral::Form;

constexpr std::string_view INCONSISTENT =
    "tensor literal is invalid; ranks are not consistent between elements";
// Also the answer where an element is due and none stands, as after the comma in `[1,]`.
constexpr std::string_view NO_ELEMENT = "expected element literal of primitive type";

// Records every element it is shown, and refuses the element `refused`.
class RecordingJudge final : public ElementJudge {
 public:
  // `refused` is kept as a view, so its text must outlive the judge. The empty default refuses
  // nothing.
  explicit RecordingJudge(std::string_view refused = "") : refused_(refused) {}

  // The element is recorded before it is judged, so a refused one is the last entry in `seen`. The
  // comparison uses the text with its sign: `-2` does not refuse a plain `2`.
  std::optional<std::string> judge(const LiteralElement& element) override {
    seen.push_back(
        {element.token, element.negative, std::string(element.text), std::string(element.digits)});
    if (!refused_.empty() && element.text == refused_) {
      return "refused " + std::string(element.text);
    }
    return std::nullopt;
  }

  // `text` is the element as written, sign and inner blanks included; `digits` leaves the sign
  // out, so `- 0x2` has the digits `0x2`. Both are copies, so the record does not depend on the
  // views the judge was given.
  struct Seen {
    LiteralToken token;
    bool negative;
    std::string text;
    std::string digits;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  std::vector<Seen> seen;

 private:
  std::string_view refused_;
};

// Each level of lists adds a dimension, outermost first: `[[1, 2], [3, 4], [5, 6]]` has shape {3,
// 2} and stores 6. Pairs add numbers but no dimension, so `[(1, 2), (3, 4)]` has shape {2} and
// stores 4. A lone string is a form of its own that stores nothing here, while strings in a list
// count as elements.
TEST(TensorLiteralTest, ListsGiveTheirShapeAndElementsAreCounted) {
  struct Case {
    std::string_view text;
    Form form;
    std::vector<std::uint64_t> shape;
    std::uint64_t stored;
    bool pairs = false;
  };
  const Case cases[] = {
      {"", Form::Absent, {}, 0},
      {"  // nothing\n", Form::Absent, {}, 0},
      {"1", Form::Element, {}, 1},
      {"- 1.5", Form::Element, {}, 1},
      {"true", Form::Element, {}, 1},
      {"\"a\"", Form::String, {}, 0},
      {"(1, 2)", Form::Element, {}, 2, true},
      {"((1, 2), 3)", Form::Element, {}, 3, true},
      {"[]", Form::List, {0}, 0},
      {"[ ]", Form::List, {0}, 0},
      {"[[], []]", Form::List, {2, 0}, 0},
      {"[[[]], [[]]]", Form::List, {2, 1, 0}, 0},
      {"[1, 2, 3]", Form::List, {3}, 3},
      {"[[1, 2], [3, 4], [5, 6]]", Form::List, {3, 2}, 6},
      {"[[[1], [2]]]", Form::List, {1, 2, 1}, 2},
      {"[(1, 2), (3, 4)]", Form::List, {2}, 4, true},
      {"[\"a\", \"]\"]", Form::List, {2}, 2},
      {"[1, // a comment ]\n 2]", Form::List, {2}, 2},
      {"[0x1F, -0x2, 1.e3, 2.5E-1, false]", Form::List, {5}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto literal = read_tensor_literal(c.text, 0, true, true, nullptr);
    ASSERT_TRUE(literal.has_value()) << literal.error();
    EXPECT_EQ(literal->form, c.form);
    EXPECT_EQ(literal->shape, c.shape);
    EXPECT_EQ(literal->stored, c.stored);
    EXPECT_EQ(literal->has_pairs, c.pairs);
    // Nothing may be left over, even for an absent literal, whose comment and line feed are passed
    // over.
    EXPECT_EQ(literal->end, c.text.size());
  }
}

// Shapes are compared even when no element is stored: `[[[]], []]` is refused because one sublist
// has a dimension more than the other. A number ends at the first byte that cannot continue it, so
// `[1abc]` and `[0x, 1]` fail at the letter, where a comma or `]` was due. A minus sign commits
// the reader to a number, which gives `[1, -]` a message of its own.
TEST(TensorLiteralTest, WhatMlirDoesNotReadIsRefusedWithItsMessage) {
  struct Case {
    std::string_view text;
    std::string_view refusal;
  };
  const Case cases[] = {
      // Lists side by side of different shapes or depths.
      {"[[1, 2], [3]]", INCONSISTENT},
      {"[[1, 2], 3]", INCONSISTENT},
      {"[1, [2, 3]]", INCONSISTENT},
      {"[[], [1]]", INCONSISTENT},
      {"[[], [[1]]]", INCONSISTENT},
      {"[[[]], []]", INCONSISTENT},
      {"[[[1]], [[2], [3]]]", INCONSISTENT},
      // Elements MLIR's lexer does not make.
      {"nan", NO_ELEMENT},
      {"[inf]", NO_ELEMENT},
      {"[+1]", NO_ELEMENT},
      {"[.5]", NO_ELEMENT},
      {"[#a]", NO_ELEMENT},
      {"[1,]", NO_ELEMENT},
      {"[,1]", NO_ELEMENT},
      {"[()]", NO_ELEMENT},
      {"[1, -]", "expected integer or floating point literal"},
      {"[- x]", "expected integer or floating point literal"},
      {"[1 2]", "expected ']'"},
      {"[[1, 2] [3, 4]]", "expected ']'"},
      {"[0x, 1]", "expected ']'"},
      {"[1abc]", "expected ']'"},
      {"[1", "expected ']'"},
      {"(1 2)", "expected ',' between complex elements"},
      {"(1, 2, 3)", "expected ')' after complex elements"},
      {"(1, 2", "expected ')' after complex elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto literal = read_tensor_literal(c.text, 0, true, true, nullptr);
    ASSERT_FALSE(literal.has_value());
    EXPECT_EQ(literal.error(), c.refusal);
  }
}

// A point alone is fraction enough, so `1.e3` is read, and the `e` of `0x1e3` is a hexadecimal
// digit. An `E` without digits after it is refused as well.
TEST(TensorLiteralTest, AnExponentFollowsAFraction) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> number;
  };
  const Case cases[] = {
      {"1e3", "1e3"},
      {"[1.0, -2E-3]", "2E-3"},
      {"(1e+3, 2.0)", "1e+3"},
      {"[1E]", "1E"},
      {"1.e3", std::nullopt},
      {"[1.5e3, 2.5E-3]", std::nullopt},
      {"0x1e3", std::nullopt},
      {"[\"1e3\"]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto literal = read_tensor_literal(c.text, 0, true, true, nullptr);
    if (c.number) {
      ASSERT_FALSE(literal.has_value());
      // The message quotes the number without its sign: `-2E-3` is reported as `2E-3`.
      EXPECT_EQ(literal.error(),
                std::format("number `{}` has an exponent but no fraction", *c.number));
    } else {
      EXPECT_TRUE(literal.has_value());
    }
  }
}

TEST(TensorLiteralTest, TheLiteralEndsWhereItsValueEnds) {
  // A sparse payload holds two literals; the reading stops after the first.
  const std::string_view text = "[[0, 1]], [1]";
  const auto indices = read_tensor_literal(text, 0, false, false, nullptr);
  ASSERT_TRUE(indices.has_value());
  // `end` is the offset just past the literal, here 8, where the comma stands.
  EXPECT_EQ(text.substr(indices->end), ", [1]");
  // The second reading starts after the comma, at 9, and skips the blank by itself. Its `end`
  // counts from the start of the whole text, not from 9, and so equals the full length of 13.
  const auto values = read_tensor_literal(text, indices->end + 1, true, false, nullptr);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(values->end, text.size());
  EXPECT_EQ(values->shape, std::vector<std::uint64_t>{1});
  // Without `absent` something must stand there.
  const auto missing = read_tensor_literal(" ", 0, true, false, nullptr);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), NO_ELEMENT);
}

// Both halves of a pair are shown to the judge one by one, in the order written.
TEST(TensorLiteralTest, TheJudgeSeesEveryElementAndTheFirstRefusalIsKept) {
  using Seen = RecordingJudge::Seen;
  RecordingJudge judge("-2");
  const auto literal =
      read_tensor_literal("[(1, - 0x2), 3.0, \"s\", true, -2, 4]", 0, true, true, &judge);
  // A judge's refusal does not fail the reading: the literal comes back whole with the refusal
  // beside it, so a caller must check `element_refusal` as well as the result.
  ASSERT_TRUE(literal.has_value());
  EXPECT_EQ(literal->element_refusal, std::optional<std::string>("refused -2"));
  // After its refusal the judge is asked no more.
  const std::vector<Seen> expected = {
      {LiteralToken::Integer, false, "1", "1"},
      {LiteralToken::HexInteger, true, "- 0x2", "0x2"},
      {LiteralToken::Float, false, "3.0", "3.0"},
      {LiteralToken::String, false, "\"s\"", "\"s\""},
      {LiteralToken::Boolean, false, "true", "true"},
      {LiteralToken::Integer, true, "-2", "2"},
  };
  EXPECT_EQ(judge.seen, expected);

  // Without `hex` a lone string is an element.
  RecordingJudge strings;
  const auto element = read_tensor_literal("\"0x01\"", 0, false, false, &strings);
  ASSERT_TRUE(element.has_value());
  EXPECT_EQ(element->form, Form::Element);
  EXPECT_EQ(strings.seen.size(), 1u);
}

// One call per level could exhaust the stack at this depth. Lists and pairs are tried separately,
// as both can nest.
TEST(TensorLiteralTest, DeepNestingIsReadWithoutRecursion) {
  constexpr std::size_t DEPTH = 200000;
  const std::string text = std::string(DEPTH, '[') + "1" + std::string(DEPTH, ']');
  const auto literal = read_tensor_literal(text, 0, true, true, nullptr);
  ASSERT_TRUE(literal.has_value());
  EXPECT_EQ(literal->shape, std::vector<std::uint64_t>(DEPTH, 1));
  // The pairs nest in their first half, like `((1, 2), 2)`: the innermost `1` and one `2` per
  // level make DEPTH + 1 stored numbers.
  const std::string pairs = std::string(DEPTH, '(') + "1" + [] {
    std::string tail;
    for (std::size_t i = 0; i < DEPTH; ++i) {
      tail += ", 2)";
    }
    return tail;
  }();
  const auto pair = read_tensor_literal(pairs, 0, true, true, nullptr);
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->stored, DEPTH + 1);
}

// The payload's `<` takes one level, so `[[[1]]]` fills the depth of 4 and one more bracket passes
// it. The literal limit counts a number's bytes without its sign: `-0x1` has three and fits,
// `1.25` has four and does not. Strings are not measured.
TEST(TensorLiteralTest, TheReadingStopsWhereTheParserRefusedTheLiteral) {
  // A payload's scan holds its `<` and each group open around an opener:
  // with a depth of 4 the fourth nested list or pair is refused, and with a
  // literal limit of 3 a number of four bytes.
  const parser::GrammarLimits limits{.max_delimiter_depth = 4, .max_numeric_literal_bytes = 3};
  struct Case {
    std::string_view text;
    bool past;
  };
  const Case cases[] = {
      {"[[[1]]]", false},
      {"[[[[1]]]]", true},
      {"[[[1]], [[2]], [[[3]]]]", true},
      {"[[(1, 2)]]", false},
      {"[[[(1, 2)]]]", true},
      {"(((1, 2), 3), 4)", false},
      {"((((1, 2), 3), 4), 5)", true},
      {"[123, -0x1, 1.5]", false},
      {"[1, 1234]", true},
      {"[1, -0x123]", true},
      {"[1.25]", true},
      {"[\"1234\", true]", false},
      // What the reading meets before the refused group is refused for
      // itself: a missing comma, a list beside an element.
      {"[1 2, [[[[1]]]]]", false},
      {"[1, [[[2]]]]", false},
      {"[1, 2], [[[[1]]]]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto literal = read_tensor_literal(c.text, 0, true, true, nullptr, &limits);
    // A reading that fails with a message counts as not past the limit. `[1, [[[2]]]]` fails on
    // the list beside an element before its deepest group is met, and `[1, 2], [[[[1]]]]` ends
    // after its first literal.
    EXPECT_EQ(literal.has_value() && literal->past_parser_limit, c.past);
    // Without the parser's limits the text is read whole.
    const auto whole = read_tensor_literal(c.text, 0, true, true, nullptr);
    EXPECT_FALSE(whole.has_value() && whole->past_parser_limit);
  }
}

// Sizes are printed as unsigned 64-bit numbers, so the largest one does not turn into -1. An empty
// shape still shows its brackets.
TEST(TensorLiteralTest, ShapesAreListedAsMlirListsThem) {
  EXPECT_EQ(shape_text({}), "[]");
  EXPECT_EQ(shape_text({3}), "[3]");
  EXPECT_EQ(shape_text({2, 0, 18446744073709551615u}), "[2, 0, 18446744073709551615]");
}

}  // namespace
}  // namespace kavrel::semantic::values::attributes
