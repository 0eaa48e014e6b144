// Source-preserving output of documents that lowering made from text,
// changed as an edit would change them: the output reads back, lowers
// strictly again and is structurally equal to the changed document, while
// the untouched text around each replacement keeps the source's own names.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preserving_support.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::testing {
namespace {

constexpr std::string_view SOURCE = R"("builtin.module"() ({
  %a, %b:2 = "test.def"() : () -> (i32, i32, i32)
  %sum = "test.add"(%a, %b#1) {k = 1 : i32} : (i32, i32) -> i32  // the sum
  "test.mark"() {k = 2 : i32} : () -> ()
  "test.br"(%sum) [^next : (%a : i32)] : (i32) -> ()
^next(%x: i32):  // the loop
  "test.loop"(%x) ({
    "test.inner"(%x, %sum) : (i32, i32) -> ()
  }) : (i32) -> ()
  "test.ret"(%x) : (i32) -> ()
}) : () -> ()
)";

// The document of `text`, lowered strictly; none when it is incomplete.
std::optional<semantic::Document> lowered(std::string_view text, semantic::RetentionMode mode) {
  const auto parsed = parse_input(text);
  if (!parsed) {
    return std::nullopt;
  }
  semantic::LoweringResult result = semantic::lowering::lower_with_registry(
      *parsed, false, mode, dialect::DialectRegistry::empty());
  return std::move(result.document);
}

semantic::OperationId operation_named(const semantic::Document& document, std::string_view name) {
  for (const semantic::Operation& operation : document.operations) {
    if (document.string(operation.name) == name) {
      return operation.id;
    }
  }
  throw std::runtime_error("no operation " + std::string(name));
}

struct LoweredCase {
  std::string_view name;
  std::function<void(semantic::Document&)> edit;
  // The text that the change replaces, and what takes its place.
  std::string_view from;
  std::string_view to;
};

const LoweredCase CASES[] = {
    {"one changed attribute on an operation with operands and results",
     [](semantic::Document& d) {
       const semantic::OperationId add = operation_named(d, "test.add");
       const auto marked = d.operation_attributes(operation_named(d, "test.mark"));
       set_attributes(d, add, {{"k", marked->front().attribute}});
       d.dirty_operations.insert(add);
     },
     // The attribute prints in its canonical spelling.
     R"({k = 1 : i32})", R"({k = 2:i32})"},
    {"a rewired operand inside a block",
     [](semantic::Document& d) {
       const semantic::OperationId ret = operation_named(d, "test.ret");
       set_operands(d, ret, {semantic::OperationResult{operation_named(d, "test.add"), 0}});
       d.dirty_blocks.insert(*record_of(d, ret).parent);
     },
     // The block is printed again from its label on; the comment after the
     // label lies inside it.
     R"(^next(%x: i32):  // the loop
  "test.loop"(%x) ({
    "test.inner"(%x, %sum) : (i32, i32) -> ()
  }) : (i32) -> ()
  "test.ret"(%x) : (i32) -> ())",
     R"(^next(%x : i32):
  "test.loop"(%x) ({
    "test.inner"(%x, %sum) : (i32, i32) -> ()
  }) : (i32) -> ()
  "test.ret"(%sum) : (i32) -> ())"},
    {"an operation holding a region and one inside it, each cut out on its own",
     [](semantic::Document& d) {
       const semantic::OperationId loop = operation_named(d, "test.loop");
       const semantic::OperationId inner = operation_named(d, "test.inner");
       const semantic::OperationId def = operation_named(d, "test.def");
       set_operands(d, loop, {semantic::OperationResult{def, 0}});
       set_operands(d, inner,
                    {semantic::OperationResult{def, 2},
                     semantic::OperationResult{operation_named(d, "test.add"), 0}});
       d.dirty_operations.insert(loop);
       d.dirty_operations.insert(inner);
     },
     // The loop is printed anew around the text of its region, which keeps
     // its own layout.
     R"("test.loop"(%x) ({
    "test.inner"(%x, %sum) : (i32, i32) -> ()
  }) : (i32) -> ())",
     R"("test.loop"(%a) ({
    "test.inner"(%b#1, %sum) : (i32, i32) -> ()
  }) : (i32) -> ())"},
    {"a changed operation holding a region keeps the text of the region",
     [](semantic::Document& d) {
       const semantic::OperationId loop = operation_named(d, "test.loop");
       set_operands(d, loop, {semantic::OperationResult{operation_named(d, "test.def"), 0}});
       d.dirty_operations.insert(loop);
     },
     R"("test.loop"(%x) ({)", R"("test.loop"(%a) ({)"},
};

TEST(PreservingLoweredTest, ChangedDocumentsReadBackStructurallyEqual) {
  for (const LoweredCase& c : CASES) {
    SCOPED_TRACE(c.name);
    std::optional<semantic::Document> document = lowered(SOURCE, semantic::RetentionMode::Hybrid);
    ASSERT_TRUE(document.has_value());
    c.edit(*document);
    const std::string output = preserved_text(*document);

    std::string expected(SOURCE);
    expected.replace(expected.find(c.from), c.from.size(), c.to);
    EXPECT_EQ(output, expected);
    const std::optional<semantic::Document> again =
        lowered(output, semantic::RetentionMode::Semantic);
    ASSERT_TRUE(again.has_value()) << output;
    EXPECT_TRUE(printer::compare::structurally_eq(*document, *again)) << output;
    // The comparison sees the change.
    EXPECT_FALSE(printer::compare::structurally_eq(
        *lowered(SOURCE, semantic::RetentionMode::Semantic), *again));
  }
}

}  // namespace
}  // namespace kavrel::testing
