#pragma once
// Parsed files made from text under a registry, as the Python module makes
// them, for the tests, fuzz targets and benchmarks of lowering.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dialect/registry.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"
#include "parser/parse_limits.hpp"
#include "parser/parsed_file.hpp"
#include "source/source.hpp"

namespace kavrel::testing {

// Lexes and parses `bytes` under `registry` and `limits`; none when the
// input cannot become a parsed file at all (over 4 GiB, tree too large).
inline std::optional<parser::ParsedFile> parse_input(
    std::span<const std::uint8_t> bytes,
    const dialect::DialectRegistry& registry = dialect::DialectRegistry::empty(),
    const parser::ParseLimits& limits = {}) {
  auto source = source::Source::create(bytes);
  if (!source) {
    return std::nullopt;
  }
  auto lexed = lexer::lex_with_limits(*source, limits.max_file_bytes,
                                      parser::lexer_token_limit(limits));
  auto syntax = parser::grammar::parse_owned_operations_with_registry(
      std::move(lexed), source->text(), registry, parser::grammar_limits(limits));
  if (!syntax) {
    return std::nullopt;
  }
  return parser::ParsedFile{
      .syntax = std::move(*syntax),
      .source = std::move(*source),
      .limits = limits,
  };
}

inline std::optional<parser::ParsedFile> parse_input(
    std::string_view text,
    const dialect::DialectRegistry& registry = dialect::DialectRegistry::empty(),
    const parser::ParseLimits& limits = {}) {
  return parse_input(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                    text.size()),
      registry, limits);
}

}  // namespace kavrel::testing
