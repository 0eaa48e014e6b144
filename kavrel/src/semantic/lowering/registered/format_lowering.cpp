/*
 * Builds an operation's function type, result types and attributes from the types and constants
 * its context holds, as the steps of its format direct. The type captures are paired by position
 * with the context's function types, and each pair fills operand and result slots in a
 * TypeAssignment. Once each slot has exactly one type, the function type is spelled out and the
 * attributes are appended. A mismatch at any stage gives no lowering at all, not a partial one.
 */
#include "semantic/lowering/registered/format_lowering.hpp"

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "semantic/lowering/registered/text_splitting.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::lowering {
namespace {

using dialect::format::FormatCapture;
using dialect::format::FormatStep;
using dialect::format::FormatTarget;
using dialect::format::FormatTypeCapture;
using values::trim;

// The type of each operand and result, each given at most once.
class TypeAssignment {
 public:
  TypeAssignment(std::size_t operands, std::size_t results)
      : operands_(operands), results_(results) {}

  bool assign_operand(std::size_t index, std::string_view type) {
    return assign(operands_, index, type);
  }
  bool assign_result(std::size_t index, std::string_view type) {
    return assign(results_, index, type);
  }
  // Operand i takes entry i of the list, which must have one per operand.
  bool assign_operands(const std::vector<std::string_view>& types) {
    return assign_all(operands_, types);
  }
  bool assign_results(const std::vector<std::string_view>& types) {
    return assign_all(results_, types);
  }
  // With no operands and no results this holds at once, so a format without type captures can
  // still lower such an operation.
  bool complete() const { return all_given(operands_) && all_given(results_); }
  const std::vector<std::optional<std::string_view>>& operands() const { return operands_; }
  const std::vector<std::optional<std::string_view>>& results() const { return results_; }

 private:
  using Slots = std::vector<std::optional<std::string_view>>;

  static bool assign(Slots& slots, std::size_t index, std::string_view type) {
    // A filled slot refuses a second type even when the spelling is the same, so two directives
    // that reach one operand make the lowering fail.
    if (index >= slots.size() || slots[index]) {
      return false;
    }
    slots[index] = type;
    return true;
  }
  // Slots filled before a refusal stay filled; the caller must drop the whole assignment after a
  // false.
  static bool assign_all(Slots& slots, const std::vector<std::string_view>& types) {
    if (types.size() != slots.size()) {
      return false;
    }
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (!assign(slots, i, types[i])) {
        return false;
      }
    }
    return true;
  }
  static bool all_given(const Slots& slots) {
    for (const auto& slot : slots) {
      if (!slot) {
        return false;
      }
    }
    return true;
  }

  Slots operands_;
  Slots results_;
};

// One `type(...)` directive with its written types.
bool assign_capture(const FormatTypeCapture& capture, std::string_view text,
                    TypeAssignment& assignment, const RegisteredLoweringContext& context) {
  const std::size_t operand_count = context.operand_count;
  const std::size_t result_count = context.result_count;
  const std::vector<std::string_view> types = values::split_types(text);
  // A lone type may be repeated below for every operand or result, so both counts are held against
  // the length of the operation's text before vectors of that size are built.
  if (types.size() == 1 &&
      (!repetition_fits(operand_count, types.front().size(), context.text.size()) ||
       !repetition_fits(result_count, types.front().size(), context.text.size()))) {
    return false;
  }
  // The plural form needs exactly one type per operand and does not look at the targets: `i32,
  // f32` fits two operands, but a lone `i32` does not.
  if (capture.plural) {
    return types.size() == operand_count && assignment.assign_operands(types);
  }
  // True when the directive's only target is all operands or all results; only then can a list of
  // several types be handed out one by one.
  const bool single =
      capture.targets.size() == 1 &&
      (std::holds_alternative<FormatTarget::Operands>(capture.targets.front().value) ||
       std::holds_alternative<FormatTarget::Results>(capture.targets.front().value));
  for (const FormatTarget& target : capture.targets) {
    const bool assigned = std::visit(
        [&](const auto& t) {
          using T = std::decay_t<decltype(t)>;
          if constexpr (std::is_same_v<T, FormatTarget::Operands>) {
            // With three operands, a lone `i32` is given to all three, while `i32, f32, i1` goes
            // out in order and `i32, f32` is refused for its length.
            if (single && types.size() >= 2) {
              return assignment.assign_operands(types);
            }
            return types.size() == 1 &&
                   assignment.assign_operands(
                       std::vector<std::string_view>(operand_count, types.front()));
          } else if constexpr (std::is_same_v<T, FormatTarget::Operand>) {
            return types.size() == 1 && t.index < operand_count &&
                   assignment.assign_operand(t.index, types.front());
          } else if constexpr (std::is_same_v<T, FormatTarget::Results>) {
            // A lone type is repeated over the results only when the directive has other targets
            // too. As the only target, the list must match the result count, so one type for two
            // results is refused, unlike for operands.
            if (capture.targets.size() >= 2 && types.size() == 1) {
              return assignment.assign_results(
                  std::vector<std::string_view>(result_count, types.front()));
            }
            return single && assignment.assign_results(types);
          } else if constexpr (std::is_same_v<T, FormatTarget::Result>) {
            // This target always fills slot 0, so it is accepted only for an operation with
            // exactly one result.
            return types.size() == 1 && result_count == 1 &&
                   assignment.assign_result(0, types.front());
          } else {
            // Other kinds of target fill no slot and accept any number of types; a slot left empty
            // by this is caught later by `complete()`.
            return true;
          }
        },
        target.value);
    if (!assigned) {
      return false;
    }
  }
  return true;
}

