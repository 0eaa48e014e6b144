// Query outputs to Python values. Lists are filled in stream order and
// dicts in key order (the keys' bytes ascending), so a dict iterates as the
// map it came from.

#include "query/output_conversion.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding/errors.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"
#include "query/result_handles.hpp"

namespace kavrel::python {
namespace {

using kavrel::query::QueryOutput;

// A list of `items.size()` objects, each made by `make(item)`.
template <typename Items, typename Make>
PyObject* list_of(const Items& items, Make&& make) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) {
    return fetch_error();
  }
  Py_ssize_t position = 0;
  for (const auto& item : items) {
    PyObject* converted = make(item);
    if (converted == nullptr) {
      return fetch_error();
    }
    PyList_SET_ITEM(list.get(), position++, converted);
  }
  return list.release();
}

// A dict of the entries in their (key) order, each value made by `make`.
template <typename Entries, typename Make>
PyObject* dict_of(Entries& entries, Make&& make) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) {
    return fetch_error();
  }
  for (auto& [key, value] : entries) {
    PyRef text = PyRef::steal(py_str(key));
    PyRef converted = text ? PyRef::steal(make(value)) : PyRef();
    if (!converted || PyDict_SetItem(dict.get(), text.get(), converted.get()) < 0) {
      return fetch_error();
    }
  }
  return dict.release();
}

struct Converter {
  const SharedDocumentRef& document;

  PyObject* operator()(QueryOutput::Operations& output) const {
    return list_of(output.items, [&](semantic::OperationId id) {
      return operation_result(document, id);
    });
  }
  PyObject* operator()(QueryOutput::Values& output) const {
    return list_of(output.items, [](const std::string& text) { return py_str(text); });
  }
  PyObject* operator()(QueryOutput::Types& output) const {
    return list_of(output.items, [&](semantic::TypeId id) { return type_result(document, id); });
  }
  PyObject* operator()(QueryOutput::Attributes& output) const {
    return list_of(output.items, [&](const std::pair<std::string, semantic::AttributeId>& item) {
      return attribute_result(document, item.first, item.second);
    });
  }
  PyObject* operator()(QueryOutput::String& output) const { return py_str(output.value); }
  PyObject* operator()(QueryOutput::Count& output) const { return py_int(output.value); }
  // Map values nest only as deep as map_by nests in the query, at most 64.
  PyObject* operator()(QueryOutput::Map& output) const {
    return dict_of(output.entries, [&](QueryOutput& value) { return std::visit(*this, value.value); });
  }
  PyObject* operator()(QueryOutput::Tally& output) const {
    return dict_of(output.counts, [](std::uint64_t count) { return py_int(count); });
  }
};

}  // namespace

PyObject* convert_query_output(QueryOutput&& output, const SharedDocumentRef& document) {
  QueryOutput owned = std::move(output);
  return std::visit(Converter{document}, owned.value);
}

}  // namespace kavrel::python
