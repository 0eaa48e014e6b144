// SemanticOperation: an operation id and the shared document. Every member
// takes the read lock, checks the id against the document as it is now,
// copies out what it needs and builds Python objects after unlocking.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binding/edit_errors.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"
#include "handles/handle_arguments.hpp"
#include "handles/handles.hpp"

namespace kavrel::python {
namespace {

using semantic::Document;
using semantic::OperationId;

// Gives Python the read side of one operation: its texts, regions, operands, results, attributes
// and properties. A getter or method parses its arguments first, then passes a small lambda to
// read_operation, which runs it under the document lock and yields either copied data or a pending
// error. finish then turns that outcome into a Python object or an exception, after the lock is
// gone. Counts and indexed lookups share count_of and element_of. The tables at the end bind these
// functions into the Python type, which make_operation_handle and is_operation_handle both reach
// through one type cell.
constexpr const char* OPERATION_DOC =
    "A generation-checked operation handle owned by one `Document`.\n"
    "\n"
    "Repeated lookup of the same live operation compares equal and hashes alike.\n"
    "Surviving handles reflect committed edits. Reading an erased operation raises\n"
    "`StaleHandleError`; cross-document edits raise `ForeignHandleError`.";

// A pending error is plain data, so a reader can return it while it holds the document lock. The
// Python exception is raised later, by finish.
PendingError stale() { return stale_handle_error("operation"); }

// Runs `read(document, id)` under the read lock of the handle's document.
template <typename Read>
auto read_operation(PyObject* self, Read&& read) {
  // The payload reference stays valid because the caller keeps self alive for the whole call. The
  // lambda may capture by reference since read_shared runs it before returning.
  const OperationHandle& handle = native<OperationHandle>(self);
  // The result comes back by value, so a reader must return owned data such as std::string. A view
  // into the document would outlive the lock that protects it.
  return read_shared(*handle.document,
                     [&](const Document& document) { return read(document, handle.id); });
}

// Returns a reference into self's payload, valid as long as self lives. The make functions take it
// by const reference and let the new object share the same document.
const SharedDocumentRef& document_of(PyObject* self) {
  return native<OperationHandle>(self).document;
}

// Only a missing text becomes None; an empty string is present and still goes to py_str.
PyObject* py_optional_str(std::optional<std::string> text) {
  if (!text) {
    Py_RETURN_NONE;
  }
  return py_str(*text);
}

// ---- properties -------------------------------------------------------------

PyObject* operation_name(PyObject* self, void*) {
  // finish receives the read result as an argument, so the whole locked read has ended before its
  // build lambda runs. The other accessors rely on the same order to touch Python objects only
  // after unlocking.
  return guarded([&] {
    return finish(read_operation(self,
                                 [](const Document& d, const OperationId& id) -> Pending<std::string> {
                                   // No separate liveness check is needed, because an operation
                                   // without a name answer is itself reported as stale.
                                   auto name = d.operation_name(id);
                                   if (!name) {
                                     return std::unexpected(stale());
                                   }
                                   // The copy has to be made here, under the lock, since the build
                                   // lambda uses the name after unlocking.
                                   return std::string(*name);
                                 }),
                  [](std::string name) { return py_str(name); });
  });
}

// The optional-valued properties check the handle with Document::operation
// first, then turn the accessor's "nothing" into None.
template <typename Accessor>
PyObject* optional_text(PyObject* self, Accessor&& accessor) {
  return guarded([&] {
    return finish(read_operation(self,
                                 [&](const Document& d,
                                     const OperationId& id) -> Pending<std::optional<std::string>> {
                                   // Staleness is settled before the accessor is asked, so an
                                   // empty answer below can only mean that a live operation has no
                                   // such text. Without this check an erased operation could read
                                   // as None.
                                   if (d.operation(id) == nullptr) {
                                     return std::unexpected(stale());
                                   }
                                   auto text = accessor(d, id);
                                   if (!text) {
                                     // This is a success that holds an empty optional, not an
                                     // error: finish passes it to the build lambda, which returns
                                     // None. The inner optional type is spelled out to keep those
                                     // two levels apart.
                                     return std::optional<std::string>();
                                   }
                                   return std::optional<std::string>(std::string(*text));
                                 }),
                  [](std::optional<std::string> text) { return py_optional_str(std::move(text)); });
  });
}

PyObject* operation_symbol_name(PyObject* self, void*) {
  return optional_text(self, [](const Document& d, const OperationId& id) {
    return d.operation_symbol_name(id);
  });
}

PyObject* operation_signature(PyObject* self, void*) {
  return optional_text(self, [](const Document& d, const OperationId& id) {
    return d.operation_signature(id);
  });
}

PyObject* operation_callee(PyObject* self, void*) {
  return optional_text(self,
                       [](const Document& d, const OperationId& id) { return d.operation_callee(id); });
}

PyObject* operation_callee_spelling(PyObject* self, void*) {
  return optional_text(self, [](const Document& d, const OperationId& id) {
    return d.operation_callee_spelling(id);
  });
}

// Has its own body because optional_text carries a single string, while this returns a vector. A
// missing vector gives None; one that is present but empty still goes to py_str_list.
PyObject* operation_callee_segments(PyObject* self, void*) {
  return guarded([&] {
    using Segments = std::optional<std::vector<std::string>>;
    return finish(read_operation(self,
                                 [](const Document& d, const OperationId& id) -> Pending<Segments> {
                                   if (d.operation(id) == nullptr) {
                                     return std::unexpected(stale());
                                   }
                                   return d.operation_callee_segments(id);
                                 }),
                  [](Segments segments) -> PyObject* {
                    if (!segments) {
                      Py_RETURN_NONE;
                    }
                    return py_str_list(*segments);
                  });
  });
}

// A range with start 4 and end 9 is passed on as the pair 4, 9. An operation without a recorded
// range gives None, and an erased one raises, because the liveness check comes first.
PyObject* operation_source_range(PyObject* self, void*) {
  return guarded([&] {
    using Range = std::optional<source::TextRange>;
    return finish(read_operation(self,
                                 [](const Document& d, const OperationId& id) -> Pending<Range> {
                                   if (d.operation(id) == nullptr) {
                                     return std::unexpected(stale());
                                   }
                                   return d.operation_source_range(id);
                                 }),
                  [](Range range) -> PyObject* {
                    if (!range) {
                      Py_RETURN_NONE;
                    }
                    return py_int_pair(range->start, range->end);
                  });
  });
}

PyObject* operation_is_unparsed(PyObject* self, void*) {
  return guarded([&] {
    return finish(read_operation(self,
                                 [](const Document& d, const OperationId& id) -> Pending<bool> {
                                   auto unparsed = d.operation_is_unparsed(id);
                                   // Tests whether there is an answer, not the answer itself. A
                                   // live, parsed operation yields a present false and returns
                                   // False; only an absent value means stale.
                                   if (!unparsed) {
                                     return std::unexpected(stale());
                                   }
                                   return *unparsed;
                                 }),
                  [](bool unparsed) { return PyBool_FromLong(unparsed ? 1 : 0); });
  });
}

// Follows the same steps as optional_text but ends in py_bytes instead of py_str, so Python
// receives a bytes object and the shared helper does not fit.
PyObject* operation_unparsed_text(PyObject* self, void*) {
  return guarded([&] {
    return finish(read_operation(self,
                                 [](const Document& d,
                                    const OperationId& id) -> Pending<std::optional<std::string>> {
                                   if (d.operation(id) == nullptr) {
                                     return std::unexpected(stale());
                                   }
                                   auto text = d.operation_unparsed_text(id);
                                   if (!text) {
                                     return std::optional<std::string>();
                                   }
                                   return std::optional<std::string>(std::string(*text));
                                 }),
                  [](std::optional<std::string> text) -> PyObject* {
                    if (!text) {
                      Py_RETURN_NONE;
                    }
                    return py_bytes(*text);
                  });
  });
}

// ---- methods ------------------------------------------------------------------

const Signature REGION_COUNT{"region_count", {}, 0, 0};
// The method name and parameter names here are repeated by hand in the text signatures of
// OPERATION_METHODS. A rename has to be made in both places and in the table's name field.
const Signature REGION{"region", {"index"}, 1, 1};
const Signature OPERAND_COUNT{"operand_count", {}, 0, 0};
const Signature OPERAND{"operand", {"index"}, 1, 1};
const Signature RESULT_COUNT{"result_count", {}, 0, 0};
const Signature RESULT{"result", {"index"}, 1, 1};
const Signature RESULT_TYPE{"result_type", {"index"}, 1, 1};
const Signature FUNCTION_TYPE{"function_type", {}, 0, 0};
const Signature ATTRIBUTE_COUNT{"attribute_count", {}, 0, 0};
const Signature ATTRIBUTE{"attribute", {"index"}, 1, 1};
const Signature ATTRIBUTE_BY_NAME{"attribute_by_name", {"name"}, 1, 1};
const Signature ATTRIBUTE_SNAPSHOT{"attribute_snapshot", {}, 0, 0};
const Signature PROPERTY_SNAPSHOT{"property_snapshot", {}, 0, 0};

// A count method: the length of the list `list(document, id)` returns, or
// stale when it returns nothing.
template <typename List>
PyObject* count_of(PyObject* self, const Signature& signature, PyObject* const* args,
                   Py_ssize_t nargs, PyObject* kwnames, List&& list) {
  return guarded([&]() -> PyObject* {
    // Arguments are checked before the lock is taken, so a wrong call on a stale handle reports
    // the argument error rather than the stale handle.
    if (!no_arguments(signature, args, nargs, kwnames)) {
      return nullptr;
    }
    return finish(read_operation(self,
                                 [&](const Document& d, const OperationId& id) -> Pending<std::size_t> {
                                   auto items = list(d, id);
                                   // An absent list means stale, while a present but empty list is
                                   // a normal answer of 0. The list callback must therefore not
                                   // return an empty list for an erased operation.
                                   if (!items) {
                                     return std::unexpected(stale());
                                   }
                                   return items->size();
                                 }),
                  [](std::size_t count) { return py_int(count); });
  });
}

// An index method: element `index` of `list(document, id)`, made into a
// Python object by `make`.
template <typename List, typename Make>
PyObject* element_of(PyObject* self, const Signature& signature, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames, const char* out_of_range, List&& list,
                     Make&& make) {
  return guarded([&]() -> PyObject* {
    // The index is converted before the read starts, so a bad index argument fails without
    // touching the document.
    const auto index = index_argument(signature, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    using Element = std::remove_cvref_t<decltype((*list(std::declval<const Document&>(),
                                                        std::declval<const OperationId&>()))[0])>;
    // The build lambda gets the copied element, and for regions, operands and types that is an id
    // or reference rather than content. The object made from it looks its entity up in the
    // document again when used.
    return finish(read_operation(self,
                                 [&](const Document& d, const OperationId& id) -> Pending<Element> {
                                   auto items = list(d, id);
                                   if (!items) {
                                     return std::unexpected(stale());
                                   }
                                   // Valid indices run from 0 to size minus 1: with three
                                   // operands, 2 passes and 3 gives the out-of-range error. The
                                   // comparison must stay in the same locked read as the access
                                   // below, or an edit could shrink the list in between.
                                   if (*index >= items->size()) {
                                     return std::unexpected(index_error(out_of_range));
                                   }
                                   // Element has its reference and const stripped, so this copies
                                   // the entry out of the list instead of returning a reference
                                   // into it.
                                   return (*items)[*index];
                                 }),
                  [&](Element element) { return make(document_of(self), element); });
  });
}

// Used by both region_count and region, so the reported count and the bound checked on an index
// come from the same query. The operand and result type queries below are shared in the same way.
auto regions_of = [](const Document& d, const OperationId& id) { return d.operation_regions(id); };
auto operands_of = [](const Document& d, const OperationId& id) { return d.operands(id); };
auto result_types_of = [](const Document& d, const OperationId& id) {
  return d.result_types(id);
};

PyObject* operation_region_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return count_of(self, REGION_COUNT, args, nargs, kwnames, regions_of);
}

PyObject* operation_region(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return element_of(self, REGION, args, nargs, kwnames, "region index out of range", regions_of,
                    make_region_handle);
}

PyObject* operation_operand_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return count_of(self, OPERAND_COUNT, args, nargs, kwnames, operands_of);
}

// The element is a ValueReference, so the returned handle may stand for another operation's
// result, a block argument or an operand left unresolved.
PyObject* operation_operand(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return element_of(self, OPERAND, args, nargs, kwnames, "operand index out of range",
                    operands_of, make_value_handle);
}

// Results are counted through their types, one type per result, so this number bounds the index of
// both result and result_type.
PyObject* operation_result_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return count_of(self, RESULT_COUNT, args, nargs, kwnames, result_types_of);
}

