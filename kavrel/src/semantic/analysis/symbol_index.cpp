// Building the symbol index and resolving symbol paths. Which operations
// open tables, define symbols or reference them is the registry's answer,
// asked once per distinct operation name.

#include "semantic/analysis/symbol_index.hpp"

#include <algorithm>
#include <utility>

#include "dialect/internal_error.hpp"
#include "dialect/registry.hpp"
#include "semantic/analysis/document_walk.hpp"
#include "semantic/document.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic {
namespace {

constexpr std::string_view MODULE_NAME = "builtin.module";

// The registry's symbol role of each operation name, asked once per name.
class SymbolRoles {
 public:
  SymbolRoles(const Document& document, const dialect::DialectRegistry& registry)
      : document_(document), registry_(registry), roles_(document.string_table.size()) {}

  dialect::SymbolRole of(const Operation& operation) {
    const std::size_t name = operation.name.index();
    if (name >= roles_.size()) {
      return {};
    }
    std::optional<dialect::SymbolRole>& role = roles_[name];
    if (!role) {
      role = registry_.symbols(*document_.string(operation.name));
    }
    return *role;
  }

 private:
  const Document& document_;
  const dialect::DialectRegistry& registry_;
  std::vector<std::optional<dialect::SymbolRole>> roles_;
};

// The name a defining operation enters in its table: a string `sym_name`
// decoded, or a symbol reference of exactly one component.
std::optional<std::string> defined_name(const Document& document, const OperationId& id) {
  const auto attribute = document.inherent_attribute_id(id, "sym_name");
  const AttributeValue* value = attribute ? document.attribute_value(*attribute) : nullptr;
  if (value == nullptr) {
    return std::nullopt;
  }
  if (const auto* text = value->get_if<AttributeValue::String>()) {
    return decode_mlir_bytes(text->text);
  }
  if (const auto* symbol = value->get_if<AttributeValue::Symbol>();
      symbol != nullptr && symbol->segments.size() == 1) {
    return symbol->segments.front();
  }
  return std::nullopt;
}

// Enters a child of a table that defines a symbol. A repeated name keeps
// its last definition; duplicates are the verifier's to report.
void add_definition(const Document& document, const OperationId& child, SymbolRoles& roles,
                    SymbolTable& table) {
  const Operation* record = document.operation(child);
  if (record == nullptr || !roles.of(*record).defines_symbol) {
    return;
  }
  if (auto name = defined_name(document, child)) {
    table.insert_or_assign(std::move(*name), child);
  }
}

SymbolTable build_table(const Document& document, const Operation& table_operation,
                        SymbolRoles& roles) {
  SymbolTable table;
  for_each_direct_operation(document, table_operation, [&](const OperationId& child) {
    add_definition(document, child, roles, table);
  });
  return table;
}

// The top level is the body of the module that MLIR wraps around the
// file, so it is a table whenever a `builtin.module` opens one.
std::optional<SymbolTable> build_top_level_table(const Document& document,
                                                 const dialect::DialectRegistry& registry,
                                                 SymbolRoles& roles) {
  if (!registry.symbols(MODULE_NAME).symbol_table || !top_level_is_module_body(document)) {
    return std::nullopt;
  }
  SymbolTable table;
  for (const OperationId& root : document.root_operations()) {
    add_definition(document, root, roles, table);
  }
  return table;
}

// Appends the unresolved symbol references among `entries` whose names
// `skip` does not reject.
template <typename Skip>
void check_references(const Document& document, const SymbolIndex& index, const OperationId& user,
                      std::span<const NamedEntry> entries, Skip&& skip,
                      std::vector<SymbolIndexDiagnostic>& diagnostics) {
  for (const NamedEntry& entry : entries) {
    const AttributeValue* value = document.attribute_value(entry.attribute);
    const auto* symbol = value == nullptr ? nullptr : value->get_if<AttributeValue::Symbol>();
    if (symbol == nullptr || skip(entry)) {
      continue;
    }
    if (!document.lookup_symbol_in_index(user, symbol->segments, index)) {
      diagnostics.push_back({user, values::format_symbol_path(symbol->segments, false)});
    }
  }
}

// The direct symbol references of the referencing operations that
// resolve to nothing: each one's properties (the generic form's
// `<{callee = @f}>`), then the attributes that no property of the same
// name stands in for, as Document::inherent_attribute_id reads them.
std::vector<SymbolIndexDiagnostic> unresolved_references(
    const Document& document, const SymbolIndex& index,
    const std::vector<OperationId>& referencing) {
  std::vector<SymbolIndexDiagnostic> diagnostics;
  for (const OperationId& user : referencing) {
    const Operation& record = document.operations[user.index.index()];
    const auto properties = document.named_entry_pool.list(record.properties);
    const std::span<const NamedEntry> own = properties.value_or(std::span<const NamedEntry>{});
    check_references(
        document, index, user, own, [](const NamedEntry&) { return false; }, diagnostics);
    const auto attributes = document.named_entry_pool.list(record.attributes);
    check_references(
        document, index, user, attributes.value_or(std::span<const NamedEntry>{}),
        [&](const NamedEntry& attribute) {
          const auto name = document.string(attribute.name);
          return !name || std::ranges::any_of(own, [&](const NamedEntry& property) {
                   return document.string(property.name) == name;
                 });
        },
        diagnostics);
  }
  return diagnostics;
}

// One pass over the live operations builds the tables and notes the
// referencing operations, whose references are resolved once every table
// is in place.
SymbolIndex build_symbol_index(const Document& document, const dialect::DialectRegistry& registry,
                               std::uint64_t registry_identity) {
  SymbolIndex index;
  index.revision = document.revision;
  index.registry = registry_identity;
  SymbolRoles roles(document, registry);
  std::vector<OperationId> referencing;
  for (const OperationId& id : document.live_operations()) {
    const Operation& record = document.operations[id.index.index()];
    const dialect::SymbolRole role = roles.of(record);
    if (role.symbol_table) {
      index.tables.insert_or_assign(id, build_table(document, record, roles));
    }
    if (role.references_symbol) {
      referencing.push_back(id);
    }
  }
  index.top_level = build_top_level_table(document, registry, roles);
  index.diagnostics = unresolved_references(document, index, referencing);
  return index;
}

// The components a lookup text names: a symbol path when it starts with
// `@`, else the trimmed text as one literal name.
std::optional<std::vector<std::string>> lookup_components(std::string_view text) {
  if (values::trim_start(text).starts_with('@')) {
    return values::parse_symbol_path(text);
  }
  const std::string_view name = values::trim(text);
  if (name.empty()) {
    return std::nullopt;
  }
  return std::vector<std::string>{std::string(name)};
}

}  // namespace

