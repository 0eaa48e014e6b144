#pragma once
// The core document that every Python object made from one lowering
// shares: the Document wrappers, and the handles, views, tables, edits and
// query results taken from them. Two objects belong to the same document
// exactly when they hold the same SharedDocument.

#include <Python.h>

#include <memory>

#include "binding/document_lock.hpp"
#include "binding/errors.hpp"
#include "registry/registry_kind.hpp"
#include "semantic/document.hpp"
#include "support/poisonable_rw_lock.hpp"

namespace kavrel::python {

// The document behind its readers-writer lock. Read `document` only under
// the read lock and change it only under the write lock (binding/
// document_lock.hpp: read_holding_interpreter, with_read_lock,
// with_read_locks, with_write_lock).
struct SharedDocument {
  explicit SharedDocument(semantic::Document lowered) : document(std::move(lowered)) {}

  support::PoisonableRwLock lock;
  semantic::Document document;
};

using SharedDocumentRef = std::shared_ptr<SharedDocument>;

// The payload of a `kavrel._kavrel.Document` object.
struct DocumentValue {
  // The registry the document was lowered with, used by verification and
  // the custom form.
  RegistryKind registry;
  SharedDocumentRef document;
};

PyTypeObject* document_type();

// A new `Document` wrapper around a shared document; nullptr with an
// exception set.
PyObject* make_document(RegistryKind registry, SharedDocumentRef document);

// Whether `object` is a `Document`; its payload when it is.
bool is_document(PyObject* object);
DocumentValue& document_value(PyObject* document);

// Nothing when both refer to the same shared document, else
// ForeignHandleError "semantic handle belongs to another document".
Pending<void> same_document(const SharedDocument& first, const SharedDocument& second);

// The classes of this folder, in registration order: Document,
// LoweringResult, SemanticDiagnostic, SemanticStatistics.
PyTypeObject* lowering_result_type();
PyTypeObject* semantic_diagnostic_type();
PyTypeObject* semantic_statistics_type();

}  // namespace kavrel::python