// Does not use element_of, because the list holds types and what is wanted is the position. The
// value is formed from the operation's id and that position: on an operation with two result
// types, result(1) gives OperationResult{id, 1} and result(2) is out of range.
PyObject* operation_result(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const auto index = index_argument(RESULT, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    return finish(read_operation(self,
                                 [&](const Document& d,
                                     const OperationId& id) -> Pending<std::uint32_t> {
                                   // The nullopt branch folds an erased operation and a missing
                                   // type list into one empty value, so the single test below
                                   // covers both.
                                   auto types = d.operation(id) != nullptr ? d.result_types(id)
                                                                           : std::nullopt;
                                   if (!types) {
                                     return std::unexpected(stale());
                                   }
                                   if (*index >= types->size()) {
                                     return std::unexpected(index_error("result index out of range"));
                                   }
                                   // Only the position leaves the locked read, since the types
                                   // served just for the bounds check.
                                   return static_cast<std::uint32_t>(*index);
                                 }),
                  [&](std::uint32_t position) {
                    // The id is read from the handle's own payload, not from the document, so no
                    // lock is needed here.
                    const OperationHandle& handle = native<OperationHandle>(self);
                    return make_value_handle(handle.document,
                                             semantic::OperationResult{handle.id, position});
                  });
  });
}

