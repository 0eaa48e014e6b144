#pragma once
// Editor commands as values, and the whole of one edit: open, replay the
// commands in order, commit. The Python edit transaction queues commands
// like these and runs them under the document's write lock.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "dialect/registry.hpp"
#include "edit/document_editor.hpp"

namespace kavrel::semantic::edit {

struct InsertCommand {
  InsertPosition position;
  OperationSpec spec;
};
struct EraseCommand {
  OperationId operation;
};
struct RewireOperandCommand {
  OperationId operation;
  std::uint64_t index = 0;
  ValueId value;
};
struct RewireSuccessorArgumentCommand {
  OperationId operation;
  std::uint64_t successor = 0;
  std::uint64_t argument = 0;
  ValueId value;
};
struct ReplaceAllUsesCommand {
  ValueId from;
  ValueId to;
};
// An attribute, or with `property` set a property.
struct SetNamedValueCommand {
  OperationId operation;
  AttributeSpec spec;
  bool property = false;
};
struct RemoveNamedValueCommand {
  OperationId operation;
  std::string name;
  bool property = false;
};
struct ReplaceResultTypesCommand {
  OperationId operation;
  std::vector<TypeSpec> types;
};
struct CompactPoolsCommand {};

using EditCommand =
    std::variant<InsertCommand, EraseCommand, RewireOperandCommand, RewireSuccessorArgumentCommand,
                 ReplaceAllUsesCommand, SetNamedValueCommand, RemoveNamedValueCommand,
                 ReplaceResultTypesCommand, CompactPoolsCommand>;

// What a command gives back: nothing, the inserted operation, or a count
// (uses rewritten, pool entries reclaimed).
using CommandOutput = std::variant<std::monostate, OperationId, std::uint64_t>;

// Runs one command on the editor.
std::expected<CommandOutput, EditError> apply(DocumentEditor& editor, const EditCommand& command);

// Opens an edit of `document`, applies `commands` in order and commits:
// every command's output, or the first failure with the document
// unchanged.
std::expected<std::vector<CommandOutput>, EditError> run_edit(
    Document& document, const dialect::DialectRegistry& registry,
    std::span<const EditCommand> commands);

}  // namespace kavrel::semantic::edit