std::size_t SymbolIndex::entry_count() const {
  std::size_t count = 0;
  tables.for_each([&](const OperationId&, const SymbolTable& table) { count += table.size(); });
  return count + (top_level ? top_level->size() : 0);
}

void Document::ensure_symbol_index(const dialect::DialectRegistry& registry,
                                   const AnalysisStore::RegistryQueryGuard& held) const {
  if (!held.holds(analysis)) {
    dialect::fatal_internal_error("symbol index is built under its own document's lock");
  }
  const std::uint64_t registry_identity = registry.content_identity();
  {
    const auto read = analysis.borrow();
    const std::optional<SymbolIndex>& cached = read.caches().symbols;
    if (cached && cached->revision == revision && cached->registry == registry_identity) {
      return;
    }
  }
  SymbolIndex built = build_symbol_index(*this, registry, registry_identity);
  analysis.write().caches().symbols = std::move(built);
}

std::optional<OperationId> Document::lookup_symbol_in_index(const OperationId& scope,
                                                            std::span<const std::string> components,
                                                            const SymbolIndex& index) const {
  const Operation* record = operation(scope);
  if (components.empty() || (index.tables.empty() && !index.top_level) || record == nullptr) {
    return std::nullopt;
  }
  // The first component names a symbol of the nearest enclosing table
  // only, as MLIR looks a symbol up: an outer table is never searched,
  // even when the nearest one lacks the name. The scope itself is never
  // searched. Past the outermost operation lies the top level. Each step
  // climbs one level, so a document whose parent links loop stops after
  // as many steps as it has operation slots.
  std::optional<OperationId> found;
  const Operation* inner = record;
  for (std::size_t steps = 0; inner != nullptr && steps <= operations.size(); ++steps) {
    const SymbolTable* table = nullptr;
    std::optional<OperationId> candidate;
    if (!inner->parent) {
      table = index.top_level ? &*index.top_level : nullptr;
    } else {
      candidate = region_owner_of_block(*this, *inner->parent);
      table = candidate ? index.tables.find(*candidate) : nullptr;
    }
    if (table != nullptr || !candidate) {
      const OperationId* defined = table ? table->find(components.front()) : nullptr;
      found = defined ? std::optional<OperationId>(*defined) : std::nullopt;
      break;
    }
    inner = operation(*candidate);
  }
  // Inward: each further component in the table of the one before.
  for (std::size_t i = 1; found && i < components.size(); ++i) {
    const SymbolTable* table = index.tables.find(*found);
    const OperationId* defined = table ? table->find(components[i]) : nullptr;
    found = defined ? std::optional<OperationId>(*defined) : std::nullopt;
  }
  return found;
}

