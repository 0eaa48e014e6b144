// Parses arbitrary bytes with the empty registry, the baseline registry or a
// registry that gives the names x.s0 .. x.s9 the ten shapes, x.f0 .. x.f2
// declarative formats and x.al alternatives. Aborts unless the parse builds a
// tree, the tree verifies and the token texts give back the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dialect/operation_grammar.hpp"
#include "dialect/operation_shape.hpp"
#include "dialect/registry.hpp"
#include "dialect/registry_entries.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"
#include "source/source.hpp"

namespace {

using kavrel::dialect::DialectRegistry;
using kavrel::dialect::OperationShape;

DialectRegistry build_every_form_registry() {
  // Entries refer to their names, which must outlive the extension calls.
  std::vector<std::string> names;
  for (int shape = 0; shape < 10; ++shape) names.push_back("x.s" + std::to_string(shape));
  std::vector<kavrel::dialect::ShapeEntry> shapes;
  for (std::size_t shape = 0; shape < names.size(); ++shape) {
    shapes.push_back({.name = names[shape], .shape = static_cast<OperationShape>(shape)});
  }
  const std::vector<kavrel::dialect::FormatEntry> formats = {
      {.name = "x.f0", .format = "$operands attr-dict `:` type($operands)"},
      {.name = "x.f1",
       .format = "`(` $operands `)` attr-dict `:` type($operands) `->` type($results)"},
      {.name = "x.f2", .format = "$callee `(` $operands `)` attr-dict `:` type($operands)"},
  };
  const std::vector<kavrel::dialect::OperationGrammarConfig> grammars = {
      {.shape = OperationShape::BinaryOperands, .format = std::nullopt},
      {.shape = std::nullopt, .format = "$operands attr-dict `:` type($operands)"},
  };
  const std::vector<kavrel::dialect::AlternativesEntry> alternatives = {
      {.name = "x.al", .grammars = grammars}};
  auto registry = DialectRegistry::baseline().extend_operation_shapes(shapes);
  if (registry) registry = registry->extend_operation_formats(formats);
  if (registry) registry = registry->extend_operation_alternatives(alternatives);
  if (!registry) std::abort();
  return *std::move(registry);
}

// The first byte chooses the registry, so one corpus exercises all three.
const DialectRegistry& registry_for(std::span<const std::uint8_t> bytes) {
  static const DialectRegistry empty;
  static const DialectRegistry every_form = build_every_form_registry();
  switch (bytes.empty() ? 0 : bytes.front() % 3) {
    case 0:
      return empty;
    case 1:
      return DialectRegistry::baseline();
    default:
      return every_form;
  }
}

// Small limits now and then, so that the depth gates and the recovery's
// closer stack are reached with short inputs too.
kavrel::parser::GrammarLimits limits_for(std::span<const std::uint8_t> bytes) {
  kavrel::parser::GrammarLimits limits;
  if (!bytes.empty() && bytes.back() % 4 == 0) {
    limits.max_delimiter_depth = bytes.back() % 8;
    limits.max_payload_bytes = 16;
    limits.max_numeric_literal_bytes = 4;
  }
  return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto source = kavrel::source::Source::create(bytes);
  if (!source) std::abort();
  auto syntax = kavrel::parser::grammar::parse_owned_operations_with_registry(
      kavrel::lexer::lex(*source), source->text(), registry_for(bytes), limits_for(bytes));
  if (!syntax) std::abort();
  const auto& tree = *syntax->tree;
  if (!tree.verify()) std::abort();
  std::size_t offset = 0;
  for (const auto& token : tree.tokens()) {
    if (token.start != offset || token.end < token.start) std::abort();
    offset = token.end;
  }
  if (offset != size) std::abort();
  for (const auto& diagnostic : syntax->diagnostics) {
    if (diagnostic.range.end < diagnostic.range.start || diagnostic.range.end > size) std::abort();
  }
  return 0;
}
