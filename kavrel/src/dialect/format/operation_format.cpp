/*
 * Turns the text of an operation format into a flat list of steps and answers simple questions
 * about that list. OperationFormat::parse drives the work: it scans the text into items, validates
 * them, and only then compiles them, because compile does no checking and reports no errors. The
 * resulting object owns its text, steps and type captures, and the query methods read the steps
 * rather than the scanned items, which are gone by then.
 */
#include "dialect/format/operation_format.hpp"

#include <algorithm>
#include <format>

#include "dialect/format/format_item.hpp"

namespace kavrel::dialect::format {
namespace {

using representation::SyntaxKind;

bool has_attribute_target(const FormatTypeCapture& capture) {
  return std::ranges::any_of(capture.targets, [](const FormatTarget& t) {
    return std::holds_alternative<FormatTarget::Attribute>(t.value);
  });
}

// Searches all items, not just those after the capture; validation has already made sure that a
// matching directive comes later.
bool any_type_targets_attribute(std::span<const FormatItem> items, std::string_view name) {
  return std::ranges::any_of(items, [&](const FormatItem& item) {
    const auto* types = std::get_if<FormatTypeCapture>(&item.value);
    return types != nullptr && std::ranges::any_of(types->targets, [&](const FormatTarget& t) {
             const auto* attribute = std::get_if<FormatTarget::Attribute>(&t.value);
             return attribute != nullptr && attribute->name == name;
           });
  });
}

}  // namespace

// An attribute capture opens an ArithConstantValue node that its type
// directive closes (validation keeps only literals between them); without a
// type it closes at once. Each type directive is a FunctionType node.
std::vector<FormatStep> compile(std::span<const FormatItem> items) {
  std::vector<FormatStep> steps;
  for (const FormatItem& item : items) {
    if (const auto* capture = std::get_if<FormatCapture>(&item.value)) {
      const auto* attribute = std::get_if<FormatCapture::Attribute>(&capture->value);
      if (attribute == nullptr) {
        steps.push_back(FormatStep{FormatStep::Capture{*capture}});
        continue;
      }
      // The node stays open past this item when a type follows. A capture, a literal and the
      // attribute's type directive, three items, give seven steps: Open, Capture, Literal, then
      // Open, Types and Close for the FunctionType, and last the Close of ArithConstantValue.
      steps.push_back(FormatStep{FormatStep::Open{SyntaxKind::ArithConstantValue}});
      steps.push_back(FormatStep{FormatStep::Capture{*capture}});
      if (!any_type_targets_attribute(items, attribute->name)) {
        steps.push_back(FormatStep{FormatStep::Close{SyntaxKind::ArithConstantValue}});
      }
    } else if (const auto* types = std::get_if<FormatTypeCapture>(&item.value)) {
      steps.push_back(FormatStep{FormatStep::Open{SyntaxKind::FunctionType}});
      steps.push_back(FormatStep{FormatStep::Types{*types}});
      steps.push_back(FormatStep{FormatStep::Close{SyntaxKind::FunctionType}});
      // The inner FunctionType must close before the outer node. One Close is enough because
      // validation lets a directive name at most one attribute.
      if (has_attribute_target(*types)) {
        steps.push_back(FormatStep{FormatStep::Close{SyntaxKind::ArithConstantValue}});
      }
    } else if (const auto* literal = std::get_if<FormatItem::Literal>(&item.value)) {
      steps.push_back(FormatStep{FormatStep::Literal{literal->text}});
    } else {
      // Takes whatever the branches above did not match, so a new kind of item would need its own
      // branch before this one.
      steps.push_back(FormatStep{FormatStep::AttrDict{}});
    }
  }
  return steps;
}

std::expected<OperationFormat, FormatError> OperationFormat::parse(std::string_view text) {
  std::expected<std::vector<FormatItem>, FormatError> items = scan(text);
  if (!items) {
    return std::unexpected(std::move(items.error()));
  }
  if (std::expected<void, FormatError> valid = validate(*items); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  // Collected in item order, which keeps one entry per directive in step with the Types steps that
  // compile emits.
  std::vector<FormatTypeCapture> type_captures;
  for (const FormatItem& item : *items) {
    if (const auto* types = std::get_if<FormatTypeCapture>(&item.value)) {
      type_captures.push_back(*types);
    }
  }
  return OperationFormat(std::string(text), compile(*items), std::move(type_captures));
}

// The views point into the strings held by steps_, so they must not be used after this format is
// destroyed or assigned to.
std::vector<std::string_view> OperationFormat::captured_attributes() const {
  std::vector<std::string_view> names;
  for (const FormatStep& step : steps_) {
    const auto* capture = std::get_if<FormatStep::Capture>(&step.value);
    if (capture == nullptr) {
      continue;
    }
    if (const auto* attribute = std::get_if<FormatCapture::Attribute>(&capture->capture.value)) {
      names.push_back(attribute->name);
    }
  }
  return names;
}

bool OperationFormat::has_callee_capture() const {
  return std::ranges::any_of(steps_, [](const FormatStep& step) {
    const auto* capture = std::get_if<FormatStep::Capture>(&step.value);
    return capture != nullptr &&
           std::holds_alternative<FormatCapture::Callee>(capture->capture.value);
  });
}

// Validation puts this text into its refusal messages, so a change here changes those too. The
// last branch reads `t.name` and so serves the Attribute alternative alone.
std::string debug_string(const FormatTarget& target) {
  return std::visit(
      [](const auto& t) -> std::string {
        using V = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<V, FormatTarget::Operands>) {
          return "Operands";
        } else if constexpr (std::is_same_v<V, FormatTarget::Operand>) {
          return std::format("Operand({})", t.index);
        } else if constexpr (std::is_same_v<V, FormatTarget::Results>) {
          return "Results";
        } else if constexpr (std::is_same_v<V, FormatTarget::Result>) {
          return "Result";
        } else {
          return std::format("Attribute({})", debug_quote(t.name));
        }
      },
      target.value);
}

}  // namespace kavrel::dialect::format
