// The result type spellings of a written function type.

#include "semantic/lowering/values/operation_output_types.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parsed_file.hpp"
#include "representation/syntax_views.hpp"

namespace kavrel::semantic::values {
namespace {

// The output types of the first operation of `text`.
std::vector<std::string> outputs_of_first_operation(std::string_view text) {
  const auto file = parser::ParsedFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  EXPECT_TRUE(file.has_value());
  const representation::SyntaxTree& tree = *file->syntax.tree;
  for (const auto operation : parser::syntax::FileSyntax(tree).operations()) {
    return operation_output_types(tree, operation.node(), file->source.text());
  }
  ADD_FAILURE() << "no operation in " << text;
  return {};
}

TEST(OperationOutputTypesTest, SplitsTheResultsOfTheFunctionType) {
  struct Case {
    std::string_view text;
    std::vector<std::string> outputs;
  } cases[] = {
      {"%0:2 = \"test.op\"() : () -> (i32, tensor<4x?xf32>)", {"i32", "tensor<4x?xf32>"}},
      {"%0 = \"test.op\"(%a) : (i32) -> i64", {"i64"}},
      {"\"test.op\"() : () -> ()", {}},
      {"%0 = \"test.op\"() : () -> !llvm.struct<(i32, f32)>", {"!llvm.struct<(i32, f32)>"}},
      {"\"test.op\"() {a = 1}", {}},
      // A word after the arrow that the parser could not read as a type is
      // the result type written there.
      {"%0 = \"test.op\"() : () -> none", {"none"}},
      {"\"test.op\"() : () -> none", {"none"}},
      {"%0 = \"test.op\"() : () ->\n  none\n", {"none"}},
      {"%0 = \"test.op\"() : () -> // c\nnone", {"none"}},
      {"%0 = \"test.op\"() : () -> \"test.b\"() : () -> ()", {}},
      {"%0 = \"test.op\"() : () -> ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outputs_of_first_operation(c.text), c.outputs);
  }
}

}  // namespace
}  // namespace kavrel::semantic::values
