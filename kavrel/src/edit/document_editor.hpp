#pragma once
// The document editor: commands change a private working copy of a
// document at once, and commit replaces the document with the copy in one
// step after structural validation and semantic verification, or not at
// all.
//
// A command that fails ends the edit: the editor remembers the failure,
// every later command and commit answer it again, and the target is never
// touched. So a working copy left half-changed by a failed command can
// never become the document, whatever the caller does next.
//
// Commands never write inside a list pool: a changed list is appended
// whole and the record's range redirected; compact_pools reclaims what no
// range covers any more. The one exception is an operation list that this
// editor appended last, which no other range covers: it is put anew in
// its own place at the pool's end, so that many inserts into one block
// leave no dead copy of the list behind each (n inserts would otherwise
// fill the pool with n^2 / 2 dead entries, copied by every later edit).
// The attribute and property lists that set and remove change are held by
// the editor (working_entry_lists.hpp) and appended once each, at commit
// or before compaction or working_copy() reads them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "dialect/registry.hpp"
#include "semantic/document.hpp"
#include "edit/live_uses.hpp"
#include "edit/spelled_value.hpp"
#include "edit/working_entry_lists.hpp"
#include "semantic/edit_error.hpp"
#include "semantic/edit_inputs.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace kavrel::semantic::edit {

// Where insert puts a new operation: at `index` of the root list or of a
// block's operation list; an index equal to the list's length appends.
struct RootPosition {
  std::uint64_t index = 0;
};
struct BlockPosition {
  BlockId block;
  std::uint64_t index = 0;
};
using InsertPosition = std::variant<RootPosition, BlockPosition>;

class DocumentEditor {
 public:
  // Opens an edit of `target`, which the caller keeps for the editor's
  // exclusive use until the editor is committed or dropped (the Python
  // layer holds the document's write lock). IncompleteDocument for a
  // document lowered with findings, StructurallyInvalid for one that fails
  // validation; neither is copied.
  static std::expected<DocumentEditor, EditError> open(Document& target,
                                                       const dialect::DialectRegistry& registry);

  DocumentEditor(DocumentEditor&&) noexcept = default;
  DocumentEditor& operator=(DocumentEditor&&) = delete;
  DocumentEditor(const DocumentEditor&) = delete;
  DocumentEditor& operator=(const DocumentEditor&) = delete;

  // ---- Commands -------------------------------------------------------------

  [[nodiscard]] std::expected<OperationId, EditError> insert(InsertPosition position,
                                                             OperationSpec spec);
  [[nodiscard]] std::expected<void, EditError> erase(const OperationId& operation);

  [[nodiscard]] std::expected<void, EditError> rewire_operand(const OperationId& operation,
                                                              std::uint64_t index,
                                                              const ValueId& value);
  [[nodiscard]] std::expected<void, EditError> rewire_successor_argument(
      const OperationId& operation, std::uint64_t successor, std::uint64_t argument,
      const ValueId& value);
  // The number of uses rewritten.
  [[nodiscard]] std::expected<std::uint64_t, EditError> replace_all_uses(const ValueId& from,
                                                                         const ValueId& to);

  // Replaces the value of the first entry of the given name in place; a
  // name the list lacks is put before the first entry whose name sorts
  // after it, where lowering keeps it.
  [[nodiscard]] std::expected<void, EditError> set_named_value(const OperationId& operation,
                                                               AttributeSpec spec, bool property);
  [[nodiscard]] std::expected<void, EditError> set_attribute(const OperationId& operation,
                                                             AttributeSpec spec) {
    return set_named_value(operation, std::move(spec), false);
  }
  [[nodiscard]] std::expected<void, EditError> set_property(const OperationId& operation,
                                                            AttributeSpec spec) {
    return set_named_value(operation, std::move(spec), true);
  }
  [[nodiscard]] std::expected<void, EditError> remove_named_value(const OperationId& operation,
                                                                  std::string_view name,
                                                                  bool property);
  [[nodiscard]] std::expected<void, EditError> remove_attribute(const OperationId& operation,
                                                                std::string_view name) {
    return remove_named_value(operation, name, false);
  }
  [[nodiscard]] std::expected<void, EditError> remove_property(const OperationId& operation,
                                                               std::string_view name) {
    return remove_named_value(operation, name, true);
  }
  [[nodiscard]] std::expected<void, EditError> replace_result_types(const OperationId& operation,
                                                                    std::vector<TypeSpec> types);

