#pragma once
// The semantic document: every operation, region, block and value of one
// MLIR input, with the types, attributes and locations they use, in flat
// arenas, typed list pools and interned tables addressed by 32-bit indices
// and checked handles.
//
// The fields are public: lowering fills them, structural validation,
// printing and the editor read and rewrite them. The filling operations
// below (interning, pushing records) keep the tables consistent and report
// a full table or pool as a StoreError instead of wrapping an index; the
// accessors check every handle and range they are given and answer nothing
// instead of reading out of bounds.

#include <cstdint>
#include <expected>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dialect/operation_descriptor.hpp"
#include "representation/syntax_tree.hpp"
#include "semantic/analysis/analysis_store.hpp"
#include "semantic/document_identity.hpp"
#include "semantic/document_reference.hpp"
#include "semantic/document_statistics.hpp"
#include "semantic/edit_error.hpp"
#include "semantic/handle_identity_state.hpp"
#include "semantic/handles.hpp"
#include "semantic/index_set.hpp"
#include "semantic/indices.hpp"
#include "semantic/interner.hpp"
#include "semantic/list_pool.hpp"
#include "semantic/records.hpp"
#include "semantic/retention_mode.hpp"
#include "semantic/semantic_diagnostic.hpp"
#include "semantic/store_error.hpp"
#include "semantic/values/affine.hpp"
#include "semantic/values/attributes.hpp"
#include "semantic/values/locations.hpp"
#include "semantic/values/types.hpp"
#include "semantic/values/value_depth.hpp"
#include "semantic/vector_growth.hpp"
#include "source/source.hpp"

namespace kavrel::dialect {
class DialectRegistry;
}  // namespace kavrel::dialect

namespace kavrel::semantic {

class LiveOperations;
class NamedTexts;

// The most entries each table, pool and arena of a document may hold:
// MAX_STORE_ENTRIES, unless a test asks for less to reach the limit.
struct StoreCapacity {
  std::uint32_t max_entries = MAX_STORE_ENTRIES;
};

class Document {
 public:
  // An empty document: no operations, empty tables, revision 0, complete.
  // Lowering makes every document this way and then fills it.
  Document(std::shared_ptr<const DocumentIdentity> identity,
           std::shared_ptr<HandleIdentityState> handle_identity, RetentionMode retention,
           StoreCapacity capacity = {});

  // Copies share the identity, the stamp allocator, the retained syntax and
  // every shared buffer, and copy everything else (the edit snapshot).
  Document(const Document&) = default;
  Document& operator=(const Document&) = default;
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;

  // ---- Identity -------------------------------------------------------------

  // Shared with every edit copy; holding it keeps the value in use.
  std::shared_ptr<const DocumentIdentity> identity;
  // A copy of identity->value(), which block, region, location, diagnostic
  // and owned-range owners are compared against.
  U128 identity_value;
  // The generation stamps of the document family.
  std::shared_ptr<HandleIdentityState> handle_identity;

  // ---- Arenas -----------------------------------------------------------------

  // Three parallel arrays indexed by OperationId::index. Slots are never
  // removed: an erased operation keeps its slot with live flag 0.
  std::vector<Operation> operations;
  std::vector<std::uint32_t> operation_generations;
  std::vector<std::uint8_t> operation_live;
  std::vector<Region> regions;
  std::vector<Block> blocks;
  // The top-level operations, in source order.
  ListRange<OperationId> root_operation_range;

  // ---- List pools -------------------------------------------------------------

  ListPool<ValueReference> value_reference_pool;  // operands, successor arguments
  ListPool<TypeId> type_id_pool;                  // result types, block argument types
  ListPool<NamedEntry> named_entry_pool;          // attributes, properties
  ListPool<Successor> successor_pool;
  ListPool<RegionId> region_id_pool;
  ListPool<BlockId> block_id_pool;
  ListPool<OperationId> operation_id_pool;  // block operation lists, the root list

  // ---- Interned tables --------------------------------------------------------