// Takes the same index range and gives the same error text as result, so result(i) and
// result_type(i) succeed or fail together on an unchanged document.
PyObject* operation_result_type(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return element_of(self, RESULT_TYPE, args, nargs, kwnames, "result index out of range",
                    result_types_of, make_type_view);
}

PyObject* operation_function_type(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(FUNCTION_TYPE, args, nargs, kwnames)) {
      return nullptr;
    }
    return finish(read_operation(self,
                                 [](const Document& d,
                                    const OperationId& id) -> Pending<semantic::TypeId> {
                                   // There is no None case here: when the document gives no
                                   // function type for the id, the handle is reported as stale.
                                   auto type = d.function_type(id);
                                   if (!type) {
                                     return std::unexpected(stale());
                                   }
                                   return *type;
                                 }),
                  [&](semantic::TypeId type) { return make_type_view(document_of(self), type); });
  });
}

// Cannot go through count_of, which would return the full list size. With three stored entries of
// which one has an unresolved name, this returns 2.
PyObject* operation_attribute_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(ATTRIBUTE_COUNT, args, nargs, kwnames)) {
      return nullptr;
    }
    return finish(read_operation(self,
                                 [](const Document& d, const OperationId& id) -> Pending<std::size_t> {
                                   auto entries = d.operation_attributes(id);
                                   if (!entries) {
                                     return std::unexpected(stale());
                                   }
                                   // Entries whose name does not resolve are not counted.
                                   std::size_t count = 0;
                                   for (const semantic::NamedEntry& entry : *entries) {
                                     count += d.string(entry.name).has_value() ? 1 : 0;
                                   }
                                   return count;
                                 }),
                  [](std::size_t count) { return py_int(count); });
  });
}

