// Whether a name may become the name of a new custom registry entry.

#include <cstdint>
#include <string>

#include "dialect/registry.hpp"
#include "lexer/lexer.hpp"
#include "source/source.hpp"

namespace kavrel::dialect {
namespace {

// Exactly one bare identifier, covering the whole name: no surrounding
// blanks, no second token, nothing the lexer complains about.
bool is_one_bare_identifier(std::string_view name) {
  std::expected<source::Source, source::SourceError> source = source::Source::create(name);
  if (!source) {
    return false;
  }
  lexer::Lexed lexed = lexer::lex_with_limits(*source, lexer::NO_FILE_LIMIT, lexer::NO_TOKEN_LIMIT);
  return lexed.diagnostics.empty() && lexed.tokens.size() == 2 &&
         lexed.tokens[0].kind == lexer::TokenKind::BareIdentifier;
}

}  // namespace

std::expected<void, DeclarativeRegistryError> validate_custom_operation_name(
    const DialectRegistry& registry, std::string_view name) {
  using E = DeclarativeRegistryError;
  if (name.empty()) {
    return std::unexpected(E{E::EmptyOperation{}});
  }
  if (name.size() > source::MAX_SOURCE_BYTES || !is_one_bare_identifier(name)) {
    return std::unexpected(E{E::InvalidOperationName{std::string(name)}});
  }
  if (registry.custom_operation(name) != nullptr) {
    return std::unexpected(E{E::RegisteredOperation{std::string(name)}});
  }
  return {};
}

}  // namespace kavrel::dialect
