// The successor and conditional-branch programs: successor arguments
// against their target blocks, the condition's type and the weights of the
// two branches.

#include <cstdint>

#include "semantic/values/white_space.hpp"
#include "semantic/verify/operation_reading.hpp"
#include "semantic/verify/program_verifiers.hpp"

namespace kavrel::semantic {
namespace {

// Checks branch operations and reports the first mismatch as a fixed message, with an empty
// optional meaning a pass. Both verifiers read the operation's record, take its successors from
// the document's pool and hand them to one shared comparison, whose outcome each turns into its
// own wording. The conditional verifier looks at the condition first, then the successors, then
// the weights, so an operation with several faults reports the earliest. Weight text passes
// through nested readers: the outer form, the comma-separated pair, then each decimal number.
enum class SuccessorFit { Fits, MissingArguments, MissingTarget, CountDiffers, TypeDiffers };

// Whether a successor's arguments have the types of its target block's
// arguments: the same stored type handles (or a placeholder on either side).
SuccessorFit successor_fit(const Document& document, const Successor& successor) {
  const auto arguments = document.successor_arguments(successor);
  if (!arguments) {
    return SuccessorFit::MissingArguments;
  }
  const auto parameters = document.block_argument_types(successor.target);
  if (!parameters) {
    return SuccessorFit::MissingTarget;
  }
  // Equal sizes let the loop below index both lists with one counter; two empty lists fit.
  if (arguments->size() != parameters->size()) {
    return SuccessorFit::CountDiffers;
  }
  for (std::size_t i = 0; i < arguments->size(); ++i) {
    const auto type = document.value_type_id((*arguments)[i]);
    // An argument whose type id cannot be found counts as a type difference.
    if (!type || !type_handles_match(document, *type, (*parameters)[i])) {
      return SuccessorFit::TypeDiffers;
    }
  }
  return SuccessorFit::Fits;
}

// Whether the text is an optionally signed decimal integer (at least one
// digit) between 0 and 2^31 - 1; `-0` is such a weight.
bool is_i32_weight(std::string_view text) {
  // The sign is set aside until the digits are read. Only one is removed, so `+-1` fails the digit
  // test at `-`.
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return false;
  }
  constexpr std::uint64_t LIMIT = 2147483647;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit keeps the value at most 2147483647 before the next step, so the
    // multiplication cannot overflow 64 bits however long the text is.
    if (value > LIMIT) {
      return false;
    }
  }
  return !negative || value == 0;
}

constexpr std::string_view WEIGHTS_MESSAGE =
    "cf.cond_br branch_weights must contain two non-negative i32 weights";

// Whether the text is two weights separated by a comma, each trimmed.
bool two_weights(std::string_view weights) {
  std::size_t count = 0;
  while (true) {
    const std::size_t comma = weights.find(',');
    // The count rises before the piece is read: `1,2,` stops at its third piece, and `1,` fails
    // because its second piece is empty. Without a comma, substr takes all that remains.
    if (++count > 2 || !is_i32_weight(values::trim(weights.substr(0, comma)))) {
      return false;
    }
    if (comma == std::string_view::npos) {
      return count == 2;
    }
    weights.remove_prefix(comma + 1);
  }
}

