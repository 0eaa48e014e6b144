// OperationTable: the live operations of a document as packed little-endian
// columns, a snapshot taken under the read lock. Rows keep their operation
// ids and the shared document, so operation(index) hands out live handles
// later (or StaleHandleError for rows an edit erased since).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/edit_errors.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"
#include "handles/handle_arguments.hpp"
#include "handles/handles.hpp"
#include "semantic/operation_rows.hpp"

namespace kavrel::python {
namespace {

// Takes a snapshot of a document's operations and serves it to Python as columns.
// document_operation_table reads the rows and the revision in one locked read, packs the columns
// into Python objects and moves everything into one OperationTableValue. The getters answer from
// that stored value without going back to the document, so later edits leave their answers
// unchanged. Only operation(index) returns to the document, to check that the stored id still
// resolves before it makes a handle. The ids and the document reference must stay with the
// columns, because a row number alone cannot find an operation again.
struct OperationTableValue {
  std::vector<semantic::OperationId> operations;
  PyRef name_code;
  PyRef source_start;
  PyRef source_end;
  PyRef root_flags;
  PyRef name_offsets;
  PyRef name_bytes;
  SharedDocumentRef document;
  std::uint64_t revision = 0;
};

// A new bytes column holding `values`, little-endian.
template <typename T>
PyRef packed(const std::vector<T>& values) {
  // The new object is filled in place before anyone else holds it. A failed creation leaves the
  // reference null and is passed on as it is, and an empty vector gives an empty column rather
  // than a null one.
  PyRef column = PyRef::steal(new_column<T>(values.size()));
  if (column) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      set_element<T>(column.get(), i, values[i]);
    }
  }
  return column;
}

PyObject* table_count(PyObject* self, void*) {
  // Counts the stored ids, not the document's present operations, so the number stays the valid
  // upper bound for operation(index) after an edit.
  return guarded([&] { return py_int(native<OperationTableValue>(self).operations.size()); });
}

PyObject* table_revision(PyObject* self, void*) {
  return guarded([&] { return py_int(native<OperationTableValue>(self).revision); });
}

// The column getters hand out the stored object itself.
template <PyRef OperationTableValue::* Column>
PyObject* table_column(PyObject* self, void*) {
  // A getter must return a new reference, so the count is raised while the table keeps its own.
  // The pointer is not null here because document_operation_table gives up before building a table
  // that lacks a column.
  return Py_NewRef((native<OperationTableValue>(self).*Column).get());
}

const Signature TABLE_OPERATION{"operation", {"index"}, 1, 1};

PyObject* table_operation(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const auto index = index_argument(TABLE_OPERATION, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    const OperationTableValue& table = native<OperationTableValue>(self);
    // The bound is the snapshot's length, so no lock is needed yet. With 3 rows, index 2 passes
    // and index 3 raises IndexError, whatever the document holds by now.
    if (*index >= table.operations.size()) {
      return raise(index_error("operation index out of range"));
    }
    const semantic::OperationId id = table.operations[*index];
    return finish(read_shared(*table.document,
                              [&](const semantic::Document& d) -> Pending<bool> {
                                // A row in range can still name an erased operation. The bool
                                // carries no information beyond success, since the id is already
                                // known outside the read.
                                if (d.operation(id) == nullptr) {
                                  return std::unexpected(stale_handle_error("operation"));
                                }
                                return true;
                              }),
                  [&](bool) { return make_operation_handle(table.document, id); });
  });
}

// Each column getter is a separate instance of the template, which fixes the member at compile
// time. The null setters make the attributes read-only.
PyGetSetDef TABLE_GETSET[] = {
    {"count", table_count, nullptr, nullptr, nullptr},
    {"revision", table_revision, nullptr, nullptr, nullptr},
    {"name_code", table_column<&OperationTableValue::name_code>, nullptr, nullptr, nullptr},
    {"source_start", table_column<&OperationTableValue::source_start>, nullptr, nullptr, nullptr},
    {"source_end", table_column<&OperationTableValue::source_end>, nullptr, nullptr, nullptr},
    {"root_flags", table_column<&OperationTableValue::root_flags>, nullptr, nullptr, nullptr},
    {"name_offsets", table_column<&OperationTableValue::name_offsets>, nullptr, nullptr, nullptr},
    {"name_bytes", table_column<&OperationTableValue::name_bytes>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef TABLE_METHODS[] = {
    {"operation", as_method(table_operation), FASTCALL, "operation($self, index)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot TABLE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<OperationTableValue>)},
    {Py_tp_getset, TABLE_GETSET},
    {Py_tp_methods, TABLE_METHODS},
    {0, nullptr},
};

// The part before the last dot becomes the type's module, the rest its name. The size must be that
// of the NativeObject wrapper, not of the bare value.
PyType_Spec TABLE_SPEC = {"kavrel._kavrel.OperationTable",
                          sizeof(NativeObject<OperationTableValue>), 0, class_flags(),
                          TABLE_SLOTS};

TypeCell TABLE_TYPE;

const Signature OPERATION_TABLE{"operation_table", {"name"}, 1, 0};

}  // namespace

PyTypeObject* operation_table_type() {
  // The type is created on request, not during static initialisation, because PyType_FromSpec
  // needs a running interpreter.
  return TABLE_TYPE.get([] { return PyType_FromSpec(&TABLE_SPEC); });
}

// The rows are collected under the read lock; the columns, new bytes
// objects, are made after it is released, so a MemoryError there leaves the
// lock free (and one while collecting releases it through the guard).
PyObject* document_operation_table(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(OPERATION_TABLE, args, nargs, kwnames)) {
      return nullptr;
    }
    // An omitted name and an explicit None both leave this empty. An empty string does not: it is
    // passed on as a name.
    std::optional<std::string> name;
    if (parsed[0] != nullptr && parsed[0] != Py_None) {
      name = to_utf8(parsed[0], "name");
      if (!name) {
        return nullptr;
      }
    }
    const SharedDocumentRef& document = document_value(self).document;
    struct Snapshot {
      semantic::OperationRows rows;
      std::uint64_t revision = 0;
    };
    // The string view points into the local name, which outlives the read. Taking the revision in
    // the same read ties it to exactly these rows.
    auto snapshot = read_shared(*document, [&](const semantic::Document& d) -> Pending<Snapshot> {
      return Snapshot{semantic::collect_operation_rows(
                          d, name ? std::optional<std::string_view>(*name) : std::nullopt),
                      d.revision};
    });
    if (!snapshot) {
      return raise(snapshot.error());
    }
    semantic::OperationRows& rows = snapshot->rows;
    OperationTableValue table;
    // Each column is made only if the one before it succeeded, so no further Python object is
    // created while an error is pending. Any failure leaves source_end null, which is why one
    // check at the end covers all six.
    table.name_code = packed(rows.name_codes);
    table.name_bytes = table.name_code ? PyRef::steal(py_bytes(rows.name_bytes)) : PyRef();
    table.name_offsets = table.name_bytes ? packed(rows.name_offsets) : PyRef();
    table.root_flags = table.name_offsets ? packed(rows.root_flags) : PyRef();
    table.source_start = table.root_flags ? packed(rows.source_starts) : PyRef();
    table.source_end = table.source_start ? packed(rows.source_ends) : PyRef();
    if (!table.source_end) {
      return fetch_error();
    }
    table.operations = std::move(rows.operations);
    table.document = document;
    table.revision = snapshot->revision;
    return make_native<OperationTableValue>(operation_table_type(), std::move(table));
  });
}

}  // namespace kavrel::python
