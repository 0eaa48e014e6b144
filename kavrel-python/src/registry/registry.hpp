#pragma once
// The Python classes DialectRegistry and OperationShape.

#include <Python.h>

#include <optional>

#include "registry/registry_kind.hpp"

namespace kavrel::python {

PyTypeObject* dialect_registry_type();
PyTypeObject* operation_shape_type();

// A new DialectRegistry object holding `kind`; nullptr with an exception set.
PyObject* make_dialect_registry(RegistryKind kind);

// The kind of a `registry` argument: None (or absent) gives Empty; a
// DialectRegistry its kind; anything else raises TypeError naming `name`.
std::optional<RegistryKind> registry_argument(PyObject* value, const char* name);

}  // namespace kavrel::python
