#pragma once
// Argument parsing shared by the handle and view classes.

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/errors.hpp"

namespace kavrel::python {

// A method without parameters: rejects any argument.
bool no_handle_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames);

// The one `index` parameter of a method, as an unsigned 64-bit value;
// nullopt with TypeError or OverflowError set.
std::optional<std::uint64_t> index_argument(const Signature& signature, PyObject* const* args,
                                            Py_ssize_t nargs, PyObject* kwnames);

inline PendingError index_error(const char* message) {
  return {ErrorType::IndexError, message};
}

// A new list of str; nullptr with an exception set.
PyObject* py_str_list(const std::vector<std::string>& texts);

}  // namespace kavrel::python
