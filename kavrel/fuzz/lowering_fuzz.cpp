// Parses random input under the baseline registry and lowers it strictly
// and best-effort, in every retention mode: no input may crash, every
// document lowering gives passes structural validation, keeps only UTF-8
// texts outside dialect bodies and drops no entry or name of a generic
// operation without a finding, a strict document is exactly a complete
// one, and strict lowering never calls a file with a syntax finding
// complete.
//
// A complete document (lowered best-effort, under the empty registry and
// under the baseline registry) also makes the round trip through text: its
// canonical output, and its custom output under the baseline registry,
// lowers strictly again under the same registry into a structurally equal
// document, which prints to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/print_document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/structural_validation.hpp"
#include "support/document_texts.hpp"
#include "support/lowering_properties.hpp"
#include "support/parsed_input.hpp"
#include "support/utf8.hpp"

namespace {

using namespace kavrel::semantic;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void check_result(const kavrel::parser::ParsedFile& parsed, const LoweringResult& result,
                  bool best_effort, RetentionMode mode) {
  if (!best_effort) {
    check(!kavrel::testing::strict_completeness_violation(parsed, result));
  }
  for (const SemanticDiagnostic& diagnostic : result.diagnostics) {
    check(!kavrel::support::first_invalid_utf8(diagnostic.message));
  }
  if (!result.document) {
    check(!best_effort && !result.semantically_complete);
    return;
  }
  const Document& document = *result.document;
  check(document.retention == mode);
  check(result.semantically_complete == document.semantically_complete);
  check(best_effort || document.semantically_complete);
  check(validate_structure(document).has_value());
  check(!kavrel::testing::first_non_utf8_text(document));
  check(!kavrel::testing::silent_loss(parsed, result));
  if (mode == RetentionMode::Hybrid) {
    check(document.operation_syntax->size() == document.operations.size());
  }
}

// Prints `document` (canonical, or custom under `registry`), lowers the text
// strictly under `registry` and checks that the two documents are equal and
// print alike.
void check_round_trip(const Document& document, const kavrel::dialect::DialectRegistry& registry,
                      bool custom, bool multiline) {
  namespace printer = kavrel::printer;
  std::string text;
  check(printer::print_with_registry(document, text, multiline, custom, registry).has_value());
  const auto parsed = kavrel::testing::parse_input(text, registry);
  check(parsed.has_value());
  const LoweringResult again =
      lowering::lower_with_registry(*parsed, false, RetentionMode::Semantic, registry);
  check(again.document.has_value());
  check(printer::compare::structurally_eq(document, *again.document));
  std::string second;
  check(printer::print_with_registry(*again.document, second, multiline, custom, registry)
            .has_value());
  check(second == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& registry = kavrel::dialect::DialectRegistry::baseline();
  const auto parsed = kavrel::testing::parse_input(std::span(data, size), registry);
  if (!parsed) {
    return 0;
  }
  // Strict lowering differs from best-effort lowering only in whether it
  // stops early and keeps the document, so it runs once, in the mode that
  // keeps the most.
  for (const RetentionMode mode : {RetentionMode::Syntax, RetentionMode::Hybrid}) {
    check_result(*parsed, lowering::lower_with_registry(*parsed, true, mode, registry), true, mode);
  }
  const LoweringResult lowered =
      lowering::lower_with_registry(*parsed, true, RetentionMode::Semantic, registry);
  check_result(*parsed, lowered, true, RetentionMode::Semantic);
  check_result(*parsed,
               lowering::lower_with_registry(*parsed, false, RetentionMode::Hybrid, registry),
               false, RetentionMode::Hybrid);

  // The layout is the input's choice; seeds from files ending in a line
  // feed print on one line.
  const bool multiline = size > 0 && (data[size - 1] & 1) != 0;
  if (lowered.semantically_complete) {
    check_round_trip(*lowered.document, registry, false, multiline);
    check_round_trip(*lowered.document, registry, true, multiline);
  }
  const auto& empty = kavrel::dialect::DialectRegistry::empty();
  const auto generic = kavrel::testing::parse_input(std::span(data, size), empty);
  if (generic) {
    const LoweringResult plain =
        lowering::lower_with_registry(*generic, true, RetentionMode::Semantic, empty);
    if (plain.semantically_complete) {
      check_round_trip(*plain.document, empty, false, multiline);
    }
  }
  return 0;
}
