// LoweringResult, SemanticDiagnostic and SemanticStatistics: read-only
// records whose fields are properties without docstrings.

#include "document/result_records.hpp"

#include <cstddef>

#include "binding/native_type.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"

namespace kavrel::python {
namespace {

using semantic::DocumentStatistics;
using semantic::SemanticDiagnostic;

// ---- SemanticDiagnostic ----------------------------------------------------

PyObject* diagnostic_code(PyObject* self, void*) {
  return guarded(
      [&] { return py_str(semantic::semantic_diagnostic_code(native<SemanticDiagnostic>(self).kind)); });
}

// Hands over the start and end offsets exactly as the diagnostic stores them, start first. A range
// with start 4 and end 9 reads as the pair 4, 9, with no conversion to lines or columns.
PyObject* diagnostic_range(PyObject* self, void*) {
  return guarded([&] {
    const SemanticDiagnostic& d = native<SemanticDiagnostic>(self);
    return py_int_pair(d.range.start, d.range.end);
  });
}

PyObject* diagnostic_message(PyObject* self, void*) {
  return guarded([&] { return py_str(native<SemanticDiagnostic>(self).message); });
}

// `kind` and `code` share one getter, so both names give the same code string and can't drift
// apart. The all-null entry ends the table, because CPython walks it until it meets a null name;
// new properties must go before it.
PyGetSetDef DIAGNOSTIC_GETSET[] = {
    {"kind", diagnostic_code, nullptr, nullptr, nullptr},
    {"code", diagnostic_code, nullptr, nullptr, nullptr},
    {"range", diagnostic_range, nullptr, nullptr, nullptr},
    {"message", diagnostic_message, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The payload type given to native_dealloc must be the one that the type spec sizes and the
// getters read through `native<...>`. The casts here erase it, so the compiler won't notice a
// mismatch.
PyType_Slot DIAGNOSTIC_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<SemanticDiagnostic>)},
    {Py_tp_getset, DIAGNOSTIC_GETSET},
    {0, nullptr},
};

// PyType_FromSpec splits the dotted name at its last dot: `kavrel._kavrel` becomes `__module__`
// and the rest becomes `__name__`. The size covers the whole NativeObject, header and payload
// together, and the 0 means that instances have no variable-length part.
PyType_Spec DIAGNOSTIC_SPEC = {"kavrel._kavrel.SemanticDiagnostic",
                               sizeof(NativeObject<SemanticDiagnostic>), 0, class_flags(),
                               DIAGNOSTIC_SLOTS};

TypeCell DIAGNOSTIC_TYPE;

// ---- SemanticStatistics ----------------------------------------------------

template <std::size_t DocumentStatistics::*Field>
PyObject* statistics_count(PyObject* self, void*) {
  // The member pointer is a template argument, so every count gets a getter function of its own
  // and the closure pointer stays unused. It has to point to a `std::size_t` member; a field of
  // another integer type won't compile here.
  return guarded([&] { return py_int(native<DocumentStatistics>(self).*Field); });
}

template <bool DocumentStatistics::*Field>
PyObject* statistics_flag(PyObject* self, void*) {
  return guarded([&] { return PyBool_FromLong(native<DocumentStatistics>(self).*Field ? 1 : 0); });
}

// To expose another statistic, add one entry above the null terminator, with statistics_count for
// a `std::size_t` field or statistics_flag for a `bool`. The property name and the member pointer
// are written separately, so the compiler won't catch a name paired with the wrong field.
PyGetSetDef STATISTICS_GETSET[] = {
    {"operations", statistics_count<&DocumentStatistics::operations>, nullptr, nullptr, nullptr},
    {"regions", statistics_count<&DocumentStatistics::regions>, nullptr, nullptr, nullptr},
    {"blocks", statistics_count<&DocumentStatistics::blocks>, nullptr, nullptr, nullptr},
    {"local_types", statistics_count<&DocumentStatistics::local_types>, nullptr, nullptr, nullptr},
    {"local_attributes", statistics_count<&DocumentStatistics::local_attributes>, nullptr, nullptr,
     nullptr},
    {"payload_blobs", statistics_count<&DocumentStatistics::payload_blobs>, nullptr, nullptr,
     nullptr},
    {"payload_blob_bytes", statistics_count<&DocumentStatistics::payload_blob_bytes>, nullptr,
     nullptr, nullptr},
    {"retained_source_bytes", statistics_count<&DocumentStatistics::retained_source_bytes>,
     nullptr, nullptr, nullptr},
    {"direct_owned_bytes", statistics_count<&DocumentStatistics::direct_owned_bytes>, nullptr,
     nullptr, nullptr},
    {"document_index_bytes", statistics_count<&DocumentStatistics::document_index_bytes>, nullptr,
     nullptr, nullptr},
    {"retained_cst_bytes", statistics_count<&DocumentStatistics::retained_cst_bytes>, nullptr,
     nullptr, nullptr},
    {"source_storage_shared", statistics_flag<&DocumentStatistics::source_storage_shared>, nullptr,
     nullptr, nullptr},
    {"cst_storage_shared", statistics_flag<&DocumentStatistics::cst_storage_shared>, nullptr,
     nullptr, nullptr},
    {"pooled_list_entries", statistics_count<&DocumentStatistics::pooled_list_entries>, nullptr,
     nullptr, nullptr},
    {"use_index_entries", statistics_count<&DocumentStatistics::use_index_entries>, nullptr,
     nullptr, nullptr},
    {"symbol_index_entries", statistics_count<&DocumentStatistics::symbol_index_entries>, nullptr,
     nullptr, nullptr},
    {"dominance_index_entries", statistics_count<&DocumentStatistics::dominance_index_entries>,
     nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot STATISTICS_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<DocumentStatistics>)},
    {Py_tp_getset, STATISTICS_GETSET},
    {0, nullptr},
};

