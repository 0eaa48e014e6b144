#pragma once
// Small helpers of the handle and view classes: index errors and lists of
// texts. Their arguments are parsed by binding/args.hpp.

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/errors.hpp"

namespace kavrel::python {

inline PendingError index_error(const char* message) {
  return {ErrorType::IndexError, message};
}

// A new list of str; nullptr with an exception set.
PyObject* py_str_list(const std::vector<std::string>& texts);

}  // namespace kavrel::python
