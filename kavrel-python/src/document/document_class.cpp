// Document: the Python face of one lowered semantic document. Properties
// and statistics read it under the read lock while holding the interpreter
// lock; validation, verification, printing (custom, canonical and
// source-preserving), writing and comparison release
// the interpreter lock first and then take the read lock.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "binding/args.hpp"
#include "binding/document_lock.hpp"
#include "binding/errors.hpp"
#include "binding/file_io.hpp"
#include "binding/native_type.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"
#include "document/result_records.hpp"
#include "document/shared_document.hpp"
#include "edit/edit.hpp"
#include "handles/handles.hpp"
#include "lib.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preflight.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "printer/print_document.hpp"
#include "query/document_query.hpp"
#include "semantic/verify/semantic_verification.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace kavrel::python {
namespace {

// Wraps a shared document in a Python class whose functions follow two paths. The getters and the
// statistics method copy what they need under a read guard, drop the guard, then build the Python
// result from the copy. The longer methods turn their arguments into C++ values first, take a
// Held, work under the read lock without touching Python objects, and carry a failure back as a
// PendingError that is raised once the interpreter lock is held again. The byte and file methods
// meet in output(), which picks print_form or write_form. The tables near the end feed the type
// spec, from which document_type() creates the class that make_document instantiates.
constexpr const char* DOCUMENT_DOC =
    "A mutable semantic document that owns all handles returned from it.\n"
    "\n"
    "Queries return Python values or document-scoped wrappers. Edits are buffered\n"
    "by `edit()` and become visible atomically when its context exits normally.\n"
    "Handles for surviving entities keep their identity; erased handles raise\n"
    "`StaleHandleError`, and cross-document use raises `ForeignHandleError`.";

// What a method needs once the interpreter lock is released: its own
// references to the shared document and the registry.
struct Held {
  // Held by value, so the work does not reach back into the Python object for it while the
  // interpreter lock is released.
  RegistryKind registry;
  SharedDocumentRef shared;
};

// Reads the payload of a Python object, so it must run while the interpreter lock is still held,
// before with_read_lock. It casts without checking: `self` has to be a Document.
Held held(PyObject* self) {
  const DocumentValue& v = native<DocumentValue>(self);
  return {v.registry, v.document};
}

// A PrintError or PreserveError: OSError for a file that could not be
// written, else ValueError with the error's text.
template <typename Error>
PendingError output_error(const Error& error) {
  // Both error types carry a variant named `value` with a nested Io alternative, which is all this
  // template needs from them. An Io holding ENOSPC becomes os_error(ENOSPC), so Python sees an
  // OSError with that errno; any other alternative falls through to the text below.
  if (const auto* io = std::get_if<typename Error::Io>(&error.value)) {
    return os_error(io->error.value());
  }
  return value_error(printer::to_string(error));
}

// ---- properties -------------------------------------------------------------

PyObject* document_retention(PyObject* self, void*) {
  // The body runs inside guarded() because a C++ exception, such as bad_alloc from a copy, must
  // not unwind into the interpreter's C frames.
  return guarded([&]() -> PyObject* {
    SharedDocument& shared = *native<DocumentValue>(self).document;
    auto guard = read_holding_interpreter(shared.lock);
    if (!guard) {
      return raise(guard.error());
    }
    // Copied out while the guard is held; after the release an edit on another thread may change
    // the document, so nothing below may read it again.
    semantic::RetentionMode mode = shared.document.retention;
    guard->release();
    return py_str(semantic::retention_mode_name(mode));
  });
}

PyObject* document_diagnostics(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    SharedDocument& shared = *native<DocumentValue>(self).document;
    auto guard = read_holding_interpreter(shared.lock);
    if (!guard) {
      return raise(guard.error());
    }
    // A full copy, not a reference: once the guard is gone a writer may change or reallocate the
    // document's own vector.
    std::vector<semantic::SemanticDiagnostic> copies = shared.document.diagnostics;
    // Released before the list is built, since allocating Python containers can start a garbage
    // collection, and that can run arbitrary finalizers while this thread would still hold the
    // document's lock.
    guard->release();
    return semantic_diagnostic_list(copies);
  });
}

