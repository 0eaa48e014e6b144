#pragma once
// Parsing a whole token array into a syntax tree.

#include <expected>
#include <string_view>

#include "lexer/lexer.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/parse_limits.hpp"
#include "parser/syntax/parsed_syntax.hpp"

namespace kavrel::parser::grammar {

// The file loop: operations, alias definitions and file metadata up to Eof,
// all inside one File node. The parser must be fresh.
Status produce_operation_events(Parser& parser);

// Takes the lexed tokens whole (they become the tree's), runs the file loop
// and builds the tree. A fatal fault of the event stream releases everything
// and is returned.
std::expected<syntax::ParsedSyntax, representation::CompactError>
parse_owned_operations_with_registry(lexer::Lexed&& lexed, std::string_view source,
                                     const dialect::DialectRegistry& registry,
                                     GrammarLimits limits);

}  // namespace kavrel::parser::grammar
