/*
 * Turns raw bytes into a ParsedFile: the bytes become a Source, its text is lexed, and the tokens
 * go to the grammar. An oversized input, a refused source and a grammar error each end the run
 * with their own ParseFileError, while lexing has no error branch.
 */
#include "parser/parsed_file.hpp"

#include <utility>

#include "dialect/registry.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"

namespace kavrel::parser {

std::expected<ParsedFile, ParseFileError> ParsedFile::parse(std::span<const std::uint8_t> bytes) {
  const ParseLimits limits;
  // An input of exactly MAX_SOURCE_BYTES still passes.
  if (bytes.size() > source::MAX_SOURCE_BYTES) {
    return std::unexpected(ParseFileError{ParseFileError::FileSize{
        .size = bytes.size(),
        .limit = source::MAX_SOURCE_BYTES,
    }});
  }
  auto source = source::Source::create(bytes);
  if (!source) return std::unexpected(ParseFileError{ParseFileError::Source{source.error()}});
  auto lexed = lexer::lex_with_limits(*source, lexer::NO_FILE_LIMIT, lexer::NO_TOKEN_LIMIT);
  // A default-constructed registry is the empty one.
  static const dialect::DialectRegistry empty_registry;
  auto syntax = grammar::parse_owned_operations_with_registry(
      std::move(lexed), source->text(), empty_registry, grammar_limits(limits));
  if (!syntax) return std::unexpected(ParseFileError{ParseFileError::Syntax{syntax.error()}});
  // The source is moved out only now, since the grammar call above still needed its text.
  return ParsedFile{
      .syntax = std::move(*syntax),
      .source = std::move(*source),
      .limits = limits,
  };
}

}  // namespace kavrel::parser