std::optional<OperationId> Document::lookup_symbol(const OperationId& scope, std::string_view text,
                                                   const dialect::DialectRegistry& registry) const {
  const AnalysisStore::RegistryQueryGuard held(analysis);
  return lookup_symbol(scope, text, registry, held);
}

std::optional<OperationId> Document::lookup_symbol(
    const OperationId& scope, std::string_view text, const dialect::DialectRegistry& registry,
    const AnalysisStore::RegistryQueryGuard& held) const {
  ensure_symbol_index(registry, held);
  const auto components = lookup_components(text);
  if (!components) {
    return std::nullopt;
  }
  const auto read = analysis.borrow();
  const std::optional<SymbolIndex>& index = read.caches().symbols;
  return index ? lookup_symbol_in_index(scope, *components, *index) : std::nullopt;
}

std::expected<std::optional<OperationId>, EditError> Document::checked_lookup_symbol(
    const OperationId& scope, std::string_view text,
    const dialect::DialectRegistry& registry) const {
  if (auto checked = check_operation(scope); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return lookup_symbol(scope, text, registry);
}

std::expected<std::optional<OperationId>, EditError> Document::checked_lookup_symbol(
    const OperationId& scope, std::string_view text, const dialect::DialectRegistry& registry,
    const AnalysisStore::RegistryQueryGuard& held) const {
  if (auto checked = check_operation(scope); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return lookup_symbol(scope, text, registry, held);
}

std::vector<SymbolIndexDiagnostic> Document::symbol_index_diagnostics(
    const dialect::DialectRegistry& registry) const {
  const AnalysisStore::RegistryQueryGuard held(analysis);
  return symbol_index_diagnostics(registry, held);
}

std::vector<SymbolIndexDiagnostic> Document::symbol_index_diagnostics(
    const dialect::DialectRegistry& registry, const AnalysisStore::RegistryQueryGuard& held) const {
  ensure_symbol_index(registry, held);
  const auto read = analysis.borrow();
  const std::optional<SymbolIndex>& index = read.caches().symbols;
  return index ? index->diagnostics : std::vector<SymbolIndexDiagnostic>{};
}

}  // namespace kavrel::semantic
