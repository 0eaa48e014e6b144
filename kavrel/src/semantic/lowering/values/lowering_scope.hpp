#pragma once
// What the document readers of one top-level spelling share: the range
// every diagnostic carries, the alias tables, the expansion state and the
// document under construction.

#include <string>
#include <string_view>

#include "semantic/document.hpp"
#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values {

struct LoweringScope {
  source::TextRange range;
  const AliasTable& type_aliases;
  const AliasTable& attribute_aliases;
  AliasExpansionState& state;
  Document& document;

  DiagnosticId report(SemanticDiagnosticKind kind, std::string message) const {
    return push_diagnostic(document, kind, range, std::move(message));
  }

  // The one diagnostic of a spelling nested too deeply, with `message`
  // (VALUE_TOO_DEEP_MESSAGE or VALUE_STACK_EXHAUSTED_MESSAGE): the first
  // refusal reports it, later ones refer to it.
  DiagnosticId report_too_deep(std::string_view message = VALUE_TOO_DEEP_MESSAGE) const {
    if (!state.nesting_diagnostic) {
      state.nesting_diagnostic =
          report(SemanticDiagnosticKind::ResourceLimit, std::string(message));
    }
    return *state.nesting_diagnostic;
  }

  // Reports a message that a reading without a document gave: a nesting
  // refusal as such; with `limit_kind` set, every message after an alias
  // depth refusal as a resource limit; otherwise with `kind`.
  DiagnosticId report_resolution(SemanticDiagnosticKind kind, std::string message,
                                 bool limit_kind = true) const {
    if (is_nesting_refusal(message)) {
      return report_too_deep(message);
    }
    if (limit_kind && state.limit_exceeded()) {
      kind = SemanticDiagnosticKind::ResourceLimit;
    }
    return report(kind, std::move(message));
  }
};

// `read()`, one nesting level down; the invalid value of the refusal when
// the value would nest too deeply (also when it has parts on the last
// level: fits_level). Nested values are read through here once per level,
// so the value is built in the caller's place, never in a local copy.
template <typename Value, typename Read>
Value one_level_down(const LoweringScope& scope, Read&& read) {
  const NestingLevel level(scope.state);
  Value value =
      level.entered()
          ? read()
          : Value(typename Value::Invalid{scope.report_too_deep(scope.state.refusal_message())});
  if (level.entered() && !fits_level(scope.state, value)) {
    value = typename Value::Invalid{scope.report_too_deep()};
  }
  return value;
}

}  // namespace kavrel::semantic::values
