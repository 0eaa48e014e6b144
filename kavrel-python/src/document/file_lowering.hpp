#pragma once
// File.lower_strict and File.lower_best_effort.

#include <Python.h>

#include "syntax/syntax.hpp"

namespace kavrel::python {

// Lowers the file under its own registry with the retention mode named by
// the call's `retention` argument; a new LoweringResult, or nullptr with an
// exception set.
PyObject* lower_file(const FileValue& file, bool best_effort, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames);

}  // namespace kavrel::python