PyObject* document_complete(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    SharedDocument& shared = *native<DocumentValue>(self).document;
    auto guard = read_holding_interpreter(shared.lock);
    if (!guard) {
      return raise(guard.error());
    }
    // Only the flag stored in the document is read; no check runs here.
    // document_structurally_equal consults the same flag when a document is compared with itself.
    bool complete = shared.document.semantically_complete;
    guard->release();
    return PyBool_FromLong(complete ? 1 : 0);
  });
}

// ---- methods ------------------------------------------------------------------

const Signature STATISTICS{"statistics", {}, 0, 0};
const Signature VALIDATE_STRUCTURE{"validate_structure", {}, 0, 0};
const Signature VERIFY_SEMANTICS{"verify_semantics", {}, 0, 0};
const Signature CUSTOM_BYTES{"custom_bytes", {"compact"}, 1, 0};
// The order of the names fixes the slots output() reads: `path` is parsed[0] and `compact` is
// parsed[1] for the write methods, while the bytes methods have `compact` in parsed[0]. Changing
// the order here means changing the indexes there.
const Signature WRITE_CUSTOM{"write_custom", {"path", "compact"}, 2, 1};
const Signature CANONICAL_BYTES{"canonical_bytes", {"compact"}, 1, 0};
const Signature WRITE_CANONICAL{"write_canonical", {"path", "compact"}, 2, 1};
const Signature PRESERVING_BYTES{"preserving_bytes", {"compact"}, 1, 0};
const Signature WRITE_PRESERVING{"write_preserving", {"path", "compact"}, 2, 1};
const Signature STRUCTURALLY_EQUAL{"structurally_equal", {"other"}, 1, 1};

PyObject* document_statistics(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  // The return type is spelled out because the lambda returns both `nullptr` and `PyObject*`, from
  // which the compiler could not deduce one type.
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(STATISTICS, args, nargs, kwnames)) {
      return nullptr;
    }
    SharedDocument& shared = *native<DocumentValue>(self).document;
    auto guard = read_holding_interpreter(shared.lock);
    if (!guard) {
      return raise(guard.error());
    }
    // The result is a value of its own, so the Python record can be made after the guard is
    // released.
    semantic::DocumentStatistics statistics = shared.document.statistics();
    guard->release();
    return make_semantic_statistics(statistics);
  });
}

// A method without arguments that checks the document under the read lock,
// with the interpreter lock released, and returns None or raises what the
// check reports.
template <typename Check>
PyObject* check_document(PyObject* self, const Signature& signature, PyObject* const* args,
                         Py_ssize_t nargs, PyObject* kwnames, Check&& check) {
  Arguments parsed;
  if (!parsed.parse(signature, args, nargs, kwnames)) {
    return nullptr;
  }
  // Taken after parsing and before the lock switch: from here on the check sees the document only
  // through `h`, never through `self`.
  Held h = held(self);
  // The check runs without the interpreter lock, so it must not call the Python API or raise
  // directly. It returns a PendingError made of C++ data, which is turned into an exception below.
  Pending<void> done = with_read_lock(h.shared->lock, [&] { return check(h); });
  if (!done) {
    return raise(done.error());
  }
  Py_RETURN_NONE;
}

PyObject* document_validate_structure(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  return guarded([&] {
    return check_document(self, VALIDATE_STRUCTURE, args, nargs, kwnames,
                          [](const Held& h) -> Pending<void> {
                            // Looks at the document alone; unlike verify_semantics it is given no
                            // registry, so its outcome does not depend on which one the document
                            // was made with.
                            auto valid = semantic::validate_structure(h.shared->document);
                            if (!valid) {
                              return std::unexpected(
                                  PendingError{ErrorType::StructuralVerification,
                                               semantic::to_string(valid.error())});
                            }
                            return {};
                          });
  });
}

