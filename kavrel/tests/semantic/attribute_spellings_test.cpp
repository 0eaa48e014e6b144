// Signatures, symbol names and call targets read from well-known
// attributes, and from properties where MLIR's generic form keeps inherent
// attributes (`<{sym_name = "f"}>`); and the schema match against the
// built-in descriptors.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/registered_schema.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

using testing::DocumentBuilder;
using testing::OpParts;

// One operation made by `parts(builder)` in a fresh document.
struct OneOperation {
  // Must be the document `op` was made in: the id is looked up in it, and the tests pass the two
  // together.
  Document document;
  OperationId op;
};

// The parts come as a function because their types and attributes have to be created in the same
// builder that makes the operation, and that builder exists only inside this call. Each table row
// therefore gets a document of its own, and nothing one row adds can reach another.
OneOperation make_one(std::string_view name,
                      const std::function<OpParts(DocumentBuilder&)>& parts) {
  DocumentBuilder b;
  OpParts built = parts(b);
  // The id is taken before `finish`, which consumes the builder; the tests then use it against the
  // finished document.
  const OperationId op = b.root(name, std::move(built));
  return {std::move(b).finish(), op};
}

// A function type with the given input and result counts (all i32),
// spelled as `spelling`.
AttributeId function_type_attribute(DocumentBuilder& b, std::size_t inputs, std::size_t results,
                                    std::string_view spelling) {
  // The counts and the spelling are independent, and nothing here checks that they agree. Callers
  // rely on that to pair a well-formed function type with odd spacing or with text that has no
  // arrow.
  TypeValue::Function function;
  const TypeValue i32 = b.type_value(b.integer_type(32));
  function.inputs.assign(inputs, i32);
  function.results.assign(results, i32);
  return b.attribute(AttributeValue::Type{TypeValue(std::move(function))}, spelling);
}

