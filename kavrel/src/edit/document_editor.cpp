/*
 * Carries an edit from opening through to an all-or-nothing replacement of the target. Opening
 * checks the target and copies it. Each command then runs through one guard that refuses work
 * after a failure, and commit flushes pending lists, checks the copy structurally and then
 * semantically, completes the rewrite marks and moves the copy over the target. The mark helpers
 * share four sets in the copy, which together say how much of an operation's text must be written
 * anew. An operation in the dirty set but in none of the three narrower ones is rewritten whole,
 * so widening a change means erasing it from those.
 */
#include "edit/document_editor.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "semantic/verify/semantic_verification.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace kavrel::semantic::edit {

namespace {

// Past this many marks of an operation, their names are found through an
// index rather than a scan.
constexpr std::size_t INDEXED_MARKS = 16;

using MarkIndexes = std::unordered_map<OperationId, std::unordered_set<StringIndex>>;

// Whether the operation's `marks` hold `name` (each mark's name read by
// `name_of`); when they do not, the caller marks it next. The operation's
// index in `indexes` keeps the names of many marks: it starts from the
// marks that earlier edits left, and takes each name the caller then
// marks.
template <typename Mark, typename NameOf>
bool marked_before(MarkIndexes& indexes, const OperationId& operation,
                   const std::vector<Mark>& marks, StringIndex name, NameOf name_of) {
  // The count of marks already held picks the path: with 15 the names are scanned, with 16 the
  // index is used. Below the threshold no index entry is created for the operation.
  if (marks.size() < INDEXED_MARKS) {
    return std::ranges::find(marks, name, name_of) != marks.end();
  }
  std::unordered_set<StringIndex>& index = indexes[operation];
  // Equal sizes stand for equal contents, which relies on marks holding each name once and on the
  // caller pushing the name reported as new. With 16 marks and no index, 16 names are loaded; a
  // new name makes it 17, the caller's push makes the marks 17, and the next call skips the
  // rebuild.
  if (index.size() != marks.size()) {
    index.clear();
    for (const Mark& mark : marks) {
      index.insert(std::invoke(name_of, mark));
    }
  }
  // One insert both answers the question and records the name. A caller that got false and then
  // pushed no mark would leave the index one larger than the marks, forcing a rebuild on the next
  // call.
  return !index.insert(name).second;
}

}  // namespace

std::expected<DocumentEditor, EditError> DocumentEditor::open(
    Document& target, const dialect::DialectRegistry& registry) {
  if (!target.semantically_complete) {
    return std::unexpected(EditError{EditError::IncompleteDocument{}});
  }
  if (auto valid = validate_structure(target); !valid) {
    return std::unexpected(EditError{EditError::StructurallyInvalid{std::move(valid).error()}});
  }
  // The editor keeps a pointer to the target as well as the snapshot, so the target must stay
  // alive and at the same address until commit has run.
  return DocumentEditor(target, target.edit_snapshot(), registry);
}

// The counts are taken from the member copy_, since the parameter copy has been moved from by
// then. This depends on copy_ being declared before validated_at_opening_ in the class, as members
// are initialised in declaration order.
DocumentEditor::DocumentEditor(Document& target, Document copy,
                               const dialect::DialectRegistry& registry)
    : target_(&target),
      copy_(std::move(copy)),
      registry_(&registry),
      validated_at_opening_(ValidatedValues::all_of(copy_)) {}

// Every public command passes through here, and the result type is whatever the command body
// returns. A failing body may leave the copy half-changed; remembering its error is what keeps
// that copy from being committed.
template <typename Command>
auto DocumentEditor::guarded(Command&& command) -> decltype(command()) {
  if (failure_) {
    // The error is copied, not moved, because later calls and failure() must still find it. commit
    // can move it, as it consumes the editor.
    return std::unexpected(*failure_);
  }
  auto result = command();
  if (!result) {
    failure_ = result.error();
  }
  return result;
}

