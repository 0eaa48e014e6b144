#pragma once
// The Python value of a query output: strings, ints, dicts, and handles and
// views that share the document the output was evaluated on.

#include <Python.h>

#include "document/shared_document.hpp"
#include "query/eval/query_output.hpp"

namespace kavrel::python {

// Needs the interpreter lock and no document lock: it never reads the
// document, only copies ids into new handles. A new reference, or nullptr
// with an exception set; nothing partial is returned.
PyObject* convert_query_output(kavrel::query::QueryOutput&& output,
                               const SharedDocumentRef& document);

}  // namespace kavrel::python
