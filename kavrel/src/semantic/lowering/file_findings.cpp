#include "semantic/lowering/file_findings.hpp"

#include <algorithm>
#include <format>
#include <unordered_set>

#include "semantic/lowering/values/semantic_diagnostics.hpp"

namespace kavrel::semantic::lowering {
namespace {

using representation::NodeId;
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

// The message and kind of a finding of the parser; the texts are those the
// parser's own diagnostics show, read with the file's grammar limits.
std::pair<std::string, SemanticDiagnosticKind> parser_finding(
    const parser::ParseDiagnostic& diagnostic, const parser::GrammarLimits& limits) {
  using Tag = parser::ParseDiagnosticKind::Tag;
  switch (diagnostic.kind.tag()) {
    case Tag::UnknownCustomOperation:
      return {"unknown custom operation", SemanticDiagnosticKind::Syntax};
    case Tag::ShapeMismatch:
      return {std::format("custom operation does not match registered shape `{}`",
                          dialect::operation_shape_name(diagnostic.kind.shape())),
              SemanticDiagnosticKind::Syntax};
    case Tag::FormatMismatch:
      return {"custom operation does not match its registered format",
              SemanticDiagnosticKind::Syntax};
    case Tag::ProgressLimit:
      return {"parser recovery made no progress", SemanticDiagnosticKind::ResourceLimit};
    case Tag::DepthLimit:
      return {std::string(parser::depth_limit_message(diagnostic.kind.depth_bound())),
              SemanticDiagnosticKind::ResourceLimit};
    case Tag::Syntax:
      break;
  }
  return {parser::syntax_message(diagnostic.kind.syntax_limit(), limits),
          SemanticDiagnosticKind::Syntax};
}

// Ranges sorted by start and merged where they overlap or touch.
std::vector<source::TextRange> merged(std::vector<source::TextRange> ranges) {
  std::ranges::stable_sort(ranges, {}, &source::TextRange::start);
  std::vector<source::TextRange> result;
  for (const source::TextRange& range : ranges) {
    if (!result.empty() && range.start <= result.back().end) {
      result.back().end = std::max(result.back().end, range.end);
    } else {
      result.push_back(range);
    }
  }
  return result;
}

// Whether one of the merged ranges holds all of `range`.
bool covered(std::span<const source::TextRange> ranges, source::TextRange range) {
  const auto after = std::ranges::upper_bound(ranges, range.start, {}, &source::TextRange::start);
  return after != ranges.begin() && std::prev(after)->end >= range.end;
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
    // A node whose error flag comes only from a group the parser refused
    // for its nesting (its own `{`, or one nested in it: a dictionary is
    // flagged for the array it holds) is no syntax error; the refusal,
    // reported with the parser's findings, says what stopped it.
    if (!message || !range || context.parse_refusals.only_refusals_within(*range) ||
        !raised.insert({*range, message->data()}).second) {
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

std::vector<source::TextRange> unparsed_ranges(const LoweringContext& context) {
  std::vector<source::TextRange> ranges;
  for (const NodeId node : context.syntax.operations) {
    if (context.tree.node(node).kind == SyntaxKind::UnparsedCustomOperation) {
      if (const auto range = context.range(node)) {
        ranges.push_back(*range);
      }
    }
  }
  return merged(std::move(ranges));
}

void report_parser_diagnostics(LoweringContext& context,
                               std::span<const parser::ParseDiagnostic> diagnostics,
                               std::span<const source::TextRange> unparsed,
                               const parser::GrammarLimits& limits) {
  std::vector<source::TextRange> raised;
  raised.reserve(context.document.diagnostics.size());
  for (const SemanticDiagnostic& finding : context.document.diagnostics) {
    raised.push_back(finding.range);
  }
  const std::vector<source::TextRange> explained = merged(std::move(raised));
  struct Reported {
    source::TextRange range;
    parser::ParseDiagnosticKind::Tag tag;
    bool operator==(const Reported&) const = default;
  };
  struct ReportedHash {
    std::size_t operator()(const Reported& reported) const {
      return std::hash<source::TextRange>{}(reported.range) * 31 +
             static_cast<std::size_t>(reported.tag);
    }
  };
  std::unordered_set<Reported, ReportedHash> reported;
  for (const parser::ParseDiagnostic& diagnostic : diagnostics) {
    if (covered(unparsed, diagnostic.range) || covered(explained, diagnostic.range) ||
        !reported.insert({diagnostic.range, diagnostic.kind.tag()}).second) {
      continue;
    }
    auto [message, kind] = parser_finding(diagnostic, limits);
    values::push_diagnostic(context.document, kind, diagnostic.range, std::move(message));
  }
}

}  // namespace kavrel::semantic::lowering