PyType_Spec STATISTICS_SPEC = {"kavrel._kavrel.SemanticStatistics",
                               sizeof(NativeObject<DocumentStatistics>), 0, class_flags(),
                               STATISTICS_SLOTS};

TypeCell STATISTICS_TYPE;

// ---- LoweringResult --------------------------------------------------------

PyObject* result_document(PyObject* self, void*) {
  // Reads the result's own fields and never the semantic document itself, so it takes no document
  // lock. The wrapper also gets the registry the file was lowered with, which verification and the
  // custom form need later.
  return guarded([&]() -> PyObject* {
    const LoweringResultValue& v = native<LoweringResultValue>(self);
    if (!v.document) {
      Py_RETURN_NONE;
    }
    // A new wrapper on every read, around the one shared document.
    return make_document(v.document->registry, v.document->document);
  });
}

// Builds a fresh list with fresh records on each read, so a caller that sorts or clears the list
// doesn't change the result. A loop should read the property once and keep the list.
PyObject* result_diagnostics(PyObject* self, void*) {
  return guarded([&] { return semantic_diagnostic_list(native<LoweringResultValue>(self).diagnostics); });
}

PyObject* result_complete(PyObject* self, void*) {
  return guarded([&] {
    return PyBool_FromLong(native<LoweringResultValue>(self).semantically_complete ? 1 : 0);
  });
}

PyGetSetDef RESULT_GETSET[] = {
    {"document", result_document, nullptr, nullptr, nullptr},
    {"diagnostics", result_diagnostics, nullptr, nullptr, nullptr},
    {"semantically_complete", result_complete, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot RESULT_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<LoweringResultValue>)},
    {Py_tp_getset, RESULT_GETSET},
    {0, nullptr},
};

PyType_Spec RESULT_SPEC = {"kavrel._kavrel.LoweringResult",
                           sizeof(NativeObject<LoweringResultValue>), 0, class_flags(),
                           RESULT_SLOTS};

TypeCell RESULT_TYPE;

}  // namespace

// The three type getters follow one pattern: the cell holds the type object, and the lambda builds
// it from the spec when it is first needed. Creation can fail, so a caller may get nullptr with an
// exception set.
PyTypeObject* semantic_diagnostic_type() {
  return DIAGNOSTIC_TYPE.get([] { return PyType_FromSpec(&DIAGNOSTIC_SPEC); });
}

PyTypeObject* semantic_statistics_type() {
  return STATISTICS_TYPE.get([] { return PyType_FromSpec(&STATISTICS_SPEC); });
}

PyTypeObject* lowering_result_type() {
  return RESULT_TYPE.get([] { return PyType_FromSpec(&RESULT_SPEC); });
}

// Takes the record by value and moves it into the Python object, so a caller that moves its
// argument in, as lower_file does, hands over the diagnostics vector without copying its elements.
PyObject* make_lowering_result(LoweringResultValue value) {
  return make_native<LoweringResultValue>(lowering_result_type(), std::move(value));
}

// Copies the statistics into the new object, so the numbers are a snapshot that later edits of the
// document don't change.
PyObject* make_semantic_statistics(const DocumentStatistics& statistics) {
  return make_native<DocumentStatistics>(semantic_statistics_type(), statistics);
}

// The list is created at its final length and then filled by position: two diagnostics give a list
// of length 2, filled at index 0 and then 1. An empty span gives an empty list, not None.
PyObject* semantic_diagnostic_list(std::span<const SemanticDiagnostic> diagnostics) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(diagnostics.size())));
  if (!list) {
    return fetch_error();
  }
  Py_ssize_t index = 0;
  for (const SemanticDiagnostic& diagnostic : diagnostics) {
    // If a record can't be made, `list` goes out of scope and releases the records already stored.
    // Slots not yet filled are still null, which list deallocation accepts.
    PyObject* item = make_native<SemanticDiagnostic>(semantic_diagnostic_type(), diagnostic);
    if (item == nullptr) {
      return fetch_error();
    }
    // PyList_SET_ITEM steals the reference to `item`, so nothing is released here. It also skips
    // bounds and type checks, which is fine only because the list is new and has exactly one slot
    // per diagnostic.
    PyList_SET_ITEM(list.get(), index++, item);
  }
  // Gives the finished list to the caller; without the release, PyRef would drop the only
  // reference on return.
  return list.release();
}

}  // namespace kavrel::python