std::expected<void, EditError> DocumentEditor::commit() && {
  if (failure_) {
    return std::unexpected(std::move(*failure_));
  }
  // Pending attribute and property lists must reach the copy's pool before validation, or the
  // checks would read the lists as they were before those edits.
  if (auto written = write_working_lists(); !written) {
    return written;
  }
  // Structure is checked first, so a malformed copy is reported as StructurallyInvalid and never
  // reaches the semantic verifier.
  if (auto valid = validate_structure(copy_, validated_at_opening_); !valid) {
    return std::unexpected(EditError{EditError::StructurallyInvalid{std::move(valid).error()}});
  }
  if (auto verified = verify_semantics_only(copy_, *registry_); !verified) {
    return std::unexpected(EditError{EditError::SemanticallyInvalid{std::move(verified).error()}});
  }
  // This needs the final copy, with every list written, and runs before the caches are dropped so
  // that nothing gathered for the use lookup is carried into the target.
  mark_users_of_retyped_results();
  // The number comes from the target rather than from counting commands: a target at revision 4
  // becomes 5 whether the edit ran one command or fifty.
  copy_.revision = target_->revision + 1;
  copy_.analysis.reset();
  replace_target();
  return {};
}

// Everything before this step works on the copy, so a failure anywhere
// (out of memory included) leaves the target as it was. This step moves
// tables and takes two locks without allocating; it must not fail halfway,
// which would leave a document that is neither the old one nor the new.
void DocumentEditor::replace_target() noexcept {
  // An exception leaving a noexcept function would terminate the process, so a Document whose move
  // assignment may throw is refused at compile time.
  static_assert(std::is_nothrow_move_assignable_v<Document>);
  *target_ = std::move(copy_);
}

const Document& DocumentEditor::working_copy() {
  // An earlier failure is kept, so the first cause remains the one reported. The copy is returned
  // even when writing fails; callers learn of that through failure().
  if (auto written = write_working_lists(); !written && !failure_) {
    failure_ = std::move(written).error();
  }
  return copy_;
}

// ---- Commands -------------------------------------------------------------

std::expected<OperationId, EditError> DocumentEditor::insert(InsertPosition position,
                                                             OperationSpec spec) {
  // Capturing by reference is sound because guarded runs the lambda before it returns. After an
  // earlier failure the lambda doesn't run and spec is not moved on.
  return guarded([&] { return insert_command(position, std::move(spec)); });
}

std::expected<void, EditError> DocumentEditor::erase(const OperationId& operation) {
  return guarded([&] { return erase_command(operation); });
}

std::expected<void, EditError> DocumentEditor::rewire_operand(const OperationId& operation,
                                                              std::uint64_t index,
                                                              const ValueId& value) {
  return guarded([&] { return rewire_operand_command(operation, index, value); });
}

std::expected<void, EditError> DocumentEditor::rewire_successor_argument(
    const OperationId& operation, std::uint64_t successor, std::uint64_t argument,
    const ValueId& value) {
  return guarded(
      [&] { return rewire_successor_argument_command(operation, successor, argument, value); });
}

std::expected<std::uint64_t, EditError> DocumentEditor::replace_all_uses(const ValueId& from,
                                                                         const ValueId& to) {
  return guarded([&] { return replace_all_uses_command(from, to); });
}

std::expected<void, EditError> DocumentEditor::set_named_value(const OperationId& operation,
                                                               AttributeSpec spec, bool property) {
  return guarded([&] { return set_named_value_command(operation, std::move(spec), property); });
}

std::expected<void, EditError> DocumentEditor::remove_named_value(const OperationId& operation,
                                                                  std::string_view name,
                                                                  bool property) {
  return guarded([&] { return remove_named_value_command(operation, name, property); });
}

std::expected<void, EditError> DocumentEditor::replace_result_types(const OperationId& operation,
                                                                    std::vector<TypeSpec> types) {
  return guarded([&] { return replace_result_types_command(operation, std::move(types)); });
}

std::expected<std::uint64_t, EditError> DocumentEditor::compact_pools() {
  return guarded([&] { return compact_pools_command(); });
}

// ---- Shared steps -----------------------------------------------------------

std::expected<Operation*, EditError> DocumentEditor::require_operation(
    const OperationId& operation) {
  auto record = copy_.check_operation(operation);
  if (!record) {
    return std::unexpected(std::move(record).error());
  }
  return &copy_.operations[operation.index.index()];
}