PyObject* operation_attribute(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const auto index = index_argument(ATTRIBUTE, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    using Entry = std::pair<std::string, semantic::AttributeId>;
    return finish(read_operation(self,
                                 [&](const Document& d, const OperationId& id) -> Pending<Entry> {
                                   // Must come before the entry lookup. An empty entry is reported
                                   // as an index error, so without this check an erased operation
                                   // would look like a bad index.
                                   if (d.operation(id) == nullptr) {
                                     return std::unexpected(stale());
                                   }
                                   auto entry = d.attribute_entry(id, *index);
                                   if (!entry) {
                                     return std::unexpected(
                                         index_error("attribute index out of range"));
                                   }
                                   // The name is copied into an owned string under the lock; the
                                   // build lambda then moves it into the view.
                                   return Entry(std::string(entry->first), entry->second);
                                 }),
                  [&](Entry entry) {
                    return make_attribute_view(document_of(self), entry.second,
                                               std::move(entry.first));
                  });
  });
}

// A name that is not found returns None, unlike attribute, where a missing index raises.
PyObject* operation_attribute_by_name(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(ATTRIBUTE_BY_NAME, args, nargs, kwnames)) {
      return nullptr;
    }
    // The name is converted to an owned UTF-8 string before locking, because it is needed twice:
    // for the lookup under the lock and afterwards as the name of the view.
    auto name = to_utf8(parsed[0], "name");
    if (!name) {
      return nullptr;
    }
    using Found = std::optional<semantic::AttributeId>;
    return finish(read_operation(self,
                                 [&](const Document& d, const OperationId& id) -> Pending<Found> {
                                   if (d.operation(id) == nullptr) {
                                     return std::unexpected(stale());
                                   }
                                   return d.attribute_id(id, *name);
                                 }),
                  [&](Found found) -> PyObject* {
                    if (!found) {
                      Py_RETURN_NONE;
                    }
                    // Moving from name is fine at this point because the lookup that read it has
                    // finished and nothing uses it afterwards.
                    return make_attribute_view(document_of(self), *found, std::move(*name));
                  });
  });
}

