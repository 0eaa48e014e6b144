#pragma once
// Document.query, the bridge from query objects to the evaluator.

#include <Python.h>

#include <cstdint>

namespace kavrel::python {

inline constexpr const char* DOCUMENT_QUERY_DOC =
    "query($self, expression, *, max_work=None, max_items=None, strict=False)\n--\n\n"
    "Evaluate a reusable structured query against the document.\n"
    "\n"
    "Building an expression does no document work. Evaluation preserves order\n"
    "and duplicates unless the expression changes them. `max_work` and\n"
    "`max_items` bound its cost. Returned operation handles remain live views\n"
    "and can later become stale.";

// The method of `Document` (fast call with keywords).
PyObject* document_query(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames);

// Evaluates `expression` (any object; only query objects are accepted) over
// the document of the `Document` object `document` and converts the output.
PyObject* evaluate_query_object(PyObject* document, PyObject* expression, std::uint64_t max_work,
                                std::uint64_t max_items, bool strict);

}  // namespace kavrel::python
