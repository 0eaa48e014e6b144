// Parses arbitrary bytes with the empty registry. Aborts unless the parse
// builds a tree, the tree verifies and the token texts give back the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dialect/registry.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"
#include "source/source.hpp"

namespace {

const kavrel::dialect::DialectRegistry& empty_registry() {
  static const kavrel::dialect::DialectRegistry registry;
  return registry;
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
      kavrel::lexer::lex(*source), source->text(), empty_registry(), limits_for(bytes));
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
