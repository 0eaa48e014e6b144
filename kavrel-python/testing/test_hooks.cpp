// kavrel._kavrel_testing: hooks that let the Python tests reach into a
// document the way no user may, to bring about states that no input does.
// Test builds make this module beside the extension; installed packages
// never carry it. It shares the extension's instance layouts (both are
// built from the same headers) and finds the Document class by importing
// the extension.

#include <Python.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "binding/gil.hpp"
#include "binding/native_type.hpp"
#include "document/shared_document.hpp"

namespace kavrel::python {
namespace {

// The shared document of a `kavrel._kavrel.Document`, or nullptr with
// TypeError set.
SharedDocument* shared_document_of(PyObject* object) {
  PyObject* module = PyImport_ImportModule("kavrel._kavrel");
  PyObject* document_class = module ? PyObject_GetAttrString(module, "Document") : nullptr;
  Py_XDECREF(module);
  if (document_class == nullptr) {
    return nullptr;
  }
  const bool is_document = Py_IS_TYPE(object, reinterpret_cast<PyTypeObject*>(document_class));
  Py_DECREF(document_class);
  if (!is_document) {
    PyErr_SetString(PyExc_TypeError, "expected a kavrel._kavrel.Document");
    return nullptr;
  }
  return native<DocumentValue>(object).document.get();
}

// fail_under_write_lock(document): fails inside the document's write lock
// the way an unexpected C++ exception in a change would, which poisons the
// lock; raises SystemError.
PyObject* fail_under_write_lock(PyObject*, PyObject* document) {
  SharedDocument* shared = shared_document_of(document);
  if (shared == nullptr) {
    return nullptr;
  }
  bool poisoned_before = false;
  try {
    GilRelease release;
    support::WriteGuard guard = support::WriteGuard::take(shared->lock);
    poisoned_before = !guard;
    if (guard) {
      throw std::runtime_error("forced failure under the write lock");
    }
  } catch (const std::runtime_error&) {
  }
  PyErr_SetString(poisoned_before ? PyExc_ValueError : PyExc_SystemError,
                  poisoned_before ? "semantic document lock is poisoned"
                                  : "forced failure under the write lock");
  return nullptr;
}

// The one hold of a registry query lock that the hooks below manage.
struct Hold {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool released = false;
};
Hold HOLD;

// hold_registry_queries(document, seconds): takes the document's registry
// query lock, as an index build under it does, and keeps it until
// release_registry_queries() or until `seconds` passed, with the
// interpreter lock released. True when the time ran out.
PyObject* hold_registry_queries(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2) {
    PyErr_SetString(PyExc_TypeError, "hold_registry_queries(document, seconds)");
    return nullptr;
  }
  SharedDocument* shared = shared_document_of(args[0]);
  const double seconds = shared ? PyFloat_AsDouble(args[1]) : -1.0;
  if (shared == nullptr || PyErr_Occurred()) {
    return nullptr;
  }
  bool timed_out = false;
  {
    GilRelease release;
    const auto held = shared->document.analysis.lock_registry_queries();
    std::unique_lock lock(HOLD.mutex);
    HOLD.held = true;
    HOLD.released = false;
    HOLD.changed.notify_all();
    timed_out = !HOLD.changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                       [] { return HOLD.released; });
    HOLD.held = false;
  }
  return PyBool_FromLong(timed_out ? 1 : 0);
}

// registry_queries_held(): whether hold_registry_queries holds a lock now.
PyObject* registry_queries_held(PyObject*, PyObject*) {
  const std::lock_guard lock(HOLD.mutex);
  return PyBool_FromLong(HOLD.held ? 1 : 0);
}

// release_registry_queries(): ends the hold.
PyObject* release_registry_queries(PyObject*, PyObject*) {
  {
    const std::lock_guard lock(HOLD.mutex);
    HOLD.released = true;
  }
  HOLD.changed.notify_all();
  Py_RETURN_NONE;
}

PyMethodDef METHODS[] = {
    {"fail_under_write_lock", fail_under_write_lock, METH_O, nullptr},
    {"hold_registry_queries",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(hold_registry_queries)),
     METH_FASTCALL, nullptr},
    {"registry_queries_held", registry_queries_held, METH_NOARGS, nullptr},
    {"release_registry_queries", release_registry_queries, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef MODULE_DEF = {
    PyModuleDef_HEAD_INIT,
    "_kavrel_testing",
    "Test hooks of kavrel._kavrel.",
    0,
    METHODS,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace kavrel::python

PyMODINIT_FUNC PyInit__kavrel_testing() { return PyModule_Create(&kavrel::python::MODULE_DEF); }
