/*
 * Pins what RegistryConfig::from_json accepts, what it refuses and the exact wording and position
 * of its errors. The refusal table compares whole messages, so a change in check order, field
 * order or column counting shows up as a failing row. The accepting tests compare the parsed value
 * with one built by hand, or look at single fields. The last test leaves JSON aside and checks
 * that shape_entries and format_entries list a map in key order while pointing into it.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dialect/config/registry_config.hpp"

namespace kavrel::dialect::config {
namespace {

// The members are views, so the text behind them has to outlive the table. Literals do; a message
// put together at run time needs a named string.
struct ReadErrorCase {
  std::string_view name;
  std::string_view text;
  std::string_view message;
};

// The unknown-field message lists the fields in this order, including the optional ones, so adding
// or moving a field changes the expected text.
constexpr std::string_view CONFIG_FIELDS =
    "one of `imports`, `presets`, `builtins`, `operation_shapes`, `operation_formats`, "
    "`operation_alternatives`";

// Positions count from 1. An error about a key or a value of the wrong type points at its first
// character: in `{"builtins":null,...` the null starts at column 13. A missing field is only known
// once the record ends, so it points at the closing brace: column 2 for `{}`. A refused import is
// reported at the bracket after its string, column 24 for `/abs.json`.
TEST(RegistryConfigFromJson, RefusesWithExactMessages) {
  // Kept in a local string because the table row only views it. The second `comment` quote mark is
  // not the position: column 38 is where the key opens, after 37 characters of valid input.
  const std::string unknown_top = std::string("unknown field `comment`, expected ") +
                                  std::string(CONFIG_FIELDS) + " at line 1 column 38";
  // Arrays meet two different refusals. One that is too short or too long to be read by position
  // fails with a length message and a column. One that can be read by position, such as four lists
  // or `["a.b","unary_operand"]`, gets as far as the object check and is refused there. An empty
  // grammar record takes the second way too, since both of its fields are optional.
  const ReadErrorCase cases[] = {
      {.name = "empty object reports builtins",
       .text = "{}",
       .message = "missing field `builtins` at line 1 column 2"},
      {.name = "builtins reported before operation_shapes",
       .text = R"({"presets":[]})",
       .message = "missing field `builtins` at line 1 column 14"},
      {.name = "builtins missing alone",
       .text = R"({"operation_shapes":[]})",
       .message = "missing field `builtins` at line 1 column 23"},
      {.name = "operation_shapes missing",
       .text = R"({"builtins":[]})",
       .message = "missing field `operation_shapes` at line 1 column 15"},
      {.name = "unknown top-level key",
       .text = R"({"builtins":[],"operation_shapes":[],"comment":1})",
       .message = unknown_top},
      {.name = "repeated key with equal values",
       .text = R"({"builtins":[],"builtins":[]})",
       .message = "duplicate field `builtins` at line 1 column 16"},
      {.name = "string where the configuration belongs",
       .text = R"("x")",
       .message = "invalid type: string, expected struct RegistryConfig at line 1 column 1"},
      {.name = "null list",
       .text = R"({"builtins":null,"operation_shapes":[]})",
       .message = "invalid type: null, expected a sequence at line 1 column 13"},
      {.name = "number in a name list",
       .text = R"({"builtins":[1],"operation_shapes":[]})",
       .message = "invalid type: number, expected a string at line 1 column 14"},
      {.name = "empty import",
       .text = R"({"imports":[""],"builtins":[],"operation_shapes":[]})",
       .message = "registry imports must be non-empty relative paths at line 1 column 15"},
      {.name = "absolute import",
       .text = R"({"imports":["/abs.json"],"builtins":[],"operation_shapes":[]})",
       .message = "registry imports must be non-empty relative paths at line 1 column 24"},
      {.name = "absolute import on a later line",
       .text = "{\n  \"builtins\": [],\n  \"operation_shapes\": [],\n  \"imports\": [\"\"]\n}",
       .message = "registry imports must be non-empty relative paths at line 4 column 17"},
      {.name = "shape record without name",
       .text = R"({"builtins":[],"operation_shapes":[{"shape":"unary_operand"}]})",
       .message = "missing field `name` at line 1 column 60"},
      {.name = "empty shape record reports name first",
       .text = R"({"builtins":[],"operation_shapes":[{}]})",
       .message = "missing field `name` at line 1 column 37"},
      {.name = "format record without format",
       .text = R"({"builtins":[],"operation_shapes":[],"operation_formats":[{"name":"a.b"}]})",
       .message = "missing field `format` at line 1 column 72"},
      {.name = "unknown key in a shape record",
       .text =
           R"({"builtins":[],"operation_shapes":[{"name":"a.b","shape":"unary_operand","extra":1}]})",
       .message = "unknown field `extra`, expected one of `name`, `shape`, `callee_attribute` at "
                  "line 1 column 74"},
      {.name = "unknown key in a grammar record",
       .text = "{\"builtins\":[],\"operation_shapes\":[],\"operation_alternatives\":[\n"
               "{\"name\":\"a.b\",\"alternatives\":[{\"shap\":\"call_like\"}]}]}",
       .message = "unknown field `shap`, expected `shape` or `format` at line 2 column 32"},
      {.name = "shape name in the wrong case",
       .text = R"({"builtins":[],"operation_shapes":[{"name":"a.b","shape":"Call_like"}]})",
       .message = "unknown variant `Call_like`, expected one of `func_like`, `call_like`, "
                  "`binary_operands`, `optional_typed_operands`, "
                  "`attr_first_optional_typed_operands`, `unary_operand`, `variadic_operands`, "
                  "`literal_attribute`, `operand_clauses`, `region_clauses` at line 1 column 58"},
      {.name = "null required shape",
       .text = R"({"builtins":[],"operation_shapes":[{"name":"a.b","shape":null}]})",
       .message = "invalid type: null, expected variant identifier at line 1 column 58"},
      {.name = "null name",
       .text = R"({"builtins":[],"operation_shapes":[{"name":null,"shape":"call_like"}]})",
       .message = "invalid type: null, expected a string at line 1 column 44"},
      {.name = "object where a shape record's list belongs",
       .text = R"({"builtins":[],"operation_shapes":{}})",
       .message = "invalid type: object, expected a sequence at line 1 column 35"},
      {.name = "string where a record belongs",
       .text = R"({"builtins":[],"operation_shapes":["a.b"]})",
       .message = "invalid type: string, expected struct OperationShapeConfig at line 1 column 36"},
      {.name = "positional configuration too short",
       .text = "[]",
       .message = "invalid length 0, expected struct RegistryConfig with 6 elements at line 1 "
                  "column 2"},
      {.name = "positional shape record too short",
       .text = R"({"builtins":[],"operation_shapes":[["a.b"]]})",
       .message = "invalid length 1, expected struct OperationShapeConfig with 3 elements at "
                  "line 1 column 42"},
      {.name = "positional configuration too long",
       .text = "[[],[],[],[],[],[],[]]",
       .message = "invalid length 7, expected fewer elements in array at line 1 column 20"},
      {.name = "trailing characters",
       .text = R"({"builtins":[],"operation_shapes":[]} x)",
       .message = "trailing characters at line 1 column 39"},
      {.name = "not JSON",
       .text = "{builtins}",
       .message = "key must be a string at line 1 column 2"},
      {.name = "configuration as an array of four lists",
       .text = "[[],[],[],[]]",
       .message = "registry and operation records must be JSON objects"},
      {.name = "shape record as an array",
       .text = R"({"builtins":[],"operation_shapes":[["a.b","unary_operand"]]})",
       .message = "registry and operation records must be JSON objects"},
      {.name = "format record as an array",
       .text = R"({"builtins":[],"operation_shapes":[],"operation_formats":[["a.b","attr-dict"]]})",
       .message = "registry and operation records must be JSON objects"},
      {.name = "alternatives record as an array",
       .text = R"({"builtins":[],"operation_shapes":[],"operation_alternatives":[["a.b",[]]]})",
       .message = "registry and operation records must be JSON objects"},
      {.name = "grammar record as an empty array",
       .text =
           R"({"builtins":[],"operation_shapes":[],"operation_alternatives":[{"name":"a.b","alternatives":[[]]}]})",
       .message = "registry and operation records must be JSON objects"},
  };
  for (const ReadErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = RegistryConfig::from_json(c.text);
    // Stops the test here on an unexpected success, because error() may only be called when there
    // is no value.
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(json::to_string(config.error()), c.message);
  }
}

// The object check concerns the input as a whole and reports no place in it, so callers have to
// cope with an error whose position is empty.
TEST(RegistryConfigFromJson, ObjectCheckCarriesNoPosition) {
  auto config = RegistryConfig::from_json("[[],[],[],[]]");
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message, RECORDS_MUST_BE_OBJECTS);
  EXPECT_FALSE(config.error().position.has_value());
}

// Only `builtins` and `operation_shapes` are required. The other four lists may be left out and
// then equal the empty lists of a default-constructed configuration.
TEST(RegistryConfigFromJson, SmallestConfigurationHasSixEmptyLists) {
  auto config = RegistryConfig::from_json(R"({"builtins": [], "operation_shapes": []})");
  ASSERT_TRUE(config.has_value()) << json::to_string(config.error());
  EXPECT_EQ(*config, RegistryConfig{});
}

// Keys come in a different order from the struct's fields here, both at the top level and in the
// `t.loop` record, so the reader has to match by name and not by place.
TEST(RegistryConfigFromJson, ReadsEveryField) {
  auto config = RegistryConfig::from_json(R"json({
    "operation_alternatives": [
      {"name": "t.pick", "alternatives": [{"shape": "call_like"}, {"format": "$callee attr-dict", "shape": null}],
       "callee_attribute": "target"}
    ],
    "imports": ["base.json", "../shared/common.json", "dir/./x.json"],
    "presets": ["arith", "arith"],
    "builtins": ["func.func", "func.func"],
    "operation_shapes": [
      {"name": "t.call", "shape": "call_like", "callee_attribute": null},
      {"shape": "region_clauses", "name": "t.loop"},
      {"name": "t.call2", "shape": "call_like", "callee_attribute": "fn"}
    ],
    "operation_formats": [{"name": "t.cast", "format": "$operands attr-dict", "callee_attribute": null}]
  })json");
  ASSERT_TRUE(config.has_value()) << json::to_string(config.error());

  RegistryConfig expected;
  // The reader keeps lists as written: repeated names are not merged, and `dir/./x.json` keeps its
  // dot segment.
  expected.imports = {"base.json", "../shared/common.json", "dir/./x.json"};
  expected.presets = {"arith", "arith"};
  expected.builtins = {"func.func", "func.func"};
  // An explicit null and an absent `callee_attribute` both read as nullopt, as `t.call` and
  // `t.loop` show.
  expected.operation_shapes = {
      {.name = "t.call", .shape = OperationShape::CallLike, .callee_attribute = std::nullopt},
      {.name = "t.loop", .shape = OperationShape::RegionClauses, .callee_attribute = std::nullopt},
      {.name = "t.call2", .shape = OperationShape::CallLike, .callee_attribute = "fn"},
  };
  expected.operation_formats = {
      {.name = "t.cast", .format = "$operands attr-dict", .callee_attribute = std::nullopt}};
  // Within an alternative, null is allowed for `shape` and means the same as leaving it out. In an
  // `operation_shapes` record the same null is an error, because the shape is required there.
  expected.operation_alternatives = {
      {.name = "t.pick",
       .alternatives = {{.shape = OperationShape::CallLike, .format = std::nullopt},
                        {.shape = std::nullopt, .format = "$callee attr-dict"}},
       .callee_attribute = "target"}};
  EXPECT_EQ(*config, expected);
}

// The names must stand in the order of the enum's values, because the index of each one is
// compared with the numeric value of the parsed shape. `call_like` at index 1 has to parse to
// value 1.
TEST(RegistryConfigFromJson, ReadsEachShapeName) {
  const std::string_view names[] = {
      "func_like",
      "call_like",
      "binary_operands",
      "optional_typed_operands",
      "attr_first_optional_typed_operands",
      "unary_operand",
      "variadic_operands",
      "literal_attribute",
      "operand_clauses",
      "region_clauses",
  };
  for (std::size_t value = 0; value < std::size(names); ++value) {
    SCOPED_TRACE(names[value]);
    // The raw string ends right after the quote that opens the shape's value. The name follows,
    // and the last piece closes the quote, the record, the list and the object.
    std::string text = R"({"builtins":[],"operation_shapes":[{"name":"a.b","shape":")" +
                       std::string(names[value]) + "\"}]}";
    auto config = RegistryConfig::from_json(text);
    ASSERT_TRUE(config.has_value()) << json::to_string(config.error());
    ASSERT_EQ(config->operation_shapes.size(), 1u);
    EXPECT_EQ(static_cast<std::size_t>(config->operation_shapes[0].shape), value);
    // Turning the value back into text must give the name that was read, so both directions agree
    // on the spelling.
    EXPECT_EQ(operation_shape_name(config->operation_shapes[0].shape), names[value]);
  }
}

// The reader only refuses empty and absolute paths. It lets `..` through even where the path
// climbs above its start, as `x/../../y` does, and it stores the text without normalizing it.
TEST(RegistryConfigFromJson, AcceptsRelativeImports) {
  for (std::string_view path : {"a.json", "../up.json", "dir/b.json", "./c.json", "x/../../y"}) {
    SCOPED_TRACE(path);
    std::string text =
        R"({"imports":[")" + std::string(path) + R"("],"builtins":[],"operation_shapes":[]})";
    auto config = RegistryConfig::from_json(text);
    ASSERT_TRUE(config.has_value()) << json::to_string(config.error());
    ASSERT_EQ(config->imports.size(), 1u);
    EXPECT_EQ(config->imports[0], path);
  }
}

// A reader that recursed on each bracket could run out of stack on input like this. The type check
// ends the read at the second bracket: column 13 opens the list, and column 14 holds an array
// where a string is due.
TEST(RegistryConfigFromJson, SurvivesDeepNesting) {
  // The brackets are left unclosed on purpose of the check: a type error, not an end-of-input
  // error, shows that the rest was not needed for the answer.
  std::string text = R"({"builtins":)" + std::string(100000, '[');
  auto config = RegistryConfig::from_json(text);
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(json::to_string(config.error()),
            "invalid type: array, expected a string at line 1 column 14");
}

TEST(PairLists, FollowNameOrderAndViewTheMaps) {
  const std::map<std::string, OperationShape> shapes = {{"b.x", OperationShape::UnaryOperand},
                                                        {"a.y", OperationShape::CallLike}};
  // The entries point into the map, so it has to be a named object that outlives the list and
  // keeps its keys.
  auto shape_list = shape_entries(shapes);
  ASSERT_EQ(shape_list.size(), 2u);
  EXPECT_EQ(shape_list[0].name, "a.y");
  EXPECT_EQ(shape_list[0].shape, OperationShape::CallLike);
  EXPECT_EQ(shape_list[1].name, "b.x");
  // Comparing addresses instead of text proves that the name is a view of the map's key and not of
  // a copy.
  EXPECT_EQ(shape_list[1].name.data(), shapes.find("b.x")->first.data());

  const std::map<std::string, std::string> formats = {{"z.f", "attr-dict"}, {"Z.f", "$operands"}};
  auto format_list = format_entries(formats);
  ASSERT_EQ(format_list.size(), 2u);
  // Byte order: upper-case letters sort before lower-case ones.
  EXPECT_EQ(format_list[0].name, "Z.f");
  EXPECT_EQ(format_list[0].format, "$operands");
  EXPECT_EQ(format_list[1].name, "z.f");
}

}  // namespace
}  // namespace kavrel::dialect::config