using Snapshot = std::vector<std::pair<std::string, std::string>>;

// Builds a list of (name, spelling) tuples from strings already copied out of the document. It
// creates Python objects, so it belongs in the build step and not inside a locked read.
PyObject* snapshot_list(const Snapshot& snapshot) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(snapshot.size())));
  if (!list) {
    return fetch_error();
  }
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    PyRef name = PyRef::steal(py_str(snapshot[i].first));
    // When the name could not be created, the spelling is not attempted, so no further Python call
    // is made with an exception already set. The null then carries through to the pair test below.
    PyRef spelling = name ? PyRef::steal(py_str(snapshot[i].second)) : PyRef();
    // PyTuple_Pack takes its own references, so name and spelling can drop theirs at the end of
    // each pass.
    PyObject* pair = spelling ? PyTuple_Pack(2, name.get(), spelling.get()) : nullptr;
    if (pair == nullptr) {
      return fetch_error();
    }
    // PyList_SET_ITEM takes over the reference to pair and does no checks. That suits a new list
    // of the exact size, where each slot starts out null and is filled once; a list abandoned
    // halfway can be freed with null slots.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
  }
  return list.release();
}

// The (name, spelling) pairs of the attribute or property entries whose
// name and attribute resolve, in stored order.
PyObject* snapshot_of(PyObject* self, const Signature& signature, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames, bool properties) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(signature, args, nargs, kwnames)) {
      return nullptr;
    }
    return finish(read_operation(self,
                                 [&](const Document& d, const OperationId& id) -> Pending<Snapshot> {
                                   // The entries are fetched only to detect a stale handle; the
                                   // pairs come from the loop below. A live operation without
                                   // entries therefore gives an empty list instead of an error.
                                   auto entries = properties ? d.operation_properties(id)
                                                             : d.operation_attributes(id);
                                   if (!entries) {
                                     return std::unexpected(stale());
                                   }
                                   Snapshot snapshot;
                                   for (auto [name, spelling] :
                                        properties ? d.properties(id) : d.attributes(id)) {
                                     // Snapshot holds std::string pairs, so this copies both texts
                                     // while the lock is still held.
                                     snapshot.emplace_back(name, spelling);
                                   }
                                   return snapshot;
                                 }),
                  [](Snapshot snapshot) { return snapshot_list(snapshot); });
  });
}

PyObject* operation_attribute_snapshot(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  return snapshot_of(self, ATTRIBUTE_SNAPSHOT, args, nargs, kwnames, false);
}

PyObject* operation_property_snapshot(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  return snapshot_of(self, PROPERTY_SNAPSHOT, args, nargs, kwnames, true);
}

// ---- comparison and hashing -----------------------------------------------------

PyObject* operation_compare(PyObject* self, PyObject* other, int op) {
  // Compares ids and document addresses without reading the document, so handles can still be
  // compared after their operation has been erased.
  return compare_handles<OperationHandle>(
      self, other, op, [](const OperationHandle& a, const OperationHandle& b) {
        return a.id == b.id;
      });
}

// Hashes the same two things that operation_compare tests, the document address and the id, so
// equal handles hash alike. A change to what counts as equal has to be made here too, or dict and
// set lookups break.
Py_hash_t operation_hash(PyObject* self) {
  const OperationHandle& handle = native<OperationHandle>(self);
  return operation_handle_hash(handle.document.get(), handle.id);
}

