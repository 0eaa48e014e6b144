/*
 * Turns edit commands held as values into calls on a DocumentEditor. The Apply visitor picks the
 * editor method by the command's type, and output() folds the methods' differing result types into
 * one CommandOutput. run_edit strings these together: it opens an editor, applies the commands in
 * span order, and hands back the collected outputs only after the commit has succeeded.
 */
#include "edit/edit_commands.hpp"

#include <utility>

namespace kavrel::semantic::edit {

namespace {

template <typename T>
std::expected<CommandOutput, EditError> output(std::expected<T, EditError> result) {
  if (!result) {
    return std::unexpected(std::move(result).error());
  }
  // The branch has to be chosen at compile time: dereferencing a std::expected<void, ...> yields
  // void, from which no CommandOutput can be built. A void success therefore becomes the monostate
  // alternative, while an operation id or a count selects its own.
  if constexpr (std::is_void_v<T>) {
    return CommandOutput{};
  } else {
    return CommandOutput{*result};
  }
}

struct Apply {
  DocumentEditor& editor;

  std::expected<CommandOutput, EditError> operator()(const InsertCommand& c) const {
    return output(editor.insert(c.position, c.spec));
  }
  std::expected<CommandOutput, EditError> operator()(const EraseCommand& c) const {
    return output(editor.erase(c.operation));
  }
  std::expected<CommandOutput, EditError> operator()(const RewireOperandCommand& c) const {
    return output(editor.rewire_operand(c.operation, c.index, c.value));
  }
  std::expected<CommandOutput, EditError> operator()(
      const RewireSuccessorArgumentCommand& c) const {
    return output(editor.rewire_successor_argument(c.operation, c.successor, c.argument, c.value));
  }
  std::expected<CommandOutput, EditError> operator()(const ReplaceAllUsesCommand& c) const {
    return output(editor.replace_all_uses(c.from, c.to));
  }
  std::expected<CommandOutput, EditError> operator()(const SetNamedValueCommand& c) const {
    return output(editor.set_named_value(c.operation, c.spec, c.property));
  }
  std::expected<CommandOutput, EditError> operator()(const RemoveNamedValueCommand& c) const {
    return output(editor.remove_named_value(c.operation, c.name, c.property));
  }
  std::expected<CommandOutput, EditError> operator()(const ReplaceResultTypesCommand& c) const {
    return output(editor.replace_result_types(c.operation, c.types));
  }
  std::expected<CommandOutput, EditError> operator()(const CompactPoolsCommand&) const {
    return output(editor.compact_pools());
  }
};

}  // namespace

// The visit must cover the whole variant, so an alternative added to EditCommand without an
// overload in Apply fails to compile.
std::expected<CommandOutput, EditError> apply(DocumentEditor& editor, const EditCommand& command) {
  return std::visit(Apply{editor}, command);
}

std::expected<std::vector<CommandOutput>, EditError> run_edit(
    Document& document, const dialect::DialectRegistry& registry,
    std::span<const EditCommand> commands) {
  auto editor = DocumentEditor::open(document, registry);
  if (!editor) {
    return std::unexpected(std::move(editor).error());
  }
  std::vector<CommandOutput> outputs;
  outputs.reserve(commands.size());
  for (const EditCommand& command : commands) {
    auto result = apply(*editor, command);
    if (!result) {
      // Leaving here skips the commit and discards the outputs gathered so far.
      return std::unexpected(std::move(result).error());
    }
    outputs.push_back(std::move(*result));
  }
  if (auto committed = std::move(*editor).commit(); !committed) {
    return std::unexpected(std::move(committed).error());
  }
  return outputs;
}

}  // namespace kavrel::semantic::edit