// The captured attributes in step order, then the callee.
bool append_attributes(const dialect::format::OperationFormat& format,
                       const RegisteredLoweringContext& context,
                       std::optional<std::string_view> call_target,
                       DeclarativeLowering& lowering) {
  // Only noted during the loop, so that the callee's attribute comes last wherever its step stands
  // in the format.
  bool callee = false;
  std::size_t captured = 0;
  for (const FormatStep& step : format.steps()) {
    const auto* capture = std::get_if<FormatStep::Capture>(&step.value);
    if (capture == nullptr) {
      continue;
    }
    if (const auto* attribute = std::get_if<FormatCapture::Attribute>(&capture->capture.value)) {
      // Constants are matched by order alone: the n-th attribute capture takes the n-th constant
      // value, and running out refuses the operation.
      if (captured >= context.constant_values.size()) {
        return false;
      }
      std::string_view value = trim(context.constant_values[captured++]);
      // Whatever begins at the found position is cut off, so the attribute's spelling ends before
      // it.
      if (const auto dictionary = top_level_attribute(value)) {
        value = trim(value.substr(0, dictionary->first));
      }
      lowering.attributes.emplace_back(attribute->name, std::string(value));
    } else if (std::holds_alternative<FormatCapture::Callee>(capture->capture.value)) {
      callee = true;
    }
  }
  // A constant that no capture took means the text does not fit the format.
  if (captured != context.constant_values.size()) {
    return false;
  }
  if (callee) {
    if (!context.symbol) {
      return false;
    }
    // The attribute is named by `call_target` when the caller gives one, and `callee` otherwise.
    lowering.attributes.emplace_back(call_target.value_or("callee"),
                                     std::string(trim(*context.symbol)));
  }
  return true;
}

}  // namespace

std::optional<DeclarativeLowering> lower_operation_format(
    const dialect::format::OperationFormat& format, const RegisteredLoweringContext& context,
    std::optional<std::string_view> call_target) {
  const auto& captures = format.type_captures();
  // Captures and function types are paired by index below, so differing counts leave no valid
  // pairing.
  if (captures.size() != context.function_types.size()) {
    return std::nullopt;
  }
  // Every result needs a type of at least one byte from the text.
  if (!repetition_fits(context.result_count, 1, context.text.size())) {
    return std::nullopt;
  }
  TypeAssignment assignment(context.operand_count, context.result_count);
  for (std::size_t k = 0; k < captures.size(); ++k) {
    if (!assign_capture(captures[k], trim(context.function_types[k]), assignment, context)) {
      return std::nullopt;
    }
  }
  // An operand or result that no directive typed ends the lowering here; past this point each slot
  // can be dereferenced.
  if (!assignment.complete()) {
    return std::nullopt;
  }
  DeclarativeLowering lowering;
  for (const auto& type : assignment.results()) {
    lowering.result_types.emplace_back(*type);
  }
  // Operands `i32` and `f32` give `(i32, f32) -> ` before the results; no operands give `() -> `.
  lowering.function_type = "(";
  for (std::size_t i = 0; i < assignment.operands().size(); ++i) {
    if (i > 0) {
      lowering.function_type += ", ";
    }
    lowering.function_type += *assignment.operands()[i];
  }
  lowering.function_type += ") -> ";
  lowering.function_type += type_list_text(lowering.result_types);
  if (!append_attributes(format, context, call_target, lowering)) {
    return std::nullopt;
  }
  return lowering;
}

}  // namespace kavrel::semantic::lowering