// Each row builds one `func.func` and compares the whole signature text; `nullopt` means the
// operation has no signature, which differs from an empty one such as `() -> ()`.
TEST(OperationSignatureTest, SignaturesFromFunctionTypeOrType) {
  const struct {
    const char* label;
    std::function<OpParts(DocumentBuilder&)> parts;
    std::optional<std::string> signature;
  } cases[] = {
      {"one parenthesised result loses its parentheses",
       [](DocumentBuilder& b) {
         // The result's parentheses go while those around the inputs stay.
         return OpParts().attribute("function_type",
                                    function_type_attribute(b, 2, 1, "(i32, i32) -> (i32)"));
       },
       "(i32, i32) -> i32"},
      {"and is trimmed again",
       [](DocumentBuilder& b) {
         // Spaces sit at both ends and inside the result's parentheses, and none surround the
         // arrow. The text left after the parentheses go, `  i32 `, needs a trim of its own, and
         // the arrow comes back with one space on each side.
         return OpParts().attribute("function_type",
                                    function_type_attribute(b, 1, 1, "  (i32)->(  i32 ) "));
       },
       "(i32) -> i32"},
      {"two results keep theirs",
       [](DocumentBuilder& b) {
         // Without the parentheses the result list would read `i32, i32`, so they may be dropped
         // for a single result but not here.
         return OpParts().attribute("function_type",
                                    function_type_attribute(b, 1, 2, "(i32) -> (i32, i32)"));
       },
       "(i32) -> (i32, i32)"},
      {"no inputs and no results",
       [](DocumentBuilder& b) {
         return OpParts().attribute("function_type", function_type_attribute(b, 0, 0, "() -> ()"));
       },
       "() -> ()"},
      {"type stands in for a missing function_type",
       [](DocumentBuilder& b) {
         return OpParts().attribute("type", function_type_attribute(b, 1, 1, "(i32) -> i32"));
       },
       "(i32) -> i32"},
      {"but not for one holding another type",
       [](DocumentBuilder& b) {
         // The fallback to `type` depends on `function_type` being absent, not on it being
         // unusable. Here it is present but holds `i32`, so the answer is `nullopt` although
         // `type` holds a good function type.
         return OpParts()
             .attribute("function_type", b.type_attribute(b.integer_type(32)))
             .attribute("type", function_type_attribute(b, 1, 1, "(i32) -> i32"));
       },
       std::nullopt},
      {"a function_type property (generic form)",
       [](DocumentBuilder& b) {
         return OpParts().property("function_type",
                                   function_type_attribute(b, 1, 1, "(i32) -> (i32)"));
       },
       "(i32) -> i32"},
      {"the property comes before the attribute, as MLIR reads it",
       [](DocumentBuilder& b) {
         // Both entries would give a valid signature, and the two differ, so the answer shows
         // which one was read.
         return OpParts()
             .property("function_type", function_type_attribute(b, 0, 0, "() -> ()"))
             .attribute("function_type", function_type_attribute(b, 1, 1, "(i32) -> i32"));
       },
       "() -> ()"},
      {"a spelling without an arrow",
       [](DocumentBuilder& b) {
         // The type value itself is a complete function with one input and one result. The
         // expected `nullopt` shows that the signature is read from the spelling and is not
         // rebuilt from the type when the spelling can't be split at an arrow.
         return OpParts().attribute("function_type", function_type_attribute(b, 1, 1, "(i32)"));
       },
       std::nullopt},
      {"no attribute", [](DocumentBuilder&) { return OpParts(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const OneOperation one = make_one("func.func", c.parts);
    EXPECT_EQ(one.document.operation_signature(one.op), c.signature);
  }
}

TEST(OperationSymbolNameTest, StringsDecodeAndSymbolsJoin) {
  const struct {
    const char* label;
    std::function<OpParts(DocumentBuilder&)> parts;
    std::optional<std::string> name;
  } cases[] = {
      {"a string with an escaped quote",
       [](DocumentBuilder& b) {
         // The expected name is the three characters a, quote, b: no surrounding quotes and no
         // backslash.
         return OpParts().attribute("sym_name", b.string_attribute("a\"b"));
       },
       "a\"b"},
      {"a symbol of two segments",
       [](DocumentBuilder& b) {
         return OpParts().attribute("sym_name", b.symbol_attribute({"outer", "inner"}));
       },
       "outer::inner"},
      {"a property (generic form)",
       [](DocumentBuilder& b) { return OpParts().property("sym_name", b.string_attribute("f")); },
       "f"},
      {"a string that does not decode",
       [](DocumentBuilder& b) {
         // Built from the quoted source form directly, so that the bad escape `\q` reaches the
         // decoder. A failed decode gives no name at all, not the raw text.
         return OpParts().attribute("sym_name",
                                    b.attribute(AttributeValue::String{"\"\\q\""}, "\"\\q\""));
       },
       std::nullopt},
      {"another kind",
       [](DocumentBuilder& b) {
         return OpParts().attribute("sym_name", b.integer_attribute(1, b.integer_type(32)));
       },
       std::nullopt},
      {"no sym_name", [](DocumentBuilder&) { return OpParts(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const OneOperation one = make_one("func.func", c.parts);
    EXPECT_EQ(one.document.operation_symbol_name(one.op), c.name);
  }
}

TEST(OperationCalleeTest, TheCalleeAttributeByPrecedence) {
  const struct {
    const char* label;
    std::function<OpParts(DocumentBuilder&)> parts;
    // The segments joined with `::`, without `@` or quotes; `nullopt` when the attribute is
    // neither a symbol nor a string.
    std::optional<std::string> callee;
    // The attribute as written, whatever its kind, so it can be present where `callee` is not.
    std::optional<std::string> spelling;
  } cases[] = {
      {"callee before kCallee",
       [](DocumentBuilder& b) {
         // `kCallee` is added first, so taking the first match in order of insertion would give
         // `k` and fail.
         return OpParts()
             .attribute("kCallee", b.symbol_attribute({"k"}))
             .attribute("callee", b.symbol_attribute({"c"}));
       },
       "c", "@c"},
      {"kCallee alone",
       [](DocumentBuilder& b) { return OpParts().attribute("kCallee", b.symbol_attribute({"k"})); },
       "k", "@k"},
      {"the declared name before both",
       [](DocumentBuilder& b) {
         // `callee_attribute` declares which attribute names the target; the attribute itself
         // still has to be added, as the last line does.
         return OpParts()
             .callee_attribute("target")
             .attribute("callee", b.symbol_attribute({"c"}))
             .attribute("target", b.symbol_attribute({"t"}));
       },
       "t", "@t"},
      {"a declared name the operation lacks is passed over",
       [](DocumentBuilder& b) {
         return OpParts().callee_attribute("target").attribute("callee", b.symbol_attribute({"c"}));
       },
       "c", "@c"},
      {"a callee property (generic form)",
       [](DocumentBuilder& b) { return OpParts().property("callee", b.symbol_attribute({"p"})); },
       "p", "@p"},
      {"a nested symbol",
       [](DocumentBuilder& b) {
         // The segment `a b` has a space, so the spelling must quote it, while the joined name
         // leaves it bare.
         return OpParts().attribute("callee", b.symbol_attribute({"m", "a b"}));
       },
       "m::a b", "@m::@\"a b\""},
      {"a string callee",
       [](DocumentBuilder& b) { return OpParts().attribute("callee", b.string_attribute("s")); },
       "s", "\"s\""},
      {"another kind has a spelling but no segments",
       [](DocumentBuilder& b) { return OpParts().attribute("callee", b.bool_attribute(true)); },
       std::nullopt, "true"},
      {"no callee", [](DocumentBuilder&) { return OpParts(); }, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const OneOperation one = make_one("func.call", c.parts);
    EXPECT_EQ(one.document.operation_callee(one.op), c.callee);
    EXPECT_EQ(one.document.operation_callee_spelling(one.op), c.spelling);
    // The attribute is found exactly when a spelling is expected, which includes the bool row,
    // where `callee` is `nullopt`.
    EXPECT_EQ(one.document.operation_callee_attribute(one.op).has_value(), c.spelling.has_value());
  }
}

TEST(OperationCalleeTest, SegmentsKeepTheirComponents) {
  const OneOperation one = make_one("func.call", [](DocumentBuilder& b) {
    return OpParts().attribute("callee", b.symbol_attribute({"m", "f"}));
  });
  EXPECT_EQ(one.document.operation_callee_segments(one.op), (std::vector<std::string>{"m", "f"}));
  // Same owner and slot but the next generation, so a lookup by index alone would wrongly find the
  // live operation's callee.
  const OperationId stale{one.op.owner, one.op.index, one.op.generation + 1};
  EXPECT_EQ(one.document.operation_callee_attribute(stale), std::nullopt);
}

TEST(RegisteredSchemaTest, MatchesTheBaselineDescriptor) {
  const struct {
    const char* label;
    const char* operation_name;
    // The name whose descriptor is tried. It differs from `operation_name` in one row, where an
    // `arith.constant` carrying a `callee` must still not match `func.call`.
    const char* asked;
    std::function<OpParts(DocumentBuilder&)> parts;
    bool matches;
  } cases[] = {
      {"a call with its callee", "func.call", "func.call",
       [](DocumentBuilder& b) { return OpParts().attribute("callee", b.symbol_attribute({"f"})); },
       true},
      {"a call without one", "func.call", "func.call", [](DocumentBuilder&) { return OpParts(); },
       false},
      {"the callee as a property", "func.call", "func.call",
       [](DocumentBuilder& b) { return OpParts().property("callee", b.symbol_attribute({"f"})); },
       true},
      {"a name the baseline does not describe", "test.op", "test.op",
       [](DocumentBuilder&) { return OpParts(); }, false},
      {"another name", "arith.constant", "func.call",
       [](DocumentBuilder& b) { return OpParts().attribute("callee", b.symbol_attribute({"f"})); },
       false},
      {"a constant with two results", "arith.constant", "arith.constant",
       [](DocumentBuilder& b) {
         // The `value` attribute is present and valid, so this row differs from the next in its
         // result count alone.
         const TypeId i32 = b.integer_type(32);
         return OpParts().results({i32, i32}).attribute("value", b.integer_attribute(1, i32));
       },
       false},
      {"a constant with one", "arith.constant", "arith.constant",
       [](DocumentBuilder& b) {
         const TypeId i32 = b.integer_type(32);
         return OpParts().results({i32}).attribute("value", b.integer_attribute(1, i32));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const OneOperation one = make_one(c.operation_name, c.parts);
    EXPECT_EQ(registered_schema_matches(one.document, one.op, c.asked), c.matches);
  }
}

}  // namespace
}  // namespace kavrel::semantic