// The setter fields are null, which makes these attributes read-only in Python. name and mnemonic
// share one getter and so always agree. The all-null row ends the table.
PyGetSetDef OPERATION_GETSET[] = {
    {"name", operation_name, nullptr, nullptr, nullptr},
    {"mnemonic", operation_name, nullptr, nullptr, nullptr},
    {"symbol_name", operation_symbol_name, nullptr, nullptr, nullptr},
    {"signature", operation_signature, nullptr, nullptr, nullptr},
    {"callee", operation_callee, nullptr, nullptr, nullptr},
    {"callee_segments", operation_callee_segments, nullptr, nullptr, nullptr},
    {"callee_spelling", operation_callee_spelling, nullptr, nullptr, nullptr},
    {"source_range", operation_source_range, nullptr, nullptr, nullptr},
    {"is_unparsed", operation_is_unparsed, nullptr, nullptr, nullptr},
    {"unparsed_text", operation_unparsed_text, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// CPython reads the text before the "--" line as the method's signature for introspection; it
// plays no part in parsing, which uses the Signature constants. This table needs static storage
// because the method descriptors keep pointing to its entries.
PyMethodDef OPERATION_METHODS[] = {
    {"region_count", as_method(operation_region_count), FASTCALL, "region_count($self)\n--\n\n"},
    {"region", as_method(operation_region), FASTCALL, "region($self, index)\n--\n\n"},
    {"operand_count", as_method(operation_operand_count), FASTCALL,
     "operand_count($self)\n--\n\n"},
    {"operand", as_method(operation_operand), FASTCALL, "operand($self, index)\n--\n\n"},
    {"result_count", as_method(operation_result_count), FASTCALL, "result_count($self)\n--\n\n"},
    {"result", as_method(operation_result), FASTCALL, "result($self, index)\n--\n\n"},
    {"result_type", as_method(operation_result_type), FASTCALL,
     "result_type($self, index)\n--\n\n"},
    {"function_type", as_method(operation_function_type), FASTCALL,
     "function_type($self)\n--\n\n"},
    {"attribute_count", as_method(operation_attribute_count), FASTCALL,
     "attribute_count($self)\n--\n\n"},
    {"attribute", as_method(operation_attribute), FASTCALL, "attribute($self, index)\n--\n\n"},
    {"attribute_by_name", as_method(operation_attribute_by_name), FASTCALL,
     "attribute_by_name($self, name)\n--\n\n"},
    {"attribute_snapshot", as_method(operation_attribute_snapshot), FASTCALL,
     "attribute_snapshot($self)\n--\n\n"},
    {"property_snapshot", as_method(operation_property_snapshot), FASTCALL,
     "property_snapshot($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Comparison and hash are set together on purpose: a type that defines tp_richcompare without
// tp_hash becomes unhashable in Python. The dealloc slot must name the same payload type as the
// size in OPERATION_SPEC and the call in make_operation_handle.
PyType_Slot OPERATION_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<OperationHandle>)},
    {Py_tp_doc, const_cast<char*>(OPERATION_DOC)},
    {Py_tp_richcompare, reinterpret_cast<void*>(operation_compare)},
    {Py_tp_hash, reinterpret_cast<void*>(operation_hash)},
    {Py_tp_getset, OPERATION_GETSET},
    {Py_tp_methods, OPERATION_METHODS},
    {0, nullptr},
};

// The basic size covers the whole native object, Python header and payload together, and the item
// size of 0 means instances have a fixed length.
PyType_Spec OPERATION_SPEC = {"kavrel._kavrel.SemanticOperation",
                              sizeof(NativeObject<OperationHandle>), 0, class_flags(),
                              OPERATION_SLOTS};

// Holds the one type object that creation and type checks share. A second type made from the same
// spec would not match in is_operation_handle.
TypeCell OPERATION_TYPE;

}  // namespace

PyTypeObject* semantic_operation_type() {
  return OPERATION_TYPE.get([] { return PyType_FromSpec(&OPERATION_SPEC); });
}

// The id is stored without being checked against the document, so a stale id is noticed on the
// first read and not here. Copying the document reference keeps the document alive as long as the
// handle.
PyObject* make_operation_handle(const SharedDocumentRef& document, semantic::OperationId id) {
  return make_native<OperationHandle>(semantic_operation_type(), OperationHandle{id, document});
}

// Matches the exact type and not subclasses, which is what lets a caller go on to read the payload
// as an OperationHandle.
bool is_operation_handle(PyObject* object) {
  return Py_TYPE(object) == semantic_operation_type();
}

}  // namespace kavrel::python