  // Every name of the document: operation, attribute and property names,
  // block labels, argument names.
  Interner<std::string> string_table;
  // Types, each with the generation and the spelling it was first interned
  // with (three parallel arrays).
  Interner<TypeValue> type_table;
  std::vector<std::uint32_t> type_generations;
  std::vector<std::string> type_spellings;
  Interner<AttributeValue> attribute_table;
  std::vector<std::uint32_t> attribute_generations;
  std::vector<std::string> attribute_spellings;
  // Locations are appended, not interned.
  std::vector<LocationValue> location_table;
  std::vector<std::string> location_spellings;
  Interner<AffineExprValue> affine_expressions;
  Interner<AffineMapValue> affine_maps;
  Interner<IntegerSetValue> integer_sets;
  // The findings of lowering, in the order raised; DiagnosticIds index it.
  std::vector<SemanticDiagnostic> diagnostics;

  // ---- Retained syntax ------------------------------------------------------

  // Kept under syntax and hybrid retention, shared with the parsed file.
  std::optional<source::Source> retained_source;
  std::shared_ptr<const representation::SyntaxTree> syntax_tree;
  // Hybrid retention: each operation with its syntax node's range, strictly
  // ascending by operation index. Replaced, never changed in place.
  std::shared_ptr<const std::vector<OperationSyntax>> operation_syntax;
  // Syntax and hybrid retention: the ranges of the tree's payload nodes.
  std::shared_ptr<const std::vector<source::TextRange>> payload_ranges;
  // What an edit changed under hybrid retention.
  std::unordered_set<OperationId> dirty_operations;
  std::unordered_set<BlockId> dirty_blocks;
  // The dirty operations whose only change is which values they read, each
  // of the type of the value it replaced: their text stays true but for
  // the names of those values. Every other dirty operation's own text is
  // written anew.
  std::unordered_set<OperationId> renamed_operations;
  // The dirty operations whose only change is to their attributes (not
  // their properties), with the names changed in the order first changed:
  // their text stays true but for their attribute dictionary.
  std::unordered_map<OperationId, std::vector<EditedAttribute>> reannotated_operations;
  // Of the reannotated operations, those whose properties changed too,
  // with the names of the properties set or removed in the order first
  // changed, each with the value it held before: a module or function
  // written in its custom form, whose header writes some of its properties
  // in its own syntax, keeps its text but for the parts that write them,
  // and an operation written in generic form keeps all of it but for its
  // property dictionary.
  std::unordered_map<OperationId, std::vector<EditedAttribute>> reproperty_operations;

  // ---- File metadata --------------------------------------------------------

  // The text of each `{-# ... #-}` section of the file (the resources that
  // attributes such as `dense_resource<...>` name), in source order, exactly
  // as written; kept under every retention and printed unchanged after the
  // operations.
  std::vector<SharedBytes> file_metadata;
  // The text of each alias definition of the file (`#map = ...`,
  // `!t = ...`), in source order, exactly as written. Values are stored
  // expanded, but the opaque text of a dialect attribute or type can still
  // name an alias (`#llvm.tbaa_tag<base_type = #desc>`): printed ahead of
  // the operations, the definitions keep such output readable.
  std::vector<SharedBytes> alias_definitions;

  mutable AnalysisStore analysis;

  // ---- Scalars --------------------------------------------------------------

  std::uint64_t revision = 0;
  // Copies of the parse limits max_attribute_depth and
  // max_alias_expansion_depth the file was parsed with.
  std::uint64_t attribute_nesting_limit = 64;
  std::uint64_t alias_expansion_limit = 64;
  RetentionMode retention = RetentionMode::Semantic;
  // True while no diagnostic was raised: the document then holds no
  // unresolved reference and no invalid value.
  bool semantically_complete = true;

  // ---- Filling --------------------------------------------------------------

  // The index of the string equal to `text`, added if new.
  std::expected<StringIndex, StoreError> intern_string(std::string_view text);

  // The handle of the type equal to `value`: an existing entry keeps its
  // spelling and generation; a new one is stored with `spelling` and
  // `generation`. ValueTooDeep for a value nested deeper than
  // values::MAX_VALUE_DEPTH.
  std::expected<TypeId, StoreError> intern_type(TypeValue value, std::string_view spelling,
                                                std::uint32_t generation);
  // The same, drawing the generation of a new entry from `make_generation`
  // (a callable returning std::expected<std::uint32_t, StoreError>), which
  // is called only when the value is new.
  template <typename MakeGeneration>
  std::expected<TypeId, StoreError> intern_type_with(TypeValue value, std::string_view spelling,
                                                     MakeGeneration&& make_generation);

