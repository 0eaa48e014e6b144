#pragma once
// Which attributes of an operation MLIR stores once. A registered
// operation keeps its inherent attributes (a function's `sym_name` and
// `function_type`, a call's `callee`) as properties: its generic form
// writes them in `<{...}>`, reads the property where its attribute
// dictionary states the same name too, and takes one from the dictionary
// where no property states it; a custom form reads them into attributes.
// An unregistered operation keeps its property dictionary and its
// attributes apart.

#include <string_view>

#include "dialect/registry.hpp"

namespace kavrel::dialect {

// Whether MLIR registers the operation named `name`, as far as `registry`
// tells: one of the built-in operations, whose meaning every document
// shares whatever registry it was read with, or one the registry describes
// (a descriptor, shape, format or alternatives).
bool registers_operation(const DialectRegistry& registry, std::string_view name);

// Whether `attribute` is an inherent attribute of the operation named
// `operation` that a custom form of it states in its own syntax or reads
// into its attributes: the names of a module, function or call (also of
// the registry's function-like and call-like shapes, and of its call-target
// attributes) and the value of `arith.constant`. Any property of a
// registered operation is inherent too; this tells the names an operation
// may hold as attributes.
bool is_known_inherent_attribute(const DialectRegistry& registry, std::string_view operation,
                                 std::string_view attribute);

}  // namespace kavrel::dialect
