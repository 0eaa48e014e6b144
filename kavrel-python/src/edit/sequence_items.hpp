#pragma once
// The definition of for_each_item (edit/edit.hpp).

#include <Python.h>

#include "binding/args.hpp"
#include "binding/py_ref.hpp"

namespace kavrel::python {

template <typename Each>
bool for_each_item(PyObject* sequence, const char* name, PyTypeObject* item_type,
                   const char* expected, Each&& each) {
  if (item_type == nullptr) {
    return false;
  }
  // A str is a sequence of str, never what a caller meant by a list of
  // handles or views.
  if (PyUnicode_Check(sequence) || !PySequence_Check(sequence)) {
    raise_cast_error(sequence, name, "Sequence");
    return false;
  }
  PyRef items = PyRef::steal(PySequence_Fast(sequence, "expected a sequence"));
  if (!items) {
    name_type_error(name);
    return false;
  }
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.get());
  PyObject** item = PySequence_Fast_ITEMS(items.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (Py_TYPE(item[i]) != item_type) {
      raise_cast_error(item[i], name, expected);
      return false;
    }
    each(item[i]);
  }
  return true;
}

}  // namespace kavrel::python