PyObject* document_verify_semantics(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return guarded([&] {
    return check_document(self, VERIFY_SEMANTICS, args, nargs, kwnames,
                          [](const Held& h) -> Pending<void> {
                            // Uses the registry copied into Held, and reports under a different
                            // ErrorType than the structural check, so that the two kinds of
                            // failure stay distinguishable in Python.
                            auto verified = semantic::verify_semantics(h.shared->document,
                                                                       h.registry.registry());
                            if (!verified) {
                              return std::unexpected(
                                  PendingError{ErrorType::SemanticVerification,
                                               semantic::to_string(verified.error())});
                            }
                            return {};
                          });
  });
}

// The three printed forms of a document.
enum class Form : std::uint8_t {
  // Registered operations in their custom syntax, under the document's
  // registry.
  Custom,
  // Every operation in generic form; no registry is asked.
  Canonical,
  // The retained source, with what edits changed re-rendered.
  Preserving,
};

// The text of a form, as the printer or the source-preserving output made
// it (copied once more, into the `bytes` object).
using Printed = std::variant<std::string, std::vector<std::uint8_t>>;

// Gives both alternatives one type without copying. The view points into `printed`, so that object
// must outlive it; output() keeps its Pending<Printed> alive until py_bytes has copied the text.
std::string_view printed_text(const Printed& printed) {
  return std::visit(
      [](const auto& text) {
        return std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
      },
      printed);
}

// The form as text.
Pending<Printed> print_form(const Held& h, Form form, bool multiline) {
  const semantic::Document& document = h.shared->document;
  switch (form) {
    case Form::Preserving: {
      auto preserved = printer::preserving_bytes(document, multiline);
      if (!preserved) {
        // The text is built whole in memory, so a failure here returns only the error and no
        // partial output.
        return std::unexpected(output_error(preserved.error()));
      }
      return Printed(std::move(*preserved));
    }
    case Form::Custom: {
      std::string text;
      auto printed =
          printer::print_with_registry(document, text, multiline, true, h.registry.registry());
      if (!printed) {
        return std::unexpected(output_error(printed.error()));
      }
      return Printed(std::move(text));
    }
    // The canonical form leaves the switch and is printed below; the other two forms return from
    // inside their cases. A new Form without a case of its own would be printed as canonical.
    case Form::Canonical:
      break;
  }
  std::vector<std::uint8_t> bytes;
  auto printed = printer::print_io(document, bytes, multiline);
  if (!printed) {
    return std::unexpected(output_error(printed.error()));
  }
  return Printed(std::move(bytes));
}

// The form written to a file. A document that cannot be printed is refused
// before the file is opened, so the file stays untouched; a written file
// replaces the old one whole. A signal that interrupts the writing (opening
// a FIFO without a reader waits) runs the interpreter's handlers, under the
// read lock, and what they raise ends the writing. (A handler that edited
// this very document would wait for that read lock: as with Python's own
// files, handlers must not reenter what they interrupt.)
Pending<void> write_form(const Held& h, Form form, const std::filesystem::path& path,
                         bool multiline) {
  const semantic::Document& document = h.shared->document;
  // Must be declared before `interrupted` and outlive its use: the callback keeps a pointer to
  // this object and records in it whether a handler raised.
  SignalCheck signals;
  const support::InterruptCheck interrupted = signals.check();
  // A handler's exception wins over the writer's own error. If Ctrl-C interrupts a waiting open
  // and the handler raises KeyboardInterrupt, that is what Python gets; with no handler exception,
  // a failed open for a missing directory is reported as its OSError. The lambda is generic
  // because the writers return different error types.
  const auto failure = [&](const auto& error) {
    return std::unexpected(signals.failure_or(output_error(error)));
  };
  switch (form) {
    case Form::Preserving: {
      auto written = printer::write_preserving_to_file(document, path, multiline, interrupted);
      if (!written) {
        return failure(written.error());
      }
      return {};
    }
    case Form::Custom: {
      // The preflight has to come first: and_then calls the writer only when it succeeded, and the
      // writer takes a document that has already passed it. Dropping this step would let an
      // unprintable document get as far as the file.
      auto written = printer::preflight_print(document).and_then([&] {
        return printer::print_with_registry_to_preflighted_file(
            document, path, multiline, true, h.registry.registry(),
            printer::builtin_program_printer(), interrupted);
      });
      if (!written) {
        return failure(written.error());
      }
      return {};
    }
    case Form::Canonical:
      break;
  }
  auto written = printer::print_to_file(document, path, multiline, interrupted);
  if (!written) {
    return failure(written.error());
  }
  return {};
}