  std::expected<AttributeId, StoreError> intern_attribute(AttributeValue value,
                                                          std::string_view spelling,
                                                          std::uint32_t generation);
  template <typename MakeGeneration>
  std::expected<AttributeId, StoreError> intern_attribute_with(AttributeValue value,
                                                               std::string_view spelling,
                                                               MakeGeneration&& make_generation);

  std::expected<LocationId, StoreError> push_location(LocationValue value,
                                                      std::string_view spelling);

  // The id of the equal affine entry, added if new.
  std::expected<AffineExprId, StoreError> intern_affine_expression(AffineExprValue value);
  std::expected<AffineMapId, StoreError> intern_affine_map(AffineMapValue value);
  std::expected<IntegerSetId, StoreError> intern_integer_set(IntegerSetValue value);

  // Appends a lowering finding and clears semantically_complete.
  std::expected<DiagnosticId, StoreError> push_diagnostic(SemanticDiagnostic diagnostic);

  // Appends an operation slot, live, with `generation`; the record's `id`
  // is set to the new handle, which is returned.
  std::expected<OperationId, StoreError> push_operation(Operation record,
                                                        std::uint32_t generation);
  std::expected<RegionId, StoreError> push_region(Region record);
  std::expected<BlockId, StoreError> push_block(Block record);

  // `range` as a range owned by this document.
  template <typename T>
  OwnedRange<T> owned(ListRange<T> range) const {
    return {identity_value, range.start, range.length};
  }

  // ---- Handle checks --------------------------------------------------------

  // Whether the handle names a live operation of this document with its
  // current generation.
  bool is_current(const OperationId& id) const;
  bool is_current(const TypeId& id) const;
  bool is_current(const AttributeId& id) const;

  // The record of a current operation handle; null otherwise.
  const Operation* operation(const OperationId& id) const;
  // The same, or why not: ForeignOperation, InvalidOperation (a slot beyond
  // the arena carrying the first slot's stamp, which never named an
  // operation here) or StaleOperation.
  std::expected<const Operation*, EditError> check_operation(const OperationId& id) const;
  // ForeignValue, StaleValue or InvalidValue, each carrying the value.
  std::expected<void, EditError> check_value(const ValueId& value) const;
  // A stable key of a value that passes check_value: index << 33 |
  // position << 1, plus 1 for a block argument.
  std::optional<U128> value_key(const ValueId& value) const;

  // Blocks, regions and locations are never erased: the owner and the
  // index decide. Null when either fails.
  const Block* block(const BlockId& id) const;
  const Region* region(const RegionId& id) const;
  const LocationValue* location_value(const LocationId& id) const;
  std::optional<std::string_view> location_spelling(const LocationId& id) const;

  // ---- Accessors ------------------------------------------------------------

  std::optional<std::string_view> string(StringIndex index) const;
  // The index of the entry equal to `text`; never adds one.
  std::optional<StringIndex> existing_string_index(std::string_view text) const;

  std::optional<std::string_view> operation_name(const OperationId& id) const;
  std::optional<StringIndex> operation_name_index(const OperationId& id) const;
  std::optional<std::span<const ValueReference>> operands(const OperationId& id) const;
  std::optional<std::span<const TypeId>> result_types(const OperationId& id) const;
  std::optional<std::span<const NamedEntry>> operation_attributes(const OperationId& id) const;
  std::optional<std::span<const NamedEntry>> operation_properties(const OperationId& id) const;
  std::optional<std::span<const Successor>> successors(const OperationId& id) const;
  std::optional<std::span<const RegionId>> operation_regions(const OperationId& id) const;
  std::optional<TypeId> function_type(const OperationId& id) const;
  std::optional<source::TextRange> operation_source_range(const OperationId& id) const;
  // The range paired with the operation in operation_syntax (hybrid
  // retention only), found by binary search on the index.
  std::optional<source::TextRange> operation_syntax_range(const OperationId& id) const;
  std::optional<bool> operation_is_unparsed(const OperationId& id) const;
  std::optional<std::string_view> operation_unparsed_text(const OperationId& id) const;
  // Outer none: the handle fails; inner none: the operation has no location.
  std::optional<std::optional<LocationId>> operation_location_id(const OperationId& id) const;
  // (name text, spelling text) of each attribute (property) entry, skipping
  // entries whose name or attribute index lies beyond its table; empty for
  // a failed handle.
  NamedTexts attributes(const OperationId& id) const;
  NamedTexts properties(const OperationId& id) const;
  std::optional<std::pair<std::string_view, AttributeId>> attribute_entry(
      const OperationId& id, std::uint64_t position) const;
  // The first attribute entry (properties are not searched) named `name`.
  std::optional<AttributeId> attribute_id(const OperationId& id, std::string_view name) const;

