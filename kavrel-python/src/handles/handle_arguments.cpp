#include "handles/handle_arguments.hpp"

#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"

namespace kavrel::python {

bool no_handle_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  Arguments parsed;
  return parsed.parse(signature, args, nargs, kwnames);
}

std::optional<std::uint64_t> index_argument(const Signature& signature, PyObject* const* args,
                                            Py_ssize_t nargs, PyObject* kwnames) {
  Arguments parsed;
  if (!parsed.parse(signature, args, nargs, kwnames)) {
    return std::nullopt;
  }
  return to_u64(parsed[0], "index");
}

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
