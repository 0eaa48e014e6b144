#include "semantic/lowering/file_findings.hpp"

#include <format>
#include <unordered_set>

#include "semantic/lowering/values/semantic_diagnostics.hpp"

namespace kavrel::semantic::lowering {
namespace {

using representation::SyntaxKind;

// The message of an error node of each kind; none for the kinds whose
// errors show elsewhere.
std::optional<std::string_view> error_node_message(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::DialectOperation:
      return "malformed registered operation";
    case SyntaxKind::Region:
    case SyntaxKind::BlockLabel:
    case SyntaxKind::BlockArgumentList:
    case SyntaxKind::BlockArgument:
      return "malformed block label or argument";
    case SyntaxKind::ResultGroup:
    case SyntaxKind::ResultNumber:
      return "malformed grouped result";
    case SyntaxKind::Successor:
    case SyntaxKind::SuccessorArguments:
      return "malformed successor argument";
    case SyntaxKind::PropertyDict:
      return "malformed property dictionary";
    case SyntaxKind::AttributeDict:
      return "malformed attribute dictionary";
    case SyntaxKind::LocationAttribute:
    case SyntaxKind::TrailingLocation:
      return "malformed trailing location";
    // Tokens the grammar could not place, standing between operations (the
    // collection keeps only those). Nothing else reports them, so without
    // this the text would vanish from a document that looks complete.
    case SyntaxKind::Error:
      return "unexpected token";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<RedefinedAlias> define_aliases(LoweringContext& context) {
  std::vector<RedefinedAlias> duplicates;
  for (const representation::NodeId node : context.syntax.alias_definitions) {
    if (const auto range = context.range(node)) {
      define_alias(context.text(*range), *range, context.type_aliases, context.attribute_aliases,
                   duplicates);
    }
  }
  return duplicates;
}

void report_duplicate_aliases(LoweringContext& context,
                              std::span<const RedefinedAlias> duplicates) {
  for (const RedefinedAlias& duplicate : duplicates) {
    values::push_diagnostic(context.document, SemanticDiagnosticKind::DuplicateDefinition,
                            duplicate.range,
                            std::format("duplicate alias definition `{}`", duplicate.name));
  }
}

void report_error_nodes(LoweringContext& context) {
  // Earlier diagnostics (duplicate aliases) never carry these messages, so
  // only the ones raised here can repeat. Each message is one fixed text,
  // told apart by its address.
  struct Raised {
    source::TextRange range;
    const char* message;
    bool operator==(const Raised&) const = default;
  };
  struct RaisedHash {
    std::size_t operator()(const Raised& raised) const {
      return std::hash<source::TextRange>{}(raised.range) ^
             std::hash<const char*>{}(raised.message) * 31;
    }
  };
  std::unordered_set<Raised, RaisedHash> raised;
  for (const representation::NodeId node : context.syntax.error_nodes) {
    const auto message = error_node_message(context.tree.node(node).kind);
    const auto range = context.tree.text_range(node);
    if (!message || !range || !raised.insert({*range, message->data()}).second) {
      continue;
    }
    values::push_diagnostic(context.document, SemanticDiagnosticKind::Syntax, *range,
                            std::string(*message));
  }
}

void report_lexer_diagnostics(LoweringContext& context,
                              std::span<const lexer::Diagnostic> diagnostics) {
  for (const lexer::Diagnostic& diagnostic : diagnostics) {
    const bool limit = diagnostic.kind == lexer::DiagnosticKind::FileLimit ||
                       diagnostic.kind == lexer::DiagnosticKind::TokenLimit;
    values::push_diagnostic(
        context.document,
        limit ? SemanticDiagnosticKind::ResourceLimit : SemanticDiagnosticKind::Syntax,
        source::TextRange{diagnostic.start, diagnostic.end},
        std::format("malformed token: {}", lexer::diagnostic_kind_name(diagnostic.kind)));
  }
}

}  // namespace kavrel::semantic::lowering