  const TypeValue* type_value(const TypeId& id) const;
  std::optional<std::string_view> type_spelling(const TypeId& id) const;
  const AttributeValue* attribute_value(const AttributeId& id) const;
  std::optional<std::string_view> attribute_spelling_value(const AttributeId& id) const;

  // The stored TypeId of a result or block argument (not itself checked);
  // none for an unresolved reference.
  std::optional<TypeId> value_type_id(const ValueReference& value) const;
  std::optional<std::string_view> value_type(const ValueReference& value) const;
  const TypeValue* value_type_value(const ValueReference& value) const;

  std::optional<std::span<const TypeId>> block_argument_types(const BlockId& id) const;
  // Outer none: the block does not resolve or has no argument at that
  // position; inner none: the argument has no location.
  std::optional<std::optional<LocationId>> block_argument_location(
      const BlockArgument& argument) const;
  std::optional<std::span<const OperationId>> block_operations(const BlockId& id) const;
  std::optional<std::span<const ValueReference>> successor_arguments(
      const Successor& successor) const;
  // Never absent: empty when the stored range lies outside the pool.
  std::span<const OperationId> root_operations() const;

  // The live operations in arena order, each with its current generation.
  LiveOperations live_operations() const;

  // The string, type and attribute indices that live operations use.
  LiveInternedIds live_interned_value_ids() const;

  StoreCapacity capacity() const { return capacity_; }

  // ---- Spellings (spellings.cpp) --------------------------------------------
  //
  // Canonical texts derived from the document's own order and from
  // well-known attributes; none when a handle, range or link does not check
  // out. Value and block numbers are computed once per revision and cached
  // in the analysis store (see analysis/value_numbering.hpp), so each call
  // costs a lookup after the first.

  // `%v<N>`: N counts the results of the live operations in arena order,
  // then the block arguments in the walk of live operations, regions and
  // blocks.
  std::optional<std::string> value_spelling(const ValueReference& value) const;
  // The N of value_spelling.
  std::optional<std::uint64_t> value_number(const ValueReference& value) const;
  // The block's number in the walk of live operations, regions and blocks,
  // counted over the whole document from 0.
  std::optional<std::uint64_t> block_number(const BlockId& id) const;
  // `^bb<N>`, followed by `(%v1 : i32, ...)` when the successor has
  // arguments.
  std::optional<std::string> successor_spelling_at(const OperationId& id,
                                                   std::uint64_t position) const;
  // ` %v0, %v1 : i32, i32`; the empty text without operands.
  std::optional<std::string> typed_operands_spelling(const OperationId& id) const;
  // `(i32, i32) -> i64` from `function_type` (else `type`) holding a
  // function type; a single parenthesised result loses its parentheses.
  std::optional<std::string> operation_signature(const OperationId& id) const;
  // The decoded bytes of the `sym_name` string, or its symbol segments
  // joined by `::`.
  std::optional<std::string> operation_symbol_name(const OperationId& id) const;
  // The attribute named by the operation's call-target attribute name,
  // else `callee`, else `kCallee`.
  std::optional<AttributeId> operation_callee_attribute(const OperationId& id) const;
  // A string callee as one segment of its decoded bytes, a symbol callee's
  // segments.
  std::optional<std::vector<std::string>> operation_callee_segments(const OperationId& id) const;
  // The callee segments joined by `::`.
  std::optional<std::string> operation_callee(const OperationId& id) const;
  // The callee attribute's stored spelling (`@f`, quoting included).
  std::optional<std::string_view> operation_callee_spelling(const OperationId& id) const;
  // An inherent attribute read by name: the first property entry named
  // `name`, else the first attribute entry of that name. MLIR's generic
  // form writes the inherent attributes of registered operations as
  // properties (`<{sym_name = "f"}>`) and, where the attribute dictionary
  // states one of them too, reads the property; a custom form reads them
  // into attributes. Every reader of a symbol name, callee or function type
  // goes through this, so that all of them read one value. The handle is
  // unchecked.
  std::optional<AttributeId> inherent_attribute_id(const OperationId& id,
                                                   std::string_view name) const;

