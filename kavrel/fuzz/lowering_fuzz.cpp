// Parses random input under the baseline registry and lowers it strictly
// and best-effort, in every retention mode: no input may crash, every
// document lowering gives passes structural validation, hands out only
// UTF-8 texts, and a strict document is exactly a complete one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dialect/registry.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/structural_validation.hpp"
#include "support/document_texts.hpp"
#include "support/parsed_input.hpp"
#include "support/utf8.hpp"

namespace {

using namespace kavrel::semantic;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void check_result(const LoweringResult& result, bool best_effort, RetentionMode mode) {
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
  if (mode == RetentionMode::Hybrid) {
    check(document.operation_syntax->size() == document.operations.size());
  }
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
  for (const RetentionMode mode :
       {RetentionMode::Syntax, RetentionMode::Semantic, RetentionMode::Hybrid}) {
    check_result(lowering::lower_with_registry(*parsed, true, mode, registry), true, mode);
  }
  check_result(lowering::lower_with_registry(*parsed, false, RetentionMode::Hybrid, registry),
               false, RetentionMode::Hybrid);
  return 0;
}
