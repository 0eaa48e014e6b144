#pragma once
// Edits of a semantic document from Python: SemanticEdit, the command queue
// of one `with` block that commits as a whole, and the inputs built from a
// document's handles and views at the moment the caller makes them,
// OperationSpec (an operation to insert) and AttributeSpecHandle (an
// attribute or property value to set). Each input remembers its document, so
// that a transaction can refuse inputs of another one.

#include <Python.h>

#include <vector>

#include "binding/errors.hpp"
#include "document/shared_document.hpp"
#include "handles/handles.hpp"
#include "semantic/document.hpp"
#include "semantic/edit_inputs.hpp"

namespace kavrel::python {

// The payload of an OperationSpec: the core spec and the document its
// function type came from.
struct OperationSpecValue {
  semantic::OperationSpec spec;
  SharedDocumentRef document;
};

// The payload of an AttributeSpecHandle: the core spec and the document of
// the attribute view it was read from.
struct AttributeSpecValue {
  semantic::AttributeSpec spec;
  SharedDocumentRef document;
};

// Type objects, created once on first need; nullptr with an exception set.
PyTypeObject* semantic_edit_type();
PyTypeObject* operation_spec_type();
PyTypeObject* attribute_spec_handle_type();

// The TypeSpec of a SemanticType view in `document`, which the caller holds
// under its read lock: a document-backed view gives its stored value and
// spelling (StaleHandleError when the entry is gone), a detached view its
// value and canonical spelling.
Pending<semantic::TypeSpec> type_spec(const semantic::Document& document, const TypeView& view);

// Calls `each(item)` for every item of `sequence`, the argument `name`,
// which must be a sequence other than a str whose items are instances of
// `item_type` (`expected` names it in the TypeError). False with an
// exception set on failure.
template <typename Each>
bool for_each_item(PyObject* sequence, const char* name, PyTypeObject* item_type,
                   const char* expected, Each&& each);

// Document.edit().
PyObject* document_edit(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames);

}  // namespace kavrel::python

#include "edit/sequence_items.hpp"