std::expected<void, EditError> DocumentEditor::require_value(const ValueId& value) const {
  if (const auto* argument = std::get_if<BlockArgument>(&value)) {
    // Ownership is tested before any lookup, since an index from another document could match an
    // unrelated entry here.
    if (argument->block.owner != copy_.identity_value) {
      return std::unexpected(EditError{EditError::ForeignValue{value}});
    }
    const auto types = copy_.block_argument_types(argument->block);
    // A block without a type list and an argument past its end give the same error. With two
    // arguments, 0 and 1 pass and 2 is InvalidValue.
    if (!types || argument->argument >= types->size()) {
      return std::unexpected(EditError{EditError::InvalidValue{value}});
    }
    return {};
  }
  const auto& result = std::get<OperationResult>(value);
  if (result.operation.owner != copy_.identity_value) {
    return std::unexpected(EditError{EditError::ForeignValue{value}});
  }
  // Results separate the two cases: an operation that no longer resolves is StaleValue, while a
  // live one with too few results is InvalidValue.
  if (copy_.operation(result.operation) == nullptr) {
    return std::unexpected(EditError{EditError::StaleValue{value}});
  }
  const auto types = copy_.result_types(result.operation);
  if (!types || result.result >= types->size()) {
    return std::unexpected(EditError{EditError::InvalidValue{value}});
  }
  return {};
}

StoreResult<std::uint32_t> DocumentEditor::allocate_stamp() {
  auto stamp = copy_.handle_identity->allocate();
  if (!stamp) {
    return store_limit(std::move(stamp).error());
  }
  return *stamp;
}

void DocumentEditor::reset_caches() { copy_.analysis.reset(); }

StoreResult<void> DocumentEditor::write_working_lists() {
  // With nothing pending the caches survive, so repeated calls to working_copy() don't discard
  // them.
  if (working_lists_.empty()) {
    return {};
  }
  reset_caches();
  return working_lists_.write(copy_);
}

// Asks for the widest rewrite. Later attribute, property or reader marks find the operation dirty
// but in no narrower set, and leave it that way.
void DocumentEditor::mark_operation_rewritten(const OperationId& operation) {
  reset_caches();
  if (copy_.retention == RetentionMode::Hybrid) {
    copy_.dirty_operations.insert(operation);
    copy_.renamed_operations.erase(operation);
    copy_.reannotated_operations.erase(operation);
    copy_.reproperty_operations.erase(operation);
  }
}

void DocumentEditor::mark_attribute_edited(const OperationId& operation,
                                           std::optional<StringIndex> name,
                                           std::optional<AttributeId> held) {
  reset_caches();
  if (copy_.retention != RetentionMode::Hybrid) {
    return;
  }
  std::vector<EditedAttribute>* names = nullptr;
  // A first change opens the attribute-only state, and a later one joins it if it still holds. An
  // operation that was renamed, or is already rewritten whole, takes the last branch and ends up
  // rewritten whole.
  if (copy_.dirty_operations.insert(operation).second) {
    names = &copy_.reannotated_operations[operation];
  } else if (const auto edited = copy_.reannotated_operations.find(operation);
             edited != copy_.reannotated_operations.end()) {
    names = &edited->second;
  } else {
    // An operation changed otherwise is written anew whole.
    copy_.renamed_operations.erase(operation);
    return;
  }
  // The marks outlive the edit: the first change of a name, in this edit
  // or an earlier one, saw what the source wrote.
  if (name && !is_marked(operation, *names, *name)) {
    // Only the first value is kept: an attribute changed from A to B and then to C keeps the mark
    // holding A. A name that was absent is stored with false and a default id, which must not be
    // read as a value.
    names->push_back({*name, held.has_value(), held.value_or(AttributeId{})});
  }
}

bool DocumentEditor::is_marked(const OperationId& operation,
                               const std::vector<EditedAttribute>& names, StringIndex name) {
  return marked_before(marked_names_, operation, names, name, &EditedAttribute::name);
}