// `*_bytes(compact=False)` and `write_*(path, compact=False)`: the
// arguments converted, then the form printed under the read lock with the
// interpreter lock released.
PyObject* output(PyObject* self, const Signature& signature, Form form, bool to_file,
                 PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments parsed;
  if (!parsed.parse(signature, args, nargs, kwnames)) {
    return nullptr;
  }
  // The path becomes a C++ string while the interpreter lock is held, because the writing itself
  // may not touch the Python argument. It stays empty for the bytes methods.
  std::optional<std::string> path;
  if (to_file) {
    path = to_path(parsed[0], "path");
    if (!path) {
      return nullptr;
    }
  }
  bool compact = false;
  // write_custom(p, True) finds the flag in slot 1, custom_bytes(True) in slot 0. A null slot
  // means the argument was not given, which leaves `compact` false as the docstrings promise.
  if (PyObject* given = parsed[to_file ? 1 : 0]) {
    std::optional<bool> flag = to_flag(given, "compact");
    if (!flag) {
      return nullptr;
    }
    compact = *flag;
  }
  Held h = held(self);
  if (to_file) {
    Pending<void> written = with_read_lock(h.shared->lock, [&] {
      // The printers take the opposite sense: compact=False is passed on as multiline=true. The
      // path is copied here, so `*path` is still intact for the error message below.
      return write_form(h, form, std::filesystem::path(*path), !compact);
    });
    if (!written) {
      return raise(about_path(std::move(written.error()), *path));
    }
    Py_RETURN_NONE;
  }
  Pending<Printed> text =
      with_read_lock(h.shared->lock, [&] { return print_form(h, form, !compact); });
  if (!text) {
    return raise(text.error());
  }
  // The read lock is no longer needed at this point: `text` owns its bytes, and building the
  // Python object needs only the interpreter lock.
  return py_bytes(printed_text(*text));
}

PyObject* document_custom_bytes(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&] { return output(self, CUSTOM_BYTES, Form::Custom, false, args, nargs, kwnames); });
}

PyObject* document_write_custom(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&] { return output(self, WRITE_CUSTOM, Form::Custom, true, args, nargs, kwnames); });
}

PyObject* document_canonical_bytes(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return guarded(
      [&] { return output(self, CANONICAL_BYTES, Form::Canonical, false, args, nargs, kwnames); });
}

PyObject* document_write_canonical(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return guarded(
      [&] { return output(self, WRITE_CANONICAL, Form::Canonical, true, args, nargs, kwnames); });
}

PyObject* document_preserving_bytes(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return guarded(
      [&] { return output(self, PRESERVING_BYTES, Form::Preserving, false, args, nargs, kwnames); });
}

PyObject* document_write_preserving(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return guarded(
      [&] { return output(self, WRITE_PRESERVING, Form::Preserving, true, args, nargs, kwnames); });
}

