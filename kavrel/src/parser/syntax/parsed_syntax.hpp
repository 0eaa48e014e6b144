#pragma once
// The result of parsing one token array: the tree and the findings of the
// lexer and the grammar.

#include <memory>
#include <vector>

#include "lexer/token.hpp"
#include "parser/parse_diagnostic.hpp"
#include "representation/syntax_tree.hpp"

namespace kavrel::parser::syntax {

struct ParsedSyntax {
  // Parse diagnostics in the order found.
  std::vector<ParseDiagnostic> diagnostics;
  std::shared_ptr<const representation::SyntaxTree> tree;
  // Moved from the lexer's result.
  std::vector<lexer::Diagnostic> lexer_diagnostics;
};

}  // namespace kavrel::parser::syntax