// `branch_weights` as MLIR writes it, `array<i32: 1, 2>`, or in the dense
// form that older MLIR wrote, `dense<[1, 2]> : vector<2xi32>`.
std::optional<std::string_view> check_branch_weights(std::string_view spelling) {
  constexpr std::string_view ARRAY = "array<i32:";
  constexpr std::string_view OPEN = "dense<[";
  constexpr std::string_view CLOSE = "]>";
  if (spelling.starts_with(ARRAY)) {
    const std::string_view rest = spelling.substr(ARRAY.size());
    const std::size_t close = rest.find('>');
    // The npos test must come first, since npos + 1 wraps to 0 and would select the whole rest.
    // For `array<i32: 1, 2>` the rest is ` 1, 2>` and close is 5.
    if (close == std::string_view::npos || !values::trim(rest.substr(close + 1)).empty() ||
        !two_weights(rest.substr(0, close))) {
      return WEIGHTS_MESSAGE;
    }
    return std::nullopt;
  }
  if (!spelling.starts_with(OPEN)) {
    return "cf.cond_br branch_weights must be a dense i32 vector";
  }
  const std::string_view rest = spelling.substr(OPEN.size());
  const std::size_t close = rest.find(CLOSE);
  if (close == std::string_view::npos) {
    return "cf.cond_br branch_weights has malformed dense payload";
  }
  // Only the ends of the tail are trimmed, so `:vector<2xi32>` without the inner space is refused.
  if (!two_weights(rest.substr(0, close)) ||
      values::trim(rest.substr(close + CLOSE.size())) != ": vector<2xi32>") {
    return WEIGHTS_MESSAGE;
  }
  return std::nullopt;
}

// Whether the condition's stored type is `i1` (or the placeholder).
bool is_i1(const TypeValue& type) {
  // Width alone does not decide: a one-bit integer with a sign is refused.
  const auto* integer = type.get_if<TypeValue::Integer>();
  return (integer != nullptr && integer->width == 1 &&
          integer->signedness == Signedness::Signless) ||
         is_placeholder_type(type);
}

}  // namespace

std::optional<std::string_view> verify_cf_br(const Document& document,
                                             const OperationId& operation) {
  const Operation* record = document.operation(operation);
  // A missing record and an unreadable list both end in the message below, so record is not
  // dereferenced when null.
  const auto successors =
      record == nullptr ? std::nullopt : document.successor_pool.list(record->successors);
  if (!successors) {
    return "missing successors";
  }
  if (successors->size() != 1) {
    return "cf.br expects one successor";
  }
  switch (successor_fit(document, successors->front())) {
    case SuccessorFit::Fits:
      return std::nullopt;
    case SuccessorFit::MissingArguments:
      return "missing successor arguments";
    case SuccessorFit::MissingTarget:
      return "missing target arguments";
    case SuccessorFit::CountDiffers:
      return "cf.br argument count does not match target block";
    case SuccessorFit::TypeDiffers:
      return "cf.br argument type does not match target block";
  }
  // An enumerator added without its own case would end here and count as a pass.
  return std::nullopt;
}

std::optional<std::string_view> verify_cf_cond_br(const Document& document,
                                                  const OperationId& operation) {
  const Operation* record = document.operation(operation);
  const auto operands =
      record == nullptr ? std::nullopt : document.value_reference_pool.list(record->operands);
  if (!operands) {
    return "missing condition";
  }
  // An empty operand list gives a null condition, reported as a wrong type.
  const TypeValue* condition =
      operands->empty() ? nullptr : document.value_type_value(operands->front());
  if (condition == nullptr || !is_i1(*condition)) {
    return "cf.cond_br condition must have type i1";
  }
  // The record is known to be non-null here, because a null one has already returned through the
  // operands check.
  const auto successors = document.successor_pool.list(record->successors);
  if (!successors) {
    return "missing successors";
  }
  if (successors->size() != 2) {
    return "cf.cond_br expects exactly two successors";
  }
  for (const Successor& successor : *successors) {
    switch (successor_fit(document, successor)) {
      case SuccessorFit::Fits:
        // Leaves the switch only; the loop goes on to the next successor.
        break;
      case SuccessorFit::MissingArguments:
        return "missing successor arguments";
      case SuccessorFit::MissingTarget:
        return "missing target arguments";
      case SuccessorFit::CountDiffers:
      case SuccessorFit::TypeDiffers:
        return "cf.cond_br arguments do not match target block";
    }
  }
  // Weights are optional: with no spelling to read, the branch passes.
  if (const auto weights = attribute_spelling(document, operation, "branch_weights")) {
    return check_branch_weights(*weights);
  }
  return std::nullopt;
}

}  // namespace kavrel::semantic