  // The number of pool entries reclaimed. Fails only on an editor whose
  // earlier command failed.
  [[nodiscard]] std::expected<std::uint64_t, EditError> compact_pools();

  // Validates and verifies the working copy and moves it over the target
  // with the revision one higher and empty analysis caches. Consumes the
  // editor; on any failure (an earlier command's included) the target is
  // unchanged. So is it when an exception (std::bad_alloc) leaves opening,
  // a command or the commit: until the last step, which cannot fail, the
  // editor changes only its copy.
  [[nodiscard]] std::expected<void, EditError> commit() &&;

  // ---- Reading --------------------------------------------------------------

  // The working copy as the commands so far left it, the attribute and
  // property lists they changed written into its pool first (a pool
  // without room for them ends the edit, and they stay held).
  const Document& working_copy();
  // The failure that ended the edit, if one did.
  const std::optional<EditError>& failure() const { return failure_; }

  // ---- SpelledValues and interning (editor_interning.cpp) ------------------

  // The spelled_values the working copy does not hold under their own
  // spelling, each with the canonical text of its value.
  std::expected<CheckedList, EditError> validate_spelled_values(
      std::span<const SpelledValue> spelled_values) const;

  StoreResult<StringIndex> intern_string(std::string_view text);
  StoreResult<TypeId> intern_type_spec(const TypeSpec& spec);
  StoreResult<AttributeId> intern_attribute(const AttributeSpec& spec);
  StoreResult<std::vector<NamedEntry>> intern_attributes(std::span<const AttributeSpec> specs);

 private:
  DocumentEditor(Document& target, Document copy, const dialect::DialectRegistry& registry);

  // Runs one command unless the edit has already failed, and remembers
  // its failure.
  template <typename Command>
  auto guarded(Command&& command) -> decltype(command());

  // The command bodies; each checks everything it can before changing the
  // copy.
  std::expected<OperationId, EditError> insert_command(InsertPosition position, OperationSpec spec);
  std::expected<void, EditError> erase_command(const OperationId& operation);
  std::expected<void, EditError> rewire_operand_command(const OperationId& operation,
                                                        std::uint64_t index, const ValueId& value);
  std::expected<void, EditError> rewire_successor_argument_command(const OperationId& operation,
                                                                   std::uint64_t successor,
                                                                   std::uint64_t argument,
                                                                   const ValueId& value);
  std::expected<std::uint64_t, EditError> replace_all_uses_command(const ValueId& from,
                                                                   const ValueId& to);
  std::expected<void, EditError> set_named_value_command(const OperationId& operation,
                                                         AttributeSpec spec, bool property);
  std::expected<void, EditError> remove_named_value_command(const OperationId& operation,
                                                            std::string_view name, bool property);
  std::expected<void, EditError> replace_result_types_command(const OperationId& operation,
                                                              std::vector<TypeSpec> types);
  StoreResult<std::uint64_t> compact_pools_command();
  // Whether the operation holds an inherent attribute once, whichever of
  // its two lists states it: whether MLIR registers it.
  bool holds_inherent_once(const OperationId& operation) const;
  // Whether setting `name` to `attribute` on an operation that holds it
  // once sets the value readers read already, with no other value of the
  // name beside it: such a set changes nothing.
  bool sets_value_read(const OperationId& operation, StringIndex name, AttributeId attribute);
  // Takes `name` out of the operation's properties (`from_properties`) or
  // attributes, where a set or remove of it in the other list leaves the
  // value there stale, marked as a remove of it there would be.
  std::expected<void, EditError> drop_inherent_twin(const OperationId& operation,
                                                    StringIndex name, bool from_properties);

  // Operand `index` of a live operation, or argument `argument` of its
  // successor `successor` (both in range), made `value`: the changed lists
  // appended anew and the ranges redirected.
  StoreResult<void> write_operand(const OperationId& operation, std::uint32_t index,
                                  const ValueReference& value);
  StoreResult<void> write_successor_argument(const OperationId& operation, std::uint32_t successor,
                                             std::uint32_t argument, const ValueReference& value);
  // The operation list of `parent` (the root list without one) made
  // `listed`.
  StoreResult<void> relist(const std::optional<BlockId>& parent,
                           std::span<const OperationId> listed);

  // The working copy moved over the target: the one step of an edit that
  // changes the target, and one that cannot fail.
  void replace_target() noexcept;

  // ---- Shared steps (document_editor.cpp) ------------------------------------