  // ---- Analyses (analysis/) -------------------------------------------------
  //
  // Answered from indexes cached in `analysis` and rebuilt in full when
  // stale. Any number of threads may ask at once through a shared
  // reference, as long as nobody changes the document meanwhile (the
  // Python layer holds the document's lock for reading). Locks: `uses` and
  // the spellings take only the cache lock; symbol lookup, symbol
  // diagnostics and `dominates` hold the registry query lock for their whole
  // run and take the cache lock after it. No index is built while the
  // cache lock is held.

  // Every use of the value: users in arena order, each user's operands
  // before its successor arguments. Empty for a value without uses and for
  // a handle that does not check out (not checked otherwise).
  std::vector<UseSite> uses(const ValueId& value) const;
  // check_value's EditError, else uses().
  std::expected<std::vector<UseSite>, EditError> checked_uses(const ValueId& value) const;

  // Makes the cached symbol index current for this revision and registry.
  // Runs under the registry query lock of this document, which `held`
  // proves.
  void ensure_symbol_index(const dialect::DialectRegistry& registry,
                           const AnalysisStore::RegistryQueryGuard& held) const;
  // Resolves `components` (at least one) seen from `scope` in `index`:
  // the first component in the nearest enclosing table (the top level's
  // when no operation around the scope opens one), the others inward from
  // there. Takes no lock.
  std::optional<OperationId> lookup_symbol_in_index(const OperationId& scope,
                                                    std::span<const std::string> components,
                                                    const SymbolIndex& index) const;
  // The operation that `text` names seen from `scope`: `@a::@b` (quoted
  // components allowed), or a bare name taken literally. None on every
  // failure; a root scope searches only the top level, which is no table
  // in a file that is one `builtin.module`.
  std::optional<OperationId> lookup_symbol(const OperationId& scope, std::string_view text,
                                           const dialect::DialectRegistry& registry) const;
  // lookup_symbol() by a caller that already holds this document's
  // registry query lock (`held`), for example one that tried the lock
  // before it chose to wait.
  std::optional<OperationId> lookup_symbol(const OperationId& scope, std::string_view text,
                                           const dialect::DialectRegistry& registry,
                                           const AnalysisStore::RegistryQueryGuard& held) const;
  // The scope's ForeignOperation, StaleOperation or InvalidOperation, else
  // lookup_symbol().
  std::expected<std::optional<OperationId>, EditError> checked_lookup_symbol(
      const OperationId& scope, std::string_view text,
      const dialect::DialectRegistry& registry) const;
  std::expected<std::optional<OperationId>, EditError> checked_lookup_symbol(
      const OperationId& scope, std::string_view text, const dialect::DialectRegistry& registry,
      const AnalysisStore::RegistryQueryGuard& held) const;
  // The symbol references that resolve to nothing, from the current index.
  std::vector<SymbolIndexDiagnostic> symbol_index_diagnostics(
      const dialect::DialectRegistry& registry) const;
  std::vector<SymbolIndexDiagnostic> symbol_index_diagnostics(
      const dialect::DialectRegistry& registry,
      const AnalysisStore::RegistryQueryGuard& held) const;

