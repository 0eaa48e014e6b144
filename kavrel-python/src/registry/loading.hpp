#pragma once
// The static methods of DialectRegistry that build a registry from JSON
// configurations: files, package resources and configuration objects.

#include <Python.h>

namespace kavrel::python {

PyObject* registry_from_file(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames);
PyObject* registry_from_package_resources(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames);
PyObject* registry_from_config(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames);

}  // namespace kavrel::python
