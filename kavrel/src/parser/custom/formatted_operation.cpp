/*
 * Runs compiled operation formats against the tokens and tries alternative grammars for one
 * operation. A format attempt takes a checkpoint, reads the name and plays its steps in order over
 * one shared run state, which gathers mismatches and the operand count that later type steps rely
 * on. The verdict comes only after the last step, when finish_attempt receives the checkpoint and
 * the flag. The alternatives start from one common checkpoint; if none matches, the failure is
 * remembered and the operation goes to recovery.
 */
#include "parser/custom/formatted_operation.hpp"

#include <cstdint>
#include <variant>
#include <vector>

#include "parser/custom/clause_memo.hpp"
#include "parser/custom/shaped_operation.hpp"

namespace kavrel::parser::custom {
namespace {

using dialect::format::FormatCapture;
using dialect::format::FormatStep;
using dialect::format::FormatTarget;
using dialect::format::FormatTypeCapture;

// The state of one format run.
struct FormatRun {
  Parser& parser;
  // A stack: Open steps push and Close steps pop, so the innermost node is last.
  std::vector<Marker> open_nodes;
  // Summed over all operand captures so far, so a plural type step has to come after the captures
  // it describes.
  std::uint32_t operands = 0;
  // Steps only ever lower this flag; once false, the run stays failed.
  bool clean = true;
};

// No operand at all is a valid capture: the loop does not run and neither the count nor the flag
// changes.
Status capture_operands(FormatRun& run) {
  Parser& parser = run.parser;
  while (parser.at(TokenKind::PercentIdentifier)) {
    KAVREL_TRY_VALUE(operand, shaped_operand(parser));
    KAVREL_TRY(parser.trivia());
    run.clean = run.clean && operand;
    ++run.operands;
    if (!parser.at(TokenKind::Comma)) {
      break;
    }
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
  }
  return {};
}

Status capture(FormatRun& run, const FormatCapture& what) {
  Parser& parser = run.parser;
  if (std::holds_alternative<FormatCapture::Operands>(what.value)) {
    // The list keeps the count and the flag up to date itself, so it skips the shared update at
    // the end.
    return capture_operands(run);
  }
  bool clean = true;
  if (std::holds_alternative<FormatCapture::Operand>(what.value)) {
    KAVREL_TRY_VALUE(operand, shaped_operand(parser));
    // Counted even when the name was missing, so a plural type step still expects a type in its
    // place.
    ++run.operands;
    clean = operand;
  } else if (std::holds_alternative<FormatCapture::Callee>(what.value)) {
    KAVREL_TRY_VALUE(callee, parser.symbol_reference());
    clean = callee;
  } else {
    KAVREL_TRY_VALUE(value, parser.constant_value());
    clean = value;
  }
  run.clean = run.clean && clean;
  return {};
}

// types($operands): one type per operand counted so far, comma-separated.
Status plural_types(FormatRun& run) {
  Parser& parser = run.parser;
  // With 2 operands this reads `i32, i64`, the comma being expected before the second type only;
  // with 0 operands it reads nothing.
  for (std::uint32_t index = 0; index < run.operands; ++index) {
    if (index > 0) {
      KAVREL_TRY_VALUE(comma, parser.expect(TokenKind::Comma));
      KAVREL_TRY(parser.trivia());
      run.clean = run.clean && comma;
    }
    KAVREL_TRY_VALUE(type, parser.type_syntax(0));
    KAVREL_TRY(parser.trivia());
    run.clean = run.clean && type;
  }
  return {};
}

Status types(FormatRun& run, const FormatTypeCapture& directive) {
  Parser& parser = run.parser;
  if (directive.plural) {
    return plural_types(run);
  }
  // Only a lone operands or results target may spell its types as a parenthesised list. For other
  // targets a `(` is left to type_syntax as the start of a single type. The size test comes first
  // and guards the access to element 0.
  bool list_target =
      directive.targets.size() == 1 &&
      (std::holds_alternative<FormatTarget::Operands>(directive.targets[0].value) ||
       std::holds_alternative<FormatTarget::Results>(directive.targets[0].value));
  if (list_target && parser.at(TokenKind::LParen)) {
    KAVREL_TRY(parser.type_list_with_count(0));
    return {};
  }
  KAVREL_TRY_VALUE(type, parser.type_syntax(0));
  run.clean = run.clean && type;
  return {};
}

// Runs one step that reads tokens (not Open or Close).
Status reading_step(FormatRun& run, const FormatStep& step) {
  Parser& parser = run.parser;
  if (const auto* read = std::get_if<FormatStep::Capture>(&step.value)) {
    return capture(run, read->capture);
  }
  if (std::holds_alternative<FormatStep::AttrDict>(step.value)) {
    if (parser.at(TokenKind::LBrace)) {
      KAVREL_TRY(parser.attribute_dict());
    }
    return {};
  }
  if (const auto* literal = std::get_if<FormatStep::Literal>(&step.value)) {
    // A literal never looks ahead: a token that does not fit fails the run
    // even when a later step would accept it.
    if (parser.token_text(parser.position()) == literal->text) {
      return parser.bump();
    }
    // The token is not consumed, so the steps that follow still run and meet the same token.
    parser.diagnostic();
    run.clean = false;
    return {};
  }
  if (const auto* directive = std::get_if<FormatStep::Types>(&step.value)) {
    return types(run, directive->capture);
  }
  return {};
}

Status format_step(FormatRun& run, const FormatStep& step) {
  Parser& parser = run.parser;
  if (std::holds_alternative<FormatStep::Open>(step.value)) {
    run.open_nodes.push_back(parser.start());
    return {};
  }
  if (const auto* close = std::get_if<FormatStep::Close>(&step.value)) {
    // A Close without an open node is ignored, which keeps back() from being called on an empty
    // vector.
    if (run.open_nodes.empty()) {
      return {};
    }
    Marker node = run.open_nodes.back();
    run.open_nodes.pop_back();
    KAVREL_TRY(parser.complete(node, close->kind));
    return {};
  }
  // Trivia is taken after every reading step, even one that read nothing, so the next step starts
  // on a significant token. A node closed right after such a step therefore includes that trivia.
  KAVREL_TRY(reading_step(run, step));
  return parser.trivia();
}

}  // namespace

Result<bool> formatted_operation_attempt(Parser& parser, Marker operation,
                                         std::span<const FormatStep> steps) {
  grammar::Checkpoint start = parser.checkpoint();
  KAVREL_TRY_VALUE(named, parser.expect(TokenKind::BareIdentifier));
  KAVREL_TRY(parser.trivia());
  // A wrong name token makes the run fail from the start, though its steps are still played.
  FormatRun run{.parser = parser, .open_nodes = {}, .operands = 0, .clean = named};
  for (const FormatStep& step : steps) {
    KAVREL_TRY(format_step(run, step));
  }
  return finish_attempt(parser, operation, start, run.clean);
}

Status alternative_operation(Parser& parser, Marker operation,
                             std::span<const dialect::OperationGrammar> grammars,
                             std::string_view name) {
  grammar::Checkpoint start = parser.checkpoint();
  // Starts the measurement afresh, so the failure position recorded below comes from these
  // attempts and not from earlier parsing.
  parser.reset_farthest_failure(parser.position());
  // Grammars that all failed here before fail again: skip to the recovery.
  const ClauseMemo::Attempt attempt{grammars.data(), parser.position(),
                                    parser.delimiter_depth()};
  // The key holds the address of the grammar table, not its contents, so a table must not be
  // replaced in place while the memo is in use.
  if (auto farthest = parser.clause_memo().failed_attempt(attempt)) {
    // No grammar runs this time, so the position reached by the earlier tries is put back by hand.
    parser.reset_farthest_failure(*farthest);
    return parser.recover_format_mismatch(operation, start);
  }
  for (std::size_t index = 0; index < grammars.size(); ++index) {
    // Drops what the previous try left behind, including its empty marker nodes. That is why they
    // are written again from zero: the grammar at index 2 is preceded by two of them.
    parser.rewind_shaped_operation(start);
    // Lowering counts these empty nodes to learn which grammar matched.
    for (std::size_t tried = 0; tried < index; ++tried) {
      Marker skipped = parser.start();
      KAVREL_TRY(parser.complete(skipped, SyntaxKind::FormatAlternative));
    }
    const dialect::OperationGrammar& grammar = grammars[index];
    bool matched = false;
    if (const auto* shape = std::get_if<dialect::OperationShape>(&grammar)) {
      KAVREL_TRY_VALUE(shaped, shaped_operation_attempt(parser, operation, *shape, name));
      matched = shaped;
    } else {
      const auto& format = std::get<dialect::format::OperationFormat>(grammar);
      KAVREL_TRY_VALUE(formatted, formatted_operation_attempt(parser, operation, format.steps()));
      matched = formatted;
    }
    if (matched) {
      return {};
    }
  }
  // Only a failure of all grammars is stored, since a match has already returned above.
  parser.clause_memo().record_failed_attempt(attempt, parser.farthest_failure());
  parser.rewind_shaped_operation(start);
  return parser.recover_format_mismatch(operation, start);
}

}  // namespace kavrel::parser::custom