PyObject* document_structurally_equal(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(STRUCTURALLY_EQUAL, args, nargs, kwnames)) {
      return nullptr;
    }
    // document_value below casts without checking, so another type of argument has to be turned
    // away first.
    if (!is_document(parsed[0])) {
      raise_cast_error(parsed[0], "other", "Document");
      return nullptr;
    }
    SharedDocumentRef first = native<DocumentValue>(self).document;
    SharedDocumentRef second = document_value(parsed[0]).document;
    using printer::compare::StructuralComparison;
    // The comparison hands its verdict out through this variable, since the callback's own return
    // type carries only a pending error. It is read only after `done` has been checked.
    StructuralComparison outcome = StructuralComparison::Different;
    Pending<void> done = with_read_locks(first->lock, second->lock, [&]() -> Pending<void> {
      // Compares identity, not content. doc.structurally_equal(doc) takes this branch and can
      // still give False, when the document is not semantically complete or fails structural
      // validation.
      if (first == second) {
        // One document equals itself when it could be compared at all.
        const bool equal = first->document.semantically_complete &&
                           semantic::validate_structure(first->document).has_value();
        outcome = equal ? StructuralComparison::Equal : StructuralComparison::Different;
      } else {
        outcome = printer::compare::compare_structure(first->document, second->document);
      }
      return {};
    });
    if (!done) {
      return raise(done.error());
    }
    // Running out of stack is no verdict about the documents, so it raises ValueError rather than
    // being returned as False.
    if (outcome == StructuralComparison::StackExhausted) {
      return raise(value_error(std::string(printer::compare::COMPARE_STACK_EXHAUSTED_MESSAGE)));
    }
    return PyBool_FromLong(outcome == StructuralComparison::Equal ? 1 : 0);
  });
}

// The null setters make these properties read-only: assigning to one raises AttributeError. The
// all-null entry ends the table.
PyGetSetDef DOCUMENT_GETSET[] = {
    {"retention", document_retention, nullptr, nullptr, nullptr},
    {"diagnostics", document_diagnostics, nullptr, nullptr, nullptr},
    {"semantically_complete", document_complete, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// as_method casts away the function type, so the compiler does not check these entries: each
// function must take (self, args, nargs, kwnames) to match FASTCALL. The part of a docstring
// before `--` is what CPython shows as the signature. It is text only, so names and defaults there
// must be kept in step with the Signature constants and output() by hand.
PyMethodDef DOCUMENT_METHODS[] = {
    {"query", as_method(document_query), FASTCALL, DOCUMENT_QUERY_DOC},
    {"statistics", as_method(document_statistics), FASTCALL, "statistics($self)\n--\n\n"},
    {"operation_table", as_method(document_operation_table), FASTCALL,
     "operation_table($self, name=None)\n--\n\n"},
    {"uses", as_method(document_uses), FASTCALL, "uses($self, value)\n--\n\n"},
    {"lookup_symbol", as_method(document_lookup_symbol), FASTCALL,
     "lookup_symbol($self, from_operation, symbol)\n--\n\n"},
    {"symbol_diagnostics", as_method(document_symbol_diagnostics), FASTCALL,
     "symbol_diagnostics($self)\n--\n\n"},
    {"dominates", as_method(document_dominates), FASTCALL,
     "dominates($self, value, operation)\n--\n\n"},
    {"validate_structure", as_method(document_validate_structure), FASTCALL,
     "validate_structure($self)\n--\n\n"},
    {"verify_semantics", as_method(document_verify_semantics), FASTCALL,
     "verify_semantics($self)\n--\n\n"},
    {"custom_bytes", as_method(document_custom_bytes), FASTCALL,
     "custom_bytes($self, compact=False)\n--\n\n"},
    {"write_custom", as_method(document_write_custom), FASTCALL,
     "write_custom($self, path, compact=False)\n--\n\n"
     "Writes the custom form to `path`.\n\n" KAVREL_FILE_REPLACEMENT_DOC},
    {"canonical_bytes", as_method(document_canonical_bytes), FASTCALL,
     "canonical_bytes($self, compact=False)\n--\n\n"},
    {"write_canonical", as_method(document_write_canonical), FASTCALL,
     "write_canonical($self, path, compact=False)\n--\n\n"
     "Writes the canonical form to `path`.\n\n" KAVREL_FILE_REPLACEMENT_DOC},
    {"preserving_bytes", as_method(document_preserving_bytes), FASTCALL,
     "preserving_bytes($self, compact=False)\n--\n\n"},
    {"write_preserving", as_method(document_write_preserving), FASTCALL,
     "write_preserving($self, path, compact=False)\n--\n\n"
     "Writes the source-preserving form to `path`.\n\n" KAVREL_FILE_REPLACEMENT_DOC},
    {"structurally_equal", as_method(document_structurally_equal), FASTCALL,
     "structurally_equal($self, other)\n--\n\n"},
    {"edit", as_method(document_edit), FASTCALL,
     "edit($self)\n--\n\n"
     "Start a buffered, atomic semantic edit.\n"
     "\n"
     "Commands require a `with` block. Normal exit verifies and commits the\n"
     "whole batch; an exception or failed validation leaves the document unchanged."},
    {nullptr, nullptr, 0, nullptr},
};

// Uses the plain native_dealloc with no traverse or clear slot, which fits a value without Python
// references. A DocumentValue that came to hold one would need the garbage-collection slots,
// gc_class_flags() and make_native_tracked() together.
PyType_Slot DOCUMENT_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<DocumentValue>)},
    {Py_tp_doc, const_cast<char*>(DOCUMENT_DOC)},
    {Py_tp_getset, DOCUMENT_GETSET},
    {Py_tp_methods, DOCUMENT_METHODS},
    {0, nullptr},
};

