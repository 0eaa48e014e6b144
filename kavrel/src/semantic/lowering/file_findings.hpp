#pragma once
// What lowering reads from a file before its operations: the alias
// definitions, and the findings of the lexer and of the parser's error
// nodes, which become semantic diagnostics.

#include <span>
#include <string>
#include <vector>

#include "lexer/token.hpp"
#include "semantic/lowering/lowering_context.hpp"

namespace kavrel::semantic::lowering {

// A name defined a second time: the later definition wins.
struct DuplicateAlias {
  std::string name;
  source::TextRange range;
};

// Fills the context's two alias tables from the file's AliasDefinition
// nodes (`!t = i32`, `!t = type i32`, `#map = affine_map<...>`), in node
// order; names with `!` are type aliases, every other name an attribute
// alias. A definition without `=` is passed over.
std::vector<DuplicateAlias> define_aliases(LoweringContext& context);

// "duplicate alias definition `{}`" for each duplicate, in order.
void report_duplicate_aliases(LoweringContext& context, std::span<const DuplicateAlias> duplicates);

// One Syntax diagnostic per node the parser closed with an error, when its
// kind says what was malformed; a diagnostic equal in range and message to
// one already raised is not repeated.
void report_error_nodes(LoweringContext& context);

// "malformed token: {}" for each finding of the lexer, in order.
void report_lexer_diagnostics(LoweringContext& context,
                              std::span<const lexer::Diagnostic> diagnostics);

}  // namespace kavrel::semantic::lowering