  // A fresh dominance index of the whole document, owned by the caller and
  // never cached; the registry only stamps it. Takes no lock.
  DominanceIndex build_dominance_index(const dialect::DialectRegistry& registry) const;
  // The position of a current operation listed in a block, from `index`.
  std::optional<OperationPosition> operation_position(const OperationId& id,
                                                      const DominanceIndex& index) const;
  // Whether `defining` comes strictly before `position` in dominance
  // order. Takes no lock.
  bool operation_dominates(const OperationId& defining, const OperationPosition& position,
                           const DominanceIndex& index) const;
  // The kind the registry's descriptor gives the region; Ssa when unknown.
  dialect::RegionKind region_kind(const RegionId& id,
                                  const dialect::DialectRegistry& registry) const;
  // Whether the value may be used at `position`: after its definition in
  // its block, in blocks its block dominates, anywhere in its region when
  // that is a graph region, and in nested regions unless one crossed is
  // isolated from above. False for a stale or foreign value. Takes no
  // lock: verification calls it with an index of its own.
  bool value_visible_at(const ValueId& value, const OperationPosition& position,
                        const dialect::DialectRegistry& registry,
                        const DominanceIndex& index) const;
  // Whether the value is in scope in `block`, dominance aside: defined in
  // the block's region or in a region around it, with no region isolated
  // from above between them, or a result of a root operation of a file
  // read as the body of a module. What a use may read in a block that no
  // path reaches. Takes no lock.
  bool value_in_scope_at(const ValueId& value, const BlockId& block,
                         const dialect::DialectRegistry& registry) const;
  // Whether the root operation `user` may use the value: a result of an
  // earlier root operation of a file read as the body of a module (the
  // index orders the root operations only then). Takes no lock.
  bool top_level_dominates(const ValueId& value, const OperationId& user,
                           const DominanceIndex& index) const;
  // value_visible_at at the operation, from the cached index.
  bool dominates(const ValueId& value, const OperationId& operation,
                 const dialect::DialectRegistry& registry) const;
  bool dominates(const ValueId& value, const OperationId& operation,
                 const dialect::DialectRegistry& registry,
                 const AnalysisStore::RegistryQueryGuard& held) const;
  // check_value's error, then the operation's ForeignOperation,
  // StaleOperation or InvalidOperation, else dominates().
  std::expected<bool, EditError> checked_dominates(const ValueId& value,
                                                   const OperationId& operation,
                                                   const dialect::DialectRegistry& registry) const;
  std::expected<bool, EditError> checked_dominates(
      const ValueId& value, const OperationId& operation, const dialect::DialectRegistry& registry,
      const AnalysisStore::RegistryQueryGuard& held) const;
  // The `func.func` that `callee` (`@f`, `@m::@f`) names seen from `scope`,
  // under the baseline registry whatever registry the document was lowered
  // with. Takes the registry query lock itself: never call it while
  // holding that lock (only the analyses' own entry points take it).
  std::optional<OperationId> resolve_call_target(const OperationId& scope,
                                                 std::string_view callee) const;
  // The operations listed by the blocks of the operation's regions, one
  // level deep, in region, block and list order, as stored (unchecked);
  // empty for a handle that is not current.
  std::vector<OperationId> direct_operations_in_operation_regions(const OperationId& id) const;

  // ---- Whole-document operations (document_statistics.cpp) -------------------

  // Counts and sizes of the document and of the indexes cached so far
  // (never builds one), read under the cache lock.
  DocumentStatistics statistics() const;
  // The private copy an edit works on: same identity and stamp allocator,
  // shared retained syntax and payloads, copies of everything else, the
  // cached indexes copied with their stamps, fresh locks. The caller holds
  // read access to this document while it is copied.
  Document edit_snapshot() const;

 private:
  // The value check's answer for an operation part that is not current.
  EditError::Variant classify_operation(const OperationId& id) const;
  std::optional<std::span<const NamedEntry>> named_entries(const OperationId& id,
                                                           bool properties) const;
  // Room for one more entry in an arena or list of `area`.
  std::expected<void, StoreError> check_room(std::size_t size, StoreArea area) const;

  template <typename Handle, typename Value, typename MakeGeneration>
  std::expected<Handle, StoreError> intern_generational(Interner<Value>& table,
                                                        std::vector<std::uint32_t>& generations,
                                                        std::vector<std::string>& spellings,
                                                        Value&& value, std::string_view spelling,
                                                        MakeGeneration&& make_generation);

  StoreCapacity capacity_;
};

// The live operations of a document in arena order; stop at any point.
class LiveOperations {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = OperationId;
    using difference_type = std::ptrdiff_t;
    using reference = OperationId;
    using pointer = void;