// The basic size covers the object header plus the DocumentValue that make_native constructs in
// place. class_flags() without an argument forbids calling the class from Python, so instances
// come from make_document.
PyType_Spec DOCUMENT_SPEC = {"kavrel._kavrel.Document", sizeof(NativeObject<DocumentValue>), 0,
                             class_flags(), DOCUMENT_SLOTS};

TypeCell DOCUMENT_TYPE;

}  // namespace

// Returns a borrowed pointer: the cell keeps the reference for the life of the process. If
// creation fails nothing is stored, so the result is nullptr with the exception set and a later
// call tries again.
PyTypeObject* document_type() {
  return DOCUMENT_TYPE.get([] { return PyType_FromSpec(&DOCUMENT_SPEC); });
}

// Returns a new reference, or nullptr when the type or the instance could not be created. The
// arguments are moved into a temporary first, so on failure its destructor gives up the references
// they held.
PyObject* make_document(RegistryKind registry, SharedDocumentRef document) {
  return make_native<DocumentValue>(document_type(),
                                    DocumentValue{std::move(registry), std::move(document)});
}

// An exact type match is enough because the class cannot be subclassed. Yields false when the type
// itself could not be created.
bool is_document(PyObject* object) {
  PyTypeObject* type = document_type();
  return type != nullptr && Py_IS_TYPE(object, type);
}

// Precondition: is_document(document) holds, as the cast is unchecked. The reference is good only
// while the Python object lives.
DocumentValue& document_value(PyObject* document) { return native<DocumentValue>(document); }

// Documents are told apart by address: two documents lowered from identical text still count as
// foreign to each other.
Pending<void> same_document(const SharedDocument& first, const SharedDocument& second) {
  if (&first != &second) {
    return std::unexpected(PendingError{ErrorType::ForeignHandle,
                                        "semantic handle belongs to another document"});
  }
  return {};
}

// Stops at the first type that cannot be added, and the types after it are then not even created.
bool register_document_classes(Registrar& registrar) {
  return registrar.add_type(document_type()) && registrar.add_type(operation_table_type()) &&
         registrar.add_type(lowering_result_type()) &&
         registrar.add_type(semantic_diagnostic_type()) &&
         registrar.add_type(semantic_statistics_type());
}

}  // namespace kavrel::python
