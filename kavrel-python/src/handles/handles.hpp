#pragma once
// The handles and views of a semantic document: SemanticOperation,
// SemanticBlock, SemanticRegion and SemanticValue (an id and the shared
// document), SemanticType and SemanticAttribute (an interned id, or a
// detached copy of a nested value), the SemanticUse record and the packed
// OperationTable. Every member reads the document again under its read
// lock, so handles see committed edits and turn stale when their entity is
// erased.

#include <Python.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/document_lock.hpp"
#include "binding/errors.hpp"
#include "binding/native_type.hpp"
#include "document/shared_document.hpp"
#include "semantic/document.hpp"
#include "semantic/handles.hpp"
#include "semantic/values/attributes.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::python {

struct OperationHandle {
  semantic::OperationId id;
  SharedDocumentRef document;
};

struct BlockHandle {
  semantic::BlockId id;
  SharedDocumentRef document;
};

struct RegionHandle {
  semantic::RegionId id;
  SharedDocumentRef document;
};

// An operation result, a block argument, or an operand that lowering left
// unresolved (owner and diagnostic index).
struct ValueHandle {
  semantic::ValueReference value;
  SharedDocumentRef document;
};

// Exactly one of `id` (document-backed) and `value` (detached) is set.
struct TypeView {
  std::optional<semantic::TypeId> id;
  std::optional<semantic::TypeValue> value;
  SharedDocumentRef document;
};

// The spellings of an attribute's elements, filled at most once even when
// two threads ask first at the same time (the first list wins).
class ElementSpellings {
 public:
  using List = std::vector<std::optional<std::string>>;

  ElementSpellings() = default;
  ElementSpellings(const ElementSpellings&) = delete;
  ElementSpellings& operator=(const ElementSpellings&) = delete;
  ~ElementSpellings() { delete filled_.load(std::memory_order_acquire); }

  const List* get() const { return filled_.load(std::memory_order_acquire); }
  // The list kept: `list` if this is the first fill, else the earlier one.
  const List* fill(List list);

 private:
  std::atomic<List*> filled_{nullptr};
};

// Exactly one of `id` (document-backed) and `value` (detached, with its
// `spelling`) is set.
struct AttributeView {
  AttributeView(std::optional<semantic::AttributeId> id_, std::optional<semantic::AttributeValue> value_,
                std::string name_, std::optional<std::string> spelling_, SharedDocumentRef document_)
      : id(id_),
        value(std::move(value_)),
        name(std::move(name_)),
        spelling(std::move(spelling_)),
        document(std::move(document_)) {}

  std::optional<semantic::AttributeId> id;
  std::optional<semantic::AttributeValue> value;
  std::string name;
  std::optional<std::string> spelling;
  SharedDocumentRef document;
  ElementSpellings element_spellings;
};

// Runs `read` on the shared document under its read lock, taken while the
// interpreter lock is held; the lock is released before the result, a
// Pending value holding no Python object, is returned.
template <typename Read>
auto read_shared(SharedDocument& shared, Read&& read)
    -> std::invoke_result_t<Read&, const semantic::Document&> {
  auto guard = read_holding_interpreter(shared.lock);
  if (!guard) {
    return std::unexpected(guard.error());
  }
  return read(std::as_const(shared.document));
}

// Type objects, created once on first need; nullptr with an exception set.
PyTypeObject* semantic_operation_type();
PyTypeObject* semantic_block_type();
PyTypeObject* semantic_region_type();
PyTypeObject* semantic_value_type();
PyTypeObject* semantic_type_type();
PyTypeObject* semantic_attribute_type();
PyTypeObject* semantic_use_type();
PyTypeObject* operation_table_type();

// New handles and views sharing `document`; nullptr with an exception set.
PyObject* make_operation_handle(const SharedDocumentRef& document, semantic::OperationId id);
PyObject* make_block_handle(const SharedDocumentRef& document, semantic::BlockId id);
PyObject* make_region_handle(const SharedDocumentRef& document, semantic::RegionId id);
PyObject* make_value_handle(const SharedDocumentRef& document, semantic::ValueReference value);
PyObject* make_type_view(const SharedDocumentRef& document, semantic::TypeId id);
PyObject* make_detached_type_view(const SharedDocumentRef& document, semantic::TypeValue value);
PyObject* make_attribute_view(const SharedDocumentRef& document, semantic::AttributeId id,
                              std::string name);

// Whether `object` is an instance of the class (then `native<Payload>`
// gives its payload).
bool is_operation_handle(PyObject* object);
bool is_block_handle(PyObject* object);
bool is_value_handle(PyObject* object);
bool is_type_view(PyObject* object);
bool is_attribute_view(PyObject* object);

// What edits read of an attribute view given to them. A copy of the view's
// value (for a document-backed view, the document's value under the read
// lock); its spelling likewise; both, each read under its own lock, the
// first failure returned. A document-backed view whose entry is gone gives
// StaleHandleError "stale semantic attribute handle".
Pending<semantic::AttributeValue> attribute_with_value(const AttributeView& view);
Pending<std::string> attribute_spelling_value(const AttributeView& view);
Pending<std::pair<semantic::AttributeValue, std::string>> attribute_cloned_value_and_spelling(
    const AttributeView& view);

// The little-endian byte layouts hashed by the handle classes (SipHash-1-3,
// both keys zero), read as a Python hash: signed, -1 replaced by -2.
Py_hash_t operation_handle_hash(const SharedDocument* document, const semantic::OperationId& id);
Py_hash_t block_handle_hash(const SharedDocument* document, const semantic::BlockId& id);
Py_hash_t region_handle_hash(const SharedDocument* document, const semantic::RegionId& id);
Py_hash_t value_handle_hash(const SharedDocument* document, const semantic::ValueReference& value);

// Rich comparison of the four handle classes: equal when both are of the
// same class, share the same document object (by address) and `equal`
// holds for their ids; NotImplemented against other types and for the
// ordering comparisons, so the interpreter refuses those.
template <typename Handle, typename Equal>
PyObject* compare_handles(PyObject* self, PyObject* other, int op, Equal&& equal) {
  if ((op != Py_EQ && op != Py_NE) || Py_TYPE(other) != Py_TYPE(self)) {
    Py_RETURN_NOTIMPLEMENTED;
  }
  const Handle& a = native<Handle>(self);
  const Handle& b = native<Handle>(other);
  const bool same = a.document.get() == b.document.get() && equal(a, b);
  return PyBool_FromLong(same == (op == Py_EQ) ? 1 : 0);
}

// Builds the Python result of an accessor from its Pending value, or raises
// the pending error.
template <typename T, typename Build>
PyObject* finish(Pending<T>&& result, Build&& build) {
  if (!result) {
    return raise(result.error());
  }
  return build(std::move(*result));
}

// Document methods of the structure queries and the operation table.
PyObject* document_operation_table(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames);
PyObject* document_uses(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames);
PyObject* document_lookup_symbol(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames);
PyObject* document_symbol_diagnostics(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames);
PyObject* document_dominates(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames);

}  // namespace kavrel::python