  // The operation handle check: the record of a live, current operation;
  // ForeignOperation, InvalidOperation or StaleOperation otherwise.
  std::expected<Operation*, EditError> require_operation(const OperationId& operation);
  // The value check of commands that take values.
  std::expected<void, EditError> require_value(const ValueId& value) const;
  // A new generation stamp of the document family.
  StoreResult<std::uint32_t> allocate_stamp();
  void reset_caches();
  // Writes the lists that set and remove changed into the working copy's
  // pool, before anything reads them.
  StoreResult<void> write_working_lists();
  // Marks an operation whose own text must be written anew: its name,
  // attributes, properties or types changed.
  void mark_operation_rewritten(const OperationId& operation);
  // Marks an operation whose attribute `name` was set or removed, which
  // held the value `held` before where it carried one (no name: a removal
  // that changed nothing): only its attribute dictionary changes in its
  // text while nothing else of it changed.
  void mark_attribute_edited(const OperationId& operation, std::optional<StringIndex> name,
                             std::optional<AttributeId> held);
  // Whether the operation's marks `names` hold `name`; when they do not,
  // the caller marks it next.
  bool is_marked(const OperationId& operation, const std::vector<EditedAttribute>& names,
                 StringIndex name);
  // Marks an operation whose property `name` was set or removed, which
  // held the value `held` before where it carried one (no name: a removal
  // that changed nothing): while nothing but its attributes and properties
  // changed, a module or function written in its custom form rewrites only
  // the parts of its header that write them, and a generic form only its
  // property dictionary.
  void mark_property_edited(const OperationId& operation, std::optional<StringIndex> name,
                            std::optional<AttributeId> held);
  // Marks an operation that now reads `now` where it read `before`: only
  // the value's name changes in its text when both have one type, the
  // whole text otherwise (a text may spell the type of what it reads).
  void mark_reader_dirty(const OperationId& operation, const ValueReference& before,
                         const ValueReference& now);
  // Marks for rendering anew every user of a result that
  // replace_result_types gave another type (their text may spell the type
  // of the value they read): once, at commit, from one use index of the
  // final copy rather than one per command.
  void mark_users_of_retyped_results();
  void invalidate_syntax_mapping();
  // Whether `registry_` describes the operation's name with a descriptor.
  bool has_descriptor(const Operation& record) const;
  // The type value of a stored TypeId when it is current; null otherwise.
  const TypeValue* current_type(const TypeId& id) const;
  // The value's type when its stored TypeId is current; null otherwise.
  const TypeValue* value_type(const ValueId& value) const;

  Document* target_;
  Document copy_;
  const dialect::DialectRegistry* registry_;
  // The table counts at opening, whose values the opening validated:
  // commands only append to the tables, so commit checks the values after
  // them.
  ValidatedValues validated_at_opening_;
  std::optional<EditError> failure_;
  // The one-entry intern caches: the last string, type and attribute.
  std::optional<std::uint32_t> last_string_;
  std::optional<std::uint32_t> last_type_;
  std::optional<std::uint32_t> last_attribute_;
  // How many live uses each value has, kept current by the commands so that
  // erase asks no index that every command would have to rebuild.
  LiveUseCounts live_uses_;
  // Every slot below it holds a live operation: where insert starts its
  // search for a free slot.
  std::size_t free_slot_hint_ = 0;
  // The operation list that relist appended last; only the record it was
  // made for holds its range.
  std::optional<ListRange<OperationId>> own_operation_list_;
  // Under hybrid retention, the results whose type replace_result_types
  // changed.
  std::vector<OperationResult> retyped_results_;
  // The attribute and property lists that set and remove changed, not yet
  // in the pool.
  WorkingEntryLists working_lists_;
  // The names of the attribute marks (in the copy's
  // reannotated_operations) and of the property marks (in its
  // reproperty_operations) of each operation that has many: found without
  // a scan.
  std::unordered_map<OperationId, std::unordered_set<StringIndex>> marked_names_;
  std::unordered_map<OperationId, std::unordered_set<StringIndex>> marked_property_names_;
};

// `listed` without every entry equal to `operation` (index, generation and
// owner).
std::vector<OperationId> remove_from_parent(std::span<const OperationId> listed,
                                            const OperationId& operation);

// The probe check of a non-empty checked list against the working copy's
// spellings: lowers one probe text holding every entry and compares the
// canonical spellings.
std::expected<void, EditError> probe_check(const CheckedList& checked);

}  // namespace kavrel::semantic::edit
