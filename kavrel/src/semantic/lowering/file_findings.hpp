#pragma once
// What lowering reads from a file before its operations: the alias
// definitions, and the findings of the lexer and of the parser (its error
// nodes and its diagnostics), which become semantic diagnostics.

#include <span>
#include <string>
#include <vector>

#include "lexer/token.hpp"
#include "parser/parse_diagnostic.hpp"
#include "semantic/lowering/lowering_context.hpp"
#include "semantic/lowering/registered/file_aliases.hpp"

namespace kavrel::semantic::lowering {

// Fills the context's two alias tables from the file's AliasDefinition
// nodes (`!t = i32`, `!t = type i32`, `#map = affine_map<...>`), in node
// order; names with `!` are type aliases, every other name an attribute
// alias. A definition without `=` is passed over. Gives the names defined a
// second time, whose later definition wins.
std::vector<RedefinedAlias> define_aliases(LoweringContext& context);

// "duplicate alias definition `{}`" for each duplicate, in order.
void report_duplicate_aliases(LoweringContext& context, std::span<const RedefinedAlias> duplicates);

// One Syntax diagnostic per node the parser closed with an error, when its
// kind says what was malformed; a diagnostic equal in range and message to
// one already raised is not repeated. A node whose range holds groups the
// parser refused for their nesting and no other parser finding (a region,
// container or type it refused, or one around it) is no syntax error:
// report_parser_diagnostics reports those refusals instead.
void report_error_nodes(LoweringContext& context);

// "malformed token: {}" for each finding of the lexer, in order.
void report_lexer_diagnostics(LoweringContext& context,
                              std::span<const lexer::Diagnostic> diagnostics);

// The ranges of the unparsed custom operations, merged where they overlap
// or touch, in source order.
std::vector<source::TextRange> unparsed_ranges(const LoweringContext& context);

// One diagnostic per finding of the parser that lies inside no diagnostic
// of the document so far and inside no unparsed operation (`unparsed`, as
// unparsed_ranges() gives them): a damaged stretch that the tree holds
// without an error node of its own, such as an alias definition that
// swallowed the rest of the file or a region never closed, must still
// keep the document from being complete. Repeats of one range and kind
// are reported once. A limit is named with its value in `limits`, those the
// file was parsed with.
void report_parser_diagnostics(LoweringContext& context,
                               std::span<const parser::ParseDiagnostic> diagnostics,
                               std::span<const source::TextRange> unparsed,
                               const parser::GrammarLimits& limits);

}  // namespace kavrel::semantic::lowering
