/*
 * Builds a Python list from C++ strings, filling each preallocated slot with a new str whose
 * reference the list takes over; a failure midway drops the partial list.
 */
#include "handles/handle_arguments.hpp"

#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"

namespace kavrel::python {

PyObject* py_str_list(const std::vector<std::string>& texts) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) {
    return fetch_error();
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PyObject* text = py_str(texts[i]);
    if (text == nullptr) {
      return fetch_error();
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text);
  }
  return list.release();
}

}  // namespace kavrel::python
