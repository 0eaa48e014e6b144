// The top level of a file: operations, alias definitions, file metadata.

#include "parser/grammar/file.hpp"

#include <utility>

namespace kavrel::parser::grammar {

// file ::= (operation | alias-definition | file-metadata)* eof
Status produce_operation_events(Parser& parser) {
  const Marker file = parser.start();
  while (true) {
    if (parser.at(TokenKind::Eof)) {
      KAVREL_TRY(parser.bump());
      return parser.complete(file, SyntaxKind::File);
    }
    const std::uint32_t before = parser.position();
    KAVREL_TRY(parser.trivia());
    switch (parser.current()) {
      case TokenKind::String:
      case TokenKind::BareIdentifier:
      case TokenKind::PercentIdentifier:
        KAVREL_TRY(parser.operation());
        break;
      case TokenKind::ExclamationIdentifier:
      case TokenKind::HashIdentifier:
        if (parser.nth_nontrivia(1) == TokenKind::Equal) {
          KAVREL_TRY(parser.alias_definition());
        } else {
          KAVREL_TRY(parser.error_token());
        }
        break;
      case TokenKind::FileMetadataBegin:
        KAVREL_TRY(parser.file_metadata());
        break;
      case TokenKind::Eof:
        break;
      default:
        KAVREL_TRY(parser.error_token());
        break;
    }
    KAVREL_TRY(parser.ensure_progress(before));
  }
}

// alias-definition ::= `#name` '=' attribute | `!name` '=' 'type'? type
Status Parser::alias_definition() {
  const Marker marker = start();
  const bool type_alias = at(TokenKind::ExclamationIdentifier);
  KAVREL_TRY(bump());
  KAVREL_TRY(trivia());
  KAVREL_TRY(bump());  // the `=`, found by the caller's look-ahead
  KAVREL_TRY(trivia());
  bool clean = true;
  if (!type_alias) {
    KAVREL_TRY_VALUE(value_clean, attribute_value());
    clean = value_clean;
  } else {
    // The old keyword form `!t = type i32` is accepted whatever the word.
    if (at(TokenKind::BareIdentifier)) {
      KAVREL_TRY(bump());
      KAVREL_TRY(trivia());
    }
    if (at(TokenKind::LParen)) {
      KAVREL_TRY(function_type_with_input_count());
    } else {
      KAVREL_TRY_VALUE(type_clean, type_syntax(0));
      clean = type_clean;
    }
  }
  return complete_with_error(marker, SyntaxKind::AliasDefinition, !clean);
}

// file-metadata ::= '{-#' token* '#-}'
Status Parser::file_metadata() {
  const Marker marker = start();
  KAVREL_TRY(bump());
  while (!at(TokenKind::FileMetadataEnd) && !at(TokenKind::Eof)) KAVREL_TRY(bump());
  const bool closed = at(TokenKind::FileMetadataEnd);
  if (closed) {
    KAVREL_TRY(bump());
  } else {
    diagnostic();
  }
  return complete_with_error(marker, SyntaxKind::FileMetadata, !closed);
}

std::expected<syntax::ParsedSyntax, representation::CompactError>
parse_owned_operations_with_registry(lexer::Lexed&& lexed, std::string_view source,
                                     const dialect::DialectRegistry& registry,
                                     GrammarLimits limits) {
  lexer::Lexed owned = std::move(lexed);
  // The lexer always ends with Eof; a token array without one would leave
  // the parser nothing to stop at.
  if (owned.tokens.empty() || owned.tokens.back().kind != TokenKind::Eof) {
    const auto end = static_cast<std::uint32_t>(
        owned.tokens.empty() ? source.size() : owned.tokens.back().end);
    owned.tokens.push(end, TokenKind::Eof);
    owned.tokens.close(end);
  }
  Parser parser(owned.tokens, source, registry, limits);
  // Generic MLIR records about 1.6 events per token: one per token, and a
  // start and a finish per node.
  parser.events().reserve(owned.tokens.size() + owned.tokens.size() * 3 / 4);
  KAVREL_TRY(produce_operation_events(parser));
  auto diagnostics = parser.take_diagnostics();
  KAVREL_TRY_VALUE(tree, representation::EventBuilder::finish_parser(parser.take_events(),
                                                                     std::move(owned.tokens)));
  return syntax::ParsedSyntax{
      .diagnostics = std::move(diagnostics),
      .tree = std::make_shared<const representation::SyntaxTree>(std::move(tree)),
      .lexer_diagnostics = std::move(owned.diagnostics),
  };
}

}  // namespace kavrel::parser::grammar
