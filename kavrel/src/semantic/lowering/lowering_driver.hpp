#pragma once
// Lowering a parsed file into a semantic document: every operation, region,
// block and value of the file, its types, attributes and locations interned,
// registered custom forms read through the registry, and every problem a
// diagnostic. Lowering never fails: strict lowering withholds a document
// that is not semantically complete, best-effort lowering always returns it.

#include "dialect/registry.hpp"
#include "parser/parsed_file.hpp"
#include "semantic/lowering/lowering_result.hpp"
#include "semantic/retention_mode.hpp"

namespace kavrel::semantic::lowering {

// Lowers `parsed` under `registry`. Under syntax and hybrid retention the
// document shares the file's source and tree; hybrid also maps each
// operation to its syntax. The parsed file and the registry are only read,
// so any number of lowerings of one file may run at once.
LoweringResult lower_with_registry(const parser::ParsedFile& parsed, bool best_effort,
                                   RetentionMode retention,
                                   const dialect::DialectRegistry& registry);

// The public entry, the same as lower_with_registry.
LoweringResult lower_with_dialect_registry_and_retention(const parser::ParsedFile& parsed,
                                                         bool best_effort, RetentionMode retention,
                                                         const dialect::DialectRegistry& registry);

}  // namespace kavrel::semantic::lowering
