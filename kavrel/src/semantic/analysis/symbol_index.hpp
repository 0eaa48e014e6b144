#pragma once
// The symbol index: for every operation that opens a symbol table, the
// names its direct children define, and the symbol references that resolve
// to nothing. Which operations define symbols or open tables is the dialect
// registry's answer, so the index is stamped with the registry's content
// identity as well as the revision.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "semantic/analysis/flat_hash_map.hpp"
#include "semantic/document_reference.hpp"

namespace kavrel::semantic {

// A symbol reference that resolves to nothing from the operation that
// holds it. `reference` is the path without `@`: `outer::inner`, quoted
// components as string literals.
struct SymbolIndexDiagnostic {
  OperationId operation;
  std::string reference;

  friend bool operator==(const SymbolIndexDiagnostic&, const SymbolIndexDiagnostic&) = default;
};

// Decoded symbol name -> the operation that defines it; the last
// definition of a name wins.
using SymbolTable = FlatHashMap<std::string, OperationId, KeyedTextHash>;

struct SymbolIndex {
  // One table per live symbol-table operation, possibly empty.
  FlatHashMap<OperationId, SymbolTable> tables;
  // The table of the file's top level, which MLIR reads as the body of a
  // module wrapped around it: present when that module would open a table
  // (see top_level_is_module_body).
  std::optional<SymbolTable> top_level;
  // In arena order of the referencing operations, then entry order.
  std::vector<SymbolIndexDiagnostic> diagnostics;
  std::uint64_t revision = 0;
  std::uint64_t registry = 0;

  // The number of (name, operation) entries over all tables, the top
  // level's included.
  std::size_t entry_count() const;
};

}  // namespace kavrel::semantic
