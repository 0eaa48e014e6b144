// Rewiring: which values operations read. The operation structure stays,
// so hybrid retention is kept and each changed operation is marked: its
// text is the only text that names the values it reads, so the rest of its
// block keeps the source's own lines, and when the new value has the type
// of the old one only the name changes in it.

#include <utility>
#include <vector>

#include "edit/document_editor.hpp"

namespace kavrel::semantic::edit {

namespace {

// A type that could not be found on either side counts as a mismatch, even when both are missing,
// so callers refuse what they cannot compare.
bool same_type(const TypeValue* expected, const TypeValue* given) {
  return expected != nullptr && given != nullptr && *expected == *given;
}

}  // namespace

// Replaces one operand by pushing a whole new list and pointing the record at it: [a, b, c] with
// index 1 and value d pushes [a, d, c]. The old entries stay in the pool until compaction, and
// another record that shares the old list is unaffected. The operation handle must already have
// been checked, since its slot is used directly.
StoreResult<void> DocumentEditor::write_operand(const OperationId& operation, std::uint32_t index,
                                                const ValueReference& value) {
  Operation& record = copy_.operations[operation.index.index()];
  const auto current = copy_.value_reference_pool.list(record.operands);
  if (!current || index >= current->size()) {
    return std::unexpected(EditError{EditError::InvalidOperandIndex{}});
  }
  std::vector<ValueReference> operands(current->begin(), current->end());
  // The mark and both count changes come before the assignment below, because they need the value
  // the operand held until now.
  mark_reader_dirty(operation, operands[index], value);
  live_uses_.record(operands[index], -1);
  live_uses_.record(value, 1);
  operands[index] = value;
  KAVREL_EDIT_TRY_STORE(range, copy_.value_reference_pool.push(operands));
  copy_.operations[operation.index.index()].operands = range;
  return {};
}

// Works on two levels, since a successor names its own argument list. For successors [A(x), B(y,
// z)], setting argument 0 of successor 1 to w pushes the arguments [w, z], then the successor list
// [A(x), B(w, z)], and finally updates the record. As in write_operand, the caller has checked the
// handle.
StoreResult<void> DocumentEditor::write_successor_argument(const OperationId& operation,
                                                           std::uint32_t successor,
                                                           std::uint32_t argument,
                                                           const ValueReference& value) {
  const Operation& record = copy_.operations[operation.index.index()];
  const auto current = copy_.successor_pool.list(record.successors);
  if (!current || successor >= current->size()) {
    return std::unexpected(EditError{EditError::InvalidSuccessorIndex{}});
  }
  std::vector<Successor> successors(current->begin(), current->end());
  const auto listed = copy_.successor_arguments(successors[successor]);
  if (!listed || argument >= listed->size()) {
    return std::unexpected(EditError{EditError::InvalidSuccessorArgumentIndex{}});
  }
  std::vector<ValueReference> arguments(listed->begin(), listed->end());
  mark_reader_dirty(operation, arguments[argument], value);
  live_uses_.record(arguments[argument], -1);
  live_uses_.record(value, 1);
  arguments[argument] = value;
  KAVREL_EDIT_TRY_STORE(argument_range, copy_.value_reference_pool.push(arguments));
  // The new argument range must be in place before the successor list is pushed, as the pushed
  // entries carry it; the other successors keep the ranges they had.
  successors[successor].arguments = copy_.owned(argument_range);
  KAVREL_EDIT_TRY_STORE(successor_range, copy_.successor_pool.push(successors));
  copy_.operations[operation.index.index()].successors = successor_range;
  return {};
}

std::expected<void, EditError> DocumentEditor::rewire_operand_command(const OperationId& operation,
                                                                      std::uint64_t index,
                                                                      const ValueId& value) {
  if (auto valid = require_value(value); !valid) {
    return valid;
  }
  auto found = require_operation(operation);
  if (!found) {
    return std::unexpected(std::move(found).error());
  }
  const Operation& record = **found;
  const auto operands = copy_.value_reference_pool.list(record.operands);
  // The index is compared at its full 64 bits before it is narrowed for write_operand; otherwise
  // 4294967296 would turn into operand 0.
  if (!operands || index >= operands->size()) {
    return std::unexpected(EditError{EditError::InvalidOperandIndex{}});
  }
  // Operations with a descriptor have their operands judged by
  // verification at commit; for the others the stored function type is
  // all there is to go by.
  if (!has_descriptor(record)) {
    // Stays null when there is no stored function type, when it is not a function, or when it has
    // too few inputs, and same_type then refuses the rewire.
    const TypeValue* expected = nullptr;
    if (const TypeValue* function = current_type(record.function_type)) {
      const auto* form = function->get_if<TypeValue::Function>();
      if (form != nullptr && index < form->inputs.size()) {
        expected = &form->inputs[index];
      }
    }
    if (!same_type(expected, value_type(value))) {
      return std::unexpected(EditError{EditError::IncompatibleType{}});
    }
  }
  return write_operand(operation, static_cast<std::uint32_t>(index), ValueReference(value));
}

// Checks the operation, the successor, the value, the argument position and the type, in that
// order, so the first of these to fail decides the error. Nothing is written until all have
// passed, and both indices are narrowed only after their range checks.
std::expected<void, EditError> DocumentEditor::rewire_successor_argument_command(
    const OperationId& operation, std::uint64_t successor, std::uint64_t argument,
    const ValueId& value) {
  auto found = require_operation(operation);
  if (!found) {
    return std::unexpected(std::move(found).error());
  }
  const Operation& record = **found;
  const auto successors = copy_.successor_pool.list(record.successors);
  if (!successors || successor >= successors->size()) {
    return std::unexpected(EditError{EditError::InvalidSuccessorIndex{}});
  }
  if (auto valid = require_value(value); !valid) {
    return valid;
  }
  const Successor& edge = (*successors)[successor];
  const auto arguments = copy_.successor_arguments(edge);
  if (!arguments || argument >= arguments->size()) {
    return std::unexpected(EditError{EditError::InvalidSuccessorArgumentIndex{}});
  }
  // Block arguments have no descriptor to defer to: the target block's
  // argument type is always the expected one.
  const TypeValue* expected = nullptr;
  // If the target block's types cannot be read, or it declares fewer arguments than this position
  // needs, the expected type stays null and the command is refused.
  if (const auto types = copy_.block_argument_types(edge.target);
      types && argument < types->size()) {
    expected = current_type((*types)[argument]);
  }
  if (!same_type(expected, value_type(value))) {
    return std::unexpected(EditError{EditError::IncompatibleType{}});
  }
  return write_successor_argument(operation, static_cast<std::uint32_t>(successor),
                                  static_cast<std::uint32_t>(argument), ValueReference(value));
}

// Both values must exist and agree in type before a use is touched. The rewrites go through the
// same write functions as the single rewires, which keeps the dirty marks and live counts in step.
std::expected<std::uint64_t, EditError> DocumentEditor::replace_all_uses_command(
    const ValueId& from, const ValueId& to) {
  if (auto valid = require_value(from); !valid) {
    return std::unexpected(std::move(valid).error());
  }
  if (auto valid = require_value(to); !valid) {
    return std::unexpected(std::move(valid).error());
  }
  const auto from_type = copy_.value_type_id(ValueReference(from));
  if (!from_type) {
    return std::unexpected(EditError{EditError::InvalidValue{from}});
  }
  const auto to_type = copy_.value_type_id(ValueReference(to));
  if (!to_type) {
    return std::unexpected(EditError{EditError::InvalidValue{to}});
  }
  const TypeValue* from_value = current_type(*from_type);
  const TypeValue* to_value = current_type(*to_type);
  // The comparison is passed over only when neither type has a value to compare; if just one is
  // missing, same_type reports a mismatch.
  if ((from_value != nullptr || to_value != nullptr) && !same_type(from_value, to_value)) {
    return std::unexpected(EditError{EditError::IncompatibleType{}});
  }
  // The sites are gathered before the first write and stay valid through the loop, since a rewrite
  // keeps the length and order of the lists. An operation reading the value twice, [v, v], has two
  // sites: the first write gives [w, v], and the second starts from that list and gives [w, w].
  const std::vector<UseSite> uses = copy_.uses(from);
  if (uses.empty()) {
    return 0;
  }
  const ValueReference replacement(to);
  for (const UseSite& use : uses) {
    // The write functions index the operation table without checking the handle, so it is checked
    // here for each use.
    if (auto user = require_operation(use.operation); !user) {
      return std::unexpected(std::move(user).error());
    }
    // The position is an operand index for one kind of use and a successor index for the other,
    // where a second number picks the argument.
    auto written =
        use.kind == UseSite::Kind::Operand
            ? write_operand(use.operation, use.position, replacement)
            : write_successor_argument(use.operation, use.position, use.argument, replacement);
    if (!written) {
      return std::unexpected(std::move(written).error());
    }
  }
  // Counts use sites and not operations, so an operation that read the value twice adds 2.
  return uses.size();
}

}  // namespace kavrel::semantic::edit
