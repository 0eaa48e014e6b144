#pragma once
// The handles and views that stand for the operations, types and attributes
// of a query's output. Each holds the id and a new shared reference to the
// document; it never reads the document while it is made.

#include <Python.h>

#include <string>

#include "document/shared_document.hpp"
#include "semantic/document_reference.hpp"

namespace kavrel::python {

// New references, or nullptr with an exception set.
PyObject* operation_result(const SharedDocumentRef& document, semantic::OperationId id);
PyObject* type_result(const SharedDocumentRef& document, semantic::TypeId id);
PyObject* attribute_result(const SharedDocumentRef& document, const std::string& name,
                           semantic::AttributeId id);

}  // namespace kavrel::python