    Iterator() = default;
    Iterator(const Document* document, std::size_t slot) : document_(document), slot_(slot) {
      skip_dead();
    }
    OperationId operator*() const {
      return {document_->identity->value(), OperationIndex(static_cast<std::uint32_t>(slot_)),
              document_->operation_generations[slot_]};
    }
    Iterator& operator++() {
      ++slot_;
      skip_dead();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.slot_ == b.slot_; }

   private:
    void skip_dead();

    const Document* document_ = nullptr;
    std::size_t slot_ = 0;
  };

  explicit LiveOperations(const Document& document) : document_(&document) {}
  Iterator begin() const { return {document_, 0}; }
  Iterator end() const;

 private:
  const Document* document_;
};

// (name text, spelling text) pairs of one operation's attribute or
// property entries.
class NamedTexts {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::pair<std::string_view, std::string_view>;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;
    using pointer = void;

    Iterator() = default;
    Iterator(const Document* document, const NamedEntry* at, const NamedEntry* end)
        : document_(document), at_(at), end_(end) {
      skip_unreadable();
    }
    value_type operator*() const;
    Iterator& operator++() {
      ++at_;
      skip_unreadable();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

   private:
    void skip_unreadable();

    const Document* document_ = nullptr;
    const NamedEntry* at_ = nullptr;
    const NamedEntry* end_ = nullptr;
  };

  NamedTexts() = default;
  NamedTexts(const Document& document, std::span<const NamedEntry> entries)
      : document_(&document), entries_(entries) {}
  Iterator begin() const {
    return {document_, entries_.data(), entries_.data() + entries_.size()};
  }
  Iterator end() const {
    return {document_, entries_.data() + entries_.size(), entries_.data() + entries_.size()};
  }

 private:
  const Document* document_ = nullptr;
  std::span<const NamedEntry> entries_;
};

// ---- Template definitions ---------------------------------------------------

template <typename Handle, typename Value, typename MakeGeneration>
std::expected<Handle, StoreError> Document::intern_generational(
    Interner<Value>& table, std::vector<std::uint32_t>& generations,
    std::vector<std::string>& spellings, Value&& value, std::string_view spelling,
    MakeGeneration&& make_generation) {
  const auto hash = values::hash_within_depth(value);
  if (!hash) {
    return std::unexpected(StoreError{StoreError::ValueTooDeep{}});
  }
  const auto equal = [](const Value& entry, const Value& key) { return entry == key; };
  if (const auto found = table.find(*hash, value, equal)) {
    // A table whose generations were cut short (which validation reports)
    // answers the generation of zero, which no handle carries.
    const std::uint32_t generation = *found < generations.size() ? generations[*found] : 0;
    return Handle{identity->value(), typename Handle::Index(*found), generation};
  }
  if (auto room = table.prepare_append(); !room) {
    return std::unexpected(room.error());
  }
  const std::expected<std::uint32_t, StoreError> generation = make_generation();
  if (!generation) {
    return std::unexpected(generation.error());
  }
  std::string stored_spelling(spelling);
  reserve_extra(generations, 1);
  reserve_extra(spellings, 1);
  const std::uint32_t position = table.append(*hash, std::move(value));
  generations.push_back(*generation);
  spellings.push_back(std::move(stored_spelling));
  return Handle{identity->value(), typename Handle::Index(position), *generation};
}

template <typename MakeGeneration>
std::expected<TypeId, StoreError> Document::intern_type_with(TypeValue value,
                                                             std::string_view spelling,
                                                             MakeGeneration&& make_generation) {
  return intern_generational<TypeId>(type_table, type_generations, type_spellings,
                                     std::move(value), spelling,
                                     std::forward<MakeGeneration>(make_generation));
}

template <typename MakeGeneration>
std::expected<AttributeId, StoreError> Document::intern_attribute_with(
    AttributeValue value, std::string_view spelling, MakeGeneration&& make_generation) {
  return intern_generational<AttributeId>(attribute_table, attribute_generations,
                                          attribute_spellings, std::move(value), spelling,
                                          std::forward<MakeGeneration>(make_generation));
}

}  // namespace kavrel::semantic
