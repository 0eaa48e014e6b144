// Affine maps and integer sets lowered into a document's affine tables.

#include "semantic/lowering/values/affine/affine_lowering.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lowering/lowering_fixture.hpp"

namespace kavrel::semantic::values::affine {
namespace {

using Kind = SemanticDiagnosticKind;

// "add(d0, mul(d1, 2))"; "invalid#3" for an invalid node of diagnostic 3.
std::string describe(const Document& document, AffineExprId id) {
  // The id is an index into this document's own table, so an id must be described with the
  // document that issued it. The output is written as nested calls, which shows how operators were
  // grouped: `d0 - (d1 - 1)` and `d0 - d1 - 1` differ in text although both are correct input.
  const AffineExprValue& value = document.affine_expressions[id.index.value()];
  if (const auto* d = value.get_if<AffineExprValue::Dimension>()) {
    return "d" + std::to_string(d->position);
  }
  if (const auto* s = value.get_if<AffineExprValue::Symbol>()) {
    return "s" + std::to_string(s->position);
  }
  if (const auto* c = value.get_if<AffineExprValue::Constant>()) {
    return std::to_string(c->value);
  }
  if (const auto* invalid = value.get_if<AffineExprValue::Invalid>()) {
    // Diagnostics are numbered in the order they were reported, so this number ties the broken
    // node to one entry of the expected messages.
    return "invalid#" + std::to_string(invalid->diagnostic.index.value());
  }
  // Whatever is not one of the four kinds above is taken to be Arithmetic, and the pointer is
  // dereferenced untested. A new alternative of AffineExprValue needs its own branch before this
  // line.
  const auto& binary = *value.get_if<AffineExprValue::Arithmetic>();
  // The operator's enum value is the index into this array, so the names must stay in the order of
  // the enumerators. A reordered enum would still compile and print the wrong operator.
  static constexpr std::string_view NAMES[] = {"add", "sub", "mul", "floordiv", "ceildiv", "mod"};
  // The recursion goes as deep as the expression. It stays shallow even for the huge inputs below,
  // because those are stored as a single invalid node.
  return std::string(NAMES[static_cast<int>(binary.op)]) + "(" + describe(document, binary.lhs) +
         ", " + describe(document, binary.rhs) + ")";
}

// A relation that could not be read prints its diagnostic in the same form as an invalid
// expression, so `d0 = 0` becomes `d0 invalid#0 0`: both operands survive and the middle part
// alone is broken.
std::string relation_text(const ConstraintRelation& relation) {
  switch (relation.kind()) {
    case ConstraintRelation::Kind::Equal:
      return "==";
    case ConstraintRelation::Kind::GreaterEqual:
      return ">=";
    case ConstraintRelation::Kind::LessEqual:
      return "<=";
    default:
      return "invalid#" + std::to_string(relation.diagnostic()->index.value());
  }
}

// "(2, 1) [d0 + s0, ...]" for a map, "(1, 0) [d0 >= 0, ...]" for a set.
std::string describe(const Document& document, const AttributeValue& attribute) {
  // Each result or constraint brings its own leading blank and there is no separator, so a map
  // without results is just its counts, as in `(0, 0)`.
  std::string text;
  if (const auto* map = attribute.get_if<AttributeValue::AffineMap>()) {
    const AffineMapValue& value = document.affine_maps[map->map.index.value()];
    text = "(" + std::to_string(value.dimension_count) + ", " + std::to_string(value.symbol_count) +
           ")";
    for (const AffineExprId result : value.results) {
      text += " " + describe(document, result);
    }
    return text;
  }
  // Anything that is not a map is taken to be a set. This holds for malformed spellings too:
  // `affine_map (d0) -> (d0)` lacks its `<` and still gives a map, with an invalid result.
  const auto& set = *attribute.get_if<AttributeValue::IntegerSet>();
  const IntegerSetValue& value = document.integer_sets[set.set.index.value()];
  text = "(" + std::to_string(value.dimension_count) + ", " + std::to_string(value.symbol_count) +
         ") set";
  // The two sides and the relation can each be invalid on their own, which is why a set with a
  // broken header prints three invalid parts where a map prints one.
  for (const IntegerSetConstraint& constraint : value.constraints) {
    text += " " + describe(document, constraint.lhs) + " " + relation_text(constraint.relation) +
            " " + describe(document, constraint.rhs);
  }
  return text;
}

// `value` is the text describe() must give. `messages` and `kinds` run in parallel in reporting
// order, and leaving both empty demands that nothing is reported.
struct Case {
  std::string_view spelling;
  std::string value;
  std::vector<std::string> messages;
  std::vector<Kind> kinds;
};

TEST(AffineLoweringTest, MapsSetsAndTheirDiagnostics) {
  // The expected counts show how far the reading got. A duplicate or malformed name still takes a
  // position, so `(i, i)` counts 2 and `i` means the first, d0. A broken header or separator drops
  // the counts to `(0, 0)`. When one problem is reported twice, the node points at the later
  // report: `% 2` first gives the unsupported operator as 0, then the malformed expression as 1,
  // and the result is `invalid#1`.
  const Case cases[] = {
      {"affine_map<(d0, d1) -> (d0 + d1 * 2)>", "(2, 0) add(d0, mul(d1, 2))", {}, {}},
      {"affine_map<(d0)[s0] -> (d0 - s0 + 1, -d0)>",
       "(1, 1) add(sub(d0, s0), 1) sub(0, d0)",
       {},
       {}},
      {"affine_map<(d0) -> (-d0 * 2)>", "(1, 0) mul(sub(0, d0), 2)", {}, {}},
      {"affine_map<(d0) -> (d0 floordiv 2 + d0 ceildiv 3 - d0 mod 4)>",
       "(1, 0) sub(add(floordiv(d0, 2), ceildiv(d0, 3)), mod(d0, 4))",
       {},
       {}},
      {"affine_map<(d0, d1) -> ((d0 + d1) * 2, d0 - (d1 - 1))>",
       "(2, 0) mul(add(d0, d1), 2) sub(d0, sub(d1, 1))",
       {},
       {}},
      // A blank result list is a map without results, as MLIR reads it.
      {"affine_map<() -> ()>", "(0, 0)", {}, {}},
      {"affine_map<(d0)[s0] -> ( )>", "(1, 1)", {}, {}},
      {"affine_map<(d0) -> (,)>",
       "(1, 0) invalid#0 invalid#1",
       {"missing affine expression operand", "missing affine expression operand"},
       {Kind::Affine, Kind::Affine}},
      {"affine_map<(i, i) -> (i)>",
       "(2, 0) d0",
       {"duplicate affine dimension identifier `i`"},
       {Kind::DuplicateDefinition}},
      {"affine_map<(d0, 1x)[s0, s0] -> (d0)>",
       "(2, 2) d0",
       {"malformed affine dimension identifier `1x`", "duplicate affine symbol identifier `s0`"},
       {Kind::Affine, Kind::DuplicateDefinition}},
      {"affine_map<(d0) -> (d1)>",
       "(1, 0) invalid#0",
       {"affine identifier `d1` exceeds declared dimension/symbol arity"},
       {Kind::Affine}},
      {"affine_map<(d0) -> (d0 % 2)>",
       "(1, 0) invalid#0",
       {"malformed affine expression `d0 % 2`"},
       {Kind::Affine}},
      {"affine_map<(d0) -> (d0 mod 2)>", "(1, 0) mod(d0, 2)", {}, {}},
      {"affine_map<(d0) -> (% 2)>",
       "(1, 0) invalid#1",
       {"unsupported affine operator `%`", "malformed affine expression `% 2`"},
       {Kind::Affine, Kind::Affine}},
      {"affine_map<(d0) -> (99999999999999999999)>",
       "(1, 0) invalid#0",
       {"affine integer literal `99999999999999999999` is out of range for i64"},
       {Kind::Affine}},
      {"affine_map<(d0) -> (d0 + é)>",
       "(1, 0) add(d0, invalid#0)",
       {"affine identifier `é` exceeds declared dimension/symbol arity"},
       {Kind::Affine}},
      {"affine_map<(d0) -> ((d0 + 1)>",
       "(1, 0) invalid#0",
       {"unclosed affine expression"},
       {Kind::Affine}},
      {"affine_map<(d0) (d0)>",
       "(0, 0) invalid#0",
       {"malformed affine -> separator"},
       {Kind::Affine}},
      {"affine_map<(d0) -> d0>",
       "(0, 0) invalid#0",
       {"malformed affine result or constraint list"},
       {Kind::Affine}},
      {"affine_map<(d0)[s0 -> (d0)>",
       "(0, 0) invalid#0",
       {"malformed affine symbol arity"},
       {Kind::Affine}},
      {"affine_map<>", "(0, 0) invalid#0", {"malformed affine dimension arity"}, {Kind::Affine}},
      {"affine_map<d0 -> d0>",
       "(0, 0) invalid#0",
       {"malformed affine dimension arity"},
       {Kind::Affine}},
      {"affine_map (d0) -> (d0)", "(0, 0) invalid#0", {"malformed affine value"}, {Kind::Affine}},
      {"affine_set<(d0)[s0] : (d0 - s0 >= 0, d0 == 0)>",
       "(1, 1) set sub(d0, s0) >= 0 d0 == 0",
       {},
       {}},
      {"affine_set<(d0) : (d0 <= 4)>", "(1, 0) set d0 <= 4", {}, {}},
      {"affine_set<(d0) -> (d0 >= 0)>",
       "(0, 0) set invalid#0 invalid#1 invalid#2",
       {"malformed affine : separator", "malformed affine : separator",
        "malformed affine : separator"},
       {Kind::Affine, Kind::Affine, Kind::Affine}},
      {"affine_set<(d0) : (d0 = 0)>",
       "(1, 0) set d0 invalid#0 0",
       {"invalid affine constraint operator in `d0 = 0`"},
       {Kind::Affine}},
      // `>` is no token of an expression: the left side is unclosed and
      // has tokens left over.
      {"affine_set<(d0) : ((d0 >= 0))>",
       "(1, 0) set invalid#2 invalid#0 invalid#3",
       {"missing affine constraint operator in `(d0 >= 0)`", "unclosed affine expression",
        "malformed affine expression `(d0 >= 0)`", "missing affine expression operand"},
       {Kind::Affine, Kind::Affine, Kind::Affine, Kind::Affine}},
      {"affine_set<>",
       "(0, 0) set invalid#0 invalid#1 invalid#2",
       {"malformed affine dimension arity", "malformed affine dimension arity",
        "malformed affine dimension arity"},
       {Kind::Affine, Kind::Affine, Kind::Affine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelling);
    // A fresh fixture for each case restarts the diagnostic numbers at 0, which the `invalid#`
    // texts in the table depend on.
    testing::LoweringFixture fixture;
    const AttributeValue value =
        lower_affine_attribute(c.spelling, fixture.RANGE, fixture.document());
    EXPECT_EQ(describe(fixture.document(), value), c.value);
    EXPECT_EQ(fixture.messages(), c.messages);
    EXPECT_EQ(fixture.kinds(), c.kinds);
    for (const SemanticDiagnostic& diagnostic : fixture.diagnostics()) {
      // The range passed in is repeated unchanged on each diagnostic; it is not narrowed to the
      // faulty part of the spelling.
      EXPECT_EQ(diagnostic.range, fixture.RANGE);
    }
  }
}

TEST(AffineLoweringTest, EqualMapsAndSubexpressionsShareEntries) {
  testing::LoweringFixture fixture;
  Document& document = fixture.document();
  const AttributeValue first =
      lower_affine_attribute("affine_map<(d0, d1) -> (d0 + d1 * 2)>", fixture.RANGE, document);
  // The sizes are taken between the two readings, so any entry added by the second one shows up as
  // growth.
  const std::size_t expressions = document.affine_expressions.size();
  const std::size_t maps = document.affine_maps.size();
  EXPECT_EQ(expressions, 5u);  // d0, d1, 2, d1 * 2, the sum
  // The same map without blanks. Equal values here mean that sharing goes by the structure of the
  // map and not by its spelling.
  const AttributeValue second =
      lower_affine_attribute("affine_map<(d0,d1)->(d0+d1*2)>", fixture.RANGE, document);
  EXPECT_EQ(first, second);
  EXPECT_EQ(document.affine_expressions.size(), expressions);
  EXPECT_EQ(document.affine_maps.size(), maps);
  // A unary minus is the subtraction from 0 written out.
  lower_affine_attribute("affine_map<(d0) -> (-d0, 0 - d0)>", fixture.RANGE, document);
  // This map differs from the first one and was therefore appended, which makes it the last entry
  // of the table.
  const AffineMapValue& negations = document.affine_maps.values().back();
  // These are ids, not texts: equality means that one stored node serves both spellings.
  EXPECT_EQ(negations.results[0], negations.results[1]);
  EXPECT_TRUE(document.semantically_complete);
}

TEST(AffineLoweringTest, SplitsItemsOutsideParentheses) {
  // An empty list gives one empty item, not none. In the same way `(,)` in the table above holds
  // two empty items and gets two missing operand messages.
  EXPECT_EQ(split_affine_items(""), (std::vector<std::string_view>{""}));
  // Commas inside parentheses do not split, and the blanks around an item are dropped.
  EXPECT_EQ(split_affine_items("d0, (d1, d2), d3"),
            (std::vector<std::string_view>{"d0", "(d1, d2)", "d3"}));
  // A stray `)` must not push the nesting count below zero, or the comma after it would no longer
  // count as being at the outer level.
  EXPECT_EQ(split_affine_items("a), b"), (std::vector<std::string_view>{"a)", "b"}));
}

// Expressions nest and grow no deeper than a value may; past that, one
// diagnostic and an invalid result, whatever the length of the input.
TEST(AffineLoweringTest, DeepExpressionsEndWithOneDiagnostic) {
  // Far beyond the limit of 256, so code that recursed once per level without a check would risk
  // running out of stack.
  const std::size_t levels = 100000;
  std::string parentheses = "affine_map<(d0) -> (";
  parentheses += std::string(levels, '(') + "d0" + std::string(levels, ')') + ")>";
  std::string negations = "affine_map<(d0) -> (";
  for (std::size_t i = 0; i < levels; ++i) {
    // Each minus takes the rest of the text as its operand, so the value gains one `sub(0, ...)`
    // per sign.
    negations += "- ";
  }
  negations += "d0)>";
  std::string sum = "affine_map<(d0) -> (d0";
  for (std::size_t i = 0; i < levels; ++i) {
    // Addition groups to the left, so every further term puts one more `add` on top. The text has
    // no nesting at all, yet the value is as deep as the sum is long; a check on parentheses alone
    // would miss it.
    sum += " + d0";
  }
  sum += ")>";
  for (const std::string& spelling : {parentheses, negations, sum}) {
    // The trace is cut because these spellings run to hundreds of thousands of characters.
    SCOPED_TRACE(spelling.substr(0, 40));
    testing::LoweringFixture fixture;
    const AttributeValue value =
        lower_affine_attribute(spelling, fixture.RANGE, fixture.document());
    // The dimension count survives, but the result is one invalid node and no part of the
    // expression is kept.
    EXPECT_EQ(describe(fixture.document(), value), "(1, 0) invalid#0");
    // Exactly one message: the enclosing levels must not report the same failure again while they
    // return.
    EXPECT_EQ(fixture.messages(), std::vector<std::string>{"value nests deeper than 256 levels"});
    EXPECT_EQ(fixture.kinds(), std::vector<Kind>{Kind::ResourceLimit});
  }
}

// "d0, d1, ..." with `count` names after `prefix`.
std::string numbered_names(std::string_view prefix, std::size_t count) {
  std::string names;
  for (std::size_t i = 0; i < count; ++i) {
    // The prefix is made a std::string first because two character pointers cannot be added. For
    // `d` and 3 the result is `d0, d1, d2`.
    names += (i == 0 ? "" : ", ") + std::string(prefix) + std::to_string(i);
  }
  return names;
}

// "d0 d1 ..." as describe() writes the leaves of a map's results.
std::string numbered_leaves(std::string_view prefix, std::size_t count) {
  std::string leaves;
  for (std::size_t i = 0; i < count; ++i) {
    // The leading blank lets the result be appended directly to counts such as `(17, 0)`.
    leaves += " " + std::string(prefix) + std::to_string(i);
  }
  return leaves;
}

// Long name lists are looked up through an index; every use must still
// name the first declaration, dimensions before symbols, from the
// smallest list that is indexed up to a large one.
TEST(AffineLoweringTest, LongNameListsNameTheFirstDeclaration) {
  struct LongCase {
    std::string spelling;
    std::string value;
    std::vector<std::string> messages;
  };
  const std::string dims17 = numbered_names("d", 17);
  const std::string dims4000 = numbered_names("d", 4000);
  // Names are looked up as text and their digits mean nothing. With `d5` listed twice there are 18
  // dimensions, so position 17 exists, but no name `d17` was declared and its use is invalid. It
  // is `invalid#1` because the duplicate took 0. A repeat inside one list is reported; `d3` as
  // both dimension and symbol is not.
  const LongCase cases[] = {
      {.spelling = "affine_map<(" + dims17 + ") -> (" + dims17 + ")>",
       .value = "(17, 0)" + numbered_leaves("d", 17),
       .messages = {}},
      {.spelling = "affine_map<(" + dims4000 + ") -> (" + dims4000 + ")>",
       .value = "(4000, 0)" + numbered_leaves("d", 4000),
       .messages = {}},
      // A name declared as a dimension and again as a symbol is the dimension.
      {.spelling = "affine_map<(" + dims17 + ")[" + numbered_names("s", 16) +
                   ", d3] -> (d3, s15, s0 + d16)>",
       .value = "(17, 17) d3 s15 add(s0, d16)",
       .messages = {}},
      {.spelling = "affine_map<(" + dims17 + ", d5) -> (d5, d17)>",
       .value = "(18, 0) d5 invalid#1",
       .messages = {"duplicate affine dimension identifier `d5`",
                    "affine identifier `d17` exceeds declared dimension/symbol arity"}},
      {.spelling = "affine_set<(" + dims17 + ") : (d16 - d0 >= 0)>",
       .value = "(17, 0) set sub(d16, d0) >= 0",
       .messages = {}},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.spelling.substr(0, 60));
    testing::LoweringFixture fixture;
    const AttributeValue value =
        lower_affine_attribute(c.spelling, fixture.RANGE, fixture.document());
    EXPECT_EQ(describe(fixture.document(), value), c.value);
    EXPECT_EQ(fixture.messages(), c.messages);
  }
}

TEST(AffineLoweringTest, ExpressionsUpToTheBoundAreKept) {
  testing::LoweringFixture fixture;
  std::string sum = "affine_map<(d0) -> (d0";
  // 200 additions over a leaf make 201 levels, under the limit of 256. This guards against a limit
  // that also rejects ordinary long sums.
  for (int i = 0; i < 200; ++i) {
    sum += " + d0";
  }
  sum += ")>";
  lower_affine_attribute(sum, fixture.RANGE, fixture.document());
  EXPECT_TRUE(fixture.diagnostics().empty());
}

}  // namespace
}  // namespace kavrel::semantic::values::affine