void DocumentEditor::mark_property_edited(const OperationId& operation,
                                          std::optional<StringIndex> name,
                                          std::optional<AttributeId> held) {
  reset_caches();
  if (copy_.retention != RetentionMode::Hybrid) {
    return;
  }
  // Like an attribute, a property keeps the operation among the
  // reannotated ones (with no attribute changed yet), so that attribute
  // edits after it still rewrite only the dictionary.
  if (copy_.dirty_operations.insert(operation).second) {
    copy_.reannotated_operations.try_emplace(operation);
  } else if (!copy_.reannotated_operations.contains(operation)) {
    copy_.renamed_operations.erase(operation);
    return;
  }
  // The entry is created even when no name is given, so membership alone records that the
  // properties were touched.
  std::vector<EditedAttribute>& names = copy_.reproperty_operations[operation];
  if (name &&
      !marked_before(marked_property_names_, operation, names, *name, &EditedAttribute::name)) {
    names.push_back({*name, held.has_value(), held.value_or(AttributeId{})});
  }
}

void DocumentEditor::mark_reader_dirty(const OperationId& operation, const ValueReference& before,
                                       const ValueReference& now) {
  reset_caches();
  if (copy_.retention != RetentionMode::Hybrid) {
    return;
  }
  const auto before_type = copy_.value_type_id(before);
  const auto now_type = copy_.value_type_id(now);
  const TypeValue* before_value = before_type ? current_type(*before_type) : nullptr;
  const TypeValue* now_value = now_type ? current_type(*now_type) : nullptr;
  // Types are compared by value, not by id. A type that cannot be resolved counts as different,
  // which falls back to the whole rewrite.
  const bool same_type =
      before_value != nullptr && now_value != nullptr && *before_value == *now_value;
  // An operation already marked keeps what its earlier change asked for,
  // but one whose attributes changed too is written anew whole.
  if (copy_.dirty_operations.insert(operation).second && same_type) {
    copy_.renamed_operations.insert(operation);
  } else if (!same_type) {
    copy_.renamed_operations.erase(operation);
  }
  copy_.reannotated_operations.erase(operation);
  copy_.reproperty_operations.erase(operation);
}

void DocumentEditor::mark_users_of_retyped_results() {
  if (copy_.retention != RetentionMode::Hybrid) {
    return;
  }
  for (const OperationResult& result : retyped_results_) {
    // An operation erased after its results were retyped has no users
    // left; uses() answers none for it.
    for (const UseSite& use : copy_.uses(result)) {
      copy_.dirty_operations.insert(use.operation);
      copy_.renamed_operations.erase(use.operation);
      copy_.reannotated_operations.erase(use.operation);
      copy_.reproperty_operations.erase(use.operation);
    }
  }
}

// A one-way step: once retention is Semantic, the mark helpers only reset caches and record
// nothing more.
void DocumentEditor::invalidate_syntax_mapping() {
  reset_caches();
  if (copy_.retention == RetentionMode::Semantic) {
    return;
  }
  copy_.retention = RetentionMode::Semantic;
  copy_.retained_source.reset();
  copy_.syntax_tree.reset();
  // The tables are shared and const, so they are replaced by fresh empty ones rather than cleared,
  // and readers still find a non-null pointer.
  copy_.operation_syntax = std::make_shared<const std::vector<OperationSyntax>>();
  copy_.payload_ranges = std::make_shared<const std::vector<source::TextRange>>();
  copy_.dirty_operations.clear();
  copy_.dirty_blocks.clear();
  copy_.renamed_operations.clear();
  copy_.reannotated_operations.clear();
  copy_.reproperty_operations.clear();
}

// Also false when the name's string cannot be resolved, so false does not by itself mean that the
// registry lacks the name.
bool DocumentEditor::has_descriptor(const Operation& record) const {
  const auto name = copy_.string(record.name);
  return name && registry_->operation(*name) != nullptr;
}

const TypeValue* DocumentEditor::current_type(const TypeId& id) const {
  return copy_.type_value(id);
}

const TypeValue* DocumentEditor::value_type(const ValueId& value) const {
  const auto id = copy_.value_type_id(ValueReference(value));
  return id ? current_type(*id) : nullptr;
}

}  // namespace kavrel::semantic::edit
