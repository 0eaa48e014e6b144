// Parses arbitrary bytes under the empty registry, the baseline registry or
// a registry of every custom form (the names x.s0 .. x.s9 with the ten
// shapes, declarative formats x.f0 .. x.f6, alternatives x.al and a renamed
// call target), then matches every operation. Aborts unless there is one
// entry per operation, the alias tables read from the tree and the ones
// handed over give the same matches, shapes are in range, and every text
// of a match is UTF-8 when the input is.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/operation_grammar.hpp"
#include "dialect/operation_shape.hpp"
#include "dialect/registry.hpp"
#include "dialect/registry_entries.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/lowering/registered/file_aliases.hpp"
#include "semantic/lowering/registered/registered_matching.hpp"
#include "source/source.hpp"
#include "support/utf8.hpp"

namespace {

using kavrel::dialect::DialectRegistry;
using kavrel::dialect::OperationShape;
using kavrel::semantic::lowering::MatchedLowering;

// Starts from the baseline registry and adds the extra forms in three steps, so baseline
// operations stay known next to the x. names.
DialectRegistry build_every_form_registry() {
  std::vector<std::string> names;
  for (int shape = 0; shape < 10; ++shape) names.push_back("x.s" + std::to_string(shape));
  std::vector<kavrel::dialect::ShapeEntry> shapes;
  for (std::size_t shape = 0; shape < names.size(); ++shape) {
    // The index is both the digit in the name and the numeric value of the shape, so x.s3 gets the
    // shape with value 3. The bound of ten goes with the limit of 9 in check(); change them
    // together.
    shapes.push_back({.name = names[shape], .shape = static_cast<OperationShape>(shape)});
  }
  const std::vector<kavrel::dialect::FormatEntry> formats = {
      {.name = "x.f0", .format = "$operands attr-dict `:` type($operands)"},
      {.name = "x.f1", .format = "$operands attr-dict `:` type($operands) `to` type($results)"},
      {.name = "x.f2", .format = "$callee `(` $operands `)` attr-dict `:` type($operands)"},
      {.name = "x.f3", .format = "$operands attr-dict `:` type($operands, $results)"},
      {.name = "x.f4", .format = "$attr(value) attr-dict `:` type($results)"},
      {.name = "x.f5", .format = "$operands attr-dict `:` types($operands)"},
      {.name = "x.f6",
       .format = "$operands[0] `,` $operands[1] attr-dict `:` type($operands[0]) `,` "
                 "type($operands[1], $result)"},
  };
  // Each alternative gives either a shape or a format, never both. The last two formats share
  // their text up to the operand types, and only the arrow with the result types tells them apart.
  const std::vector<kavrel::dialect::OperationGrammarConfig> grammars = {
      {.shape = OperationShape::BinaryOperands, .format = std::nullopt},
      {.shape = std::nullopt, .format = "$operands attr-dict `:` type($operands)"},
      {.shape = std::nullopt,
       .format = "$operands attr-dict `:` type($operands) `->` type($results)"},
  };
  const std::vector<kavrel::dialect::AlternativesEntry> alternatives = {
      {.name = "x.al", .grammars = grammars}};
  // Each extension returns a result that may hold an error. A later step runs only if the earlier
  // ones succeeded, so one test at the end catches a refusal from any of them.
  auto registry = DialectRegistry::baseline().extend_operation_shapes(shapes);
  if (registry) registry = registry->extend_operation_formats(formats);
  if (registry) registry = registry->extend_operation_alternatives(alternatives);
  if (!registry) std::abort();
  // x.f2 is the format that spells $callee, so it is the one whose call target attribute gets
  // another name.
  return registry->with_call_target_attributes({{"x.f2", "target"}});
}

// The registries are static because the caller keeps a reference. Both are built on the first
// call, whichever one the input picks, so a broken table aborts on the first input.
const DialectRegistry& registry_for(std::span<const std::uint8_t> bytes) {
  static const DialectRegistry empty;
  static const DialectRegistry every_form = build_every_form_registry();
  // The first byte picks the registry and is still parsed as text. For example, '%' is 37, which
  // leaves 1 and picks the baseline; '"' is 34, which leaves 2 and picks every form. Remainders 2
  // and 3 share that last case, and empty input counts as 0.
  switch (bytes.empty() ? 0 : bytes.front() % 4) {
    case 0:
      return empty;
    case 1:
      return DialectRegistry::baseline();
    default:
      return every_form;
  }
}

bool utf8(std::string_view text) { return !kavrel::support::first_invalid_utf8(text); }

// The name and shape rules hold for any input. The text rules apply only to UTF-8 input, since
// invalid bytes in the source may show up again in the spellings.
void check(const MatchedLowering& match, bool input_utf8) {
  if (match.name.empty()) std::abort();
  // NO_SHAPE is the one value allowed above the range.
  if (match.shape > 9 && match.shape != MatchedLowering::NO_SHAPE) std::abort();
  if (!input_utf8) return;
  if (!utf8(match.name) || !utf8(match.lowering.function_type)) std::abort();
  for (const std::string& type : match.lowering.result_types) {
    if (!utf8(type)) std::abort();
  }
  for (const auto& [name, spelling] : match.lowering.attributes) {
    if (!utf8(name) || !utf8(spelling)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto source = kavrel::source::Source::create(bytes);
  // Failure aborts instead of returning early, here and after the parse: arbitrary bytes,
  // malformed text included, must still give a source and a tree.
  if (!source) std::abort();
  const DialectRegistry& registry = registry_for(bytes);
  auto syntax = kavrel::parser::grammar::parse_owned_operations_with_registry(
      kavrel::lexer::lex(*source), source->text(), registry, {});
  if (!syntax) std::abort();
  // Both matching calls below take this same list, so their entries can be compared position by
  // position.
  std::vector<kavrel::parser::syntax::OperationSyntax> operations;
  for (const auto operation : kavrel::parser::syntax::FileSyntax(*syntax->tree).operations()) {
    operations.push_back(operation);
  }
  const auto matches =
      kavrel::semantic::lowering::match_registered_operations(operations, *source, registry);
  // An operation that does not match still takes up an entry, an empty one.
  if (matches.size() != operations.size()) std::abort();
  const kavrel::semantic::values::SourceText text(source->bytes(), syntax->tree->tokens());
  // The second run gets its alias tables from here, while the first was given none and had to find
  // them itself. The comparison covers empty entries too, so both runs must also agree on what
  // does not match.
  const auto aliases = kavrel::semantic::lowering::read_alias_definitions(*syntax->tree, text);
  const auto given = kavrel::semantic::lowering::match_registered_operations(
      operations, text, registry, aliases.type_aliases, aliases.attribute_aliases);
  if (given != matches) std::abort();
  const bool input_utf8 = utf8(source->text());
  for (const auto& match : matches) {
    if (match) check(*match, input_utf8);
  }
  return 0;
}
