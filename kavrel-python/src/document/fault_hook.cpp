// A private hook for the stress tests: fails inside a document's write lock
// the way an unexpected C++ exception in an edit would, so that a test can
// see the document poisoned (and only that one) without a real fault. It is
// set on the module outside `__all__` and the stubs; no user calls it.

#include <stdexcept>

#include "binding/document_lock.hpp"
#include "document/shared_document.hpp"
#include "lib.hpp"

namespace kavrel::python {
namespace {

PyObject* fail_under_write_lock(PyObject* /*module*/, PyObject* document) {
  return guarded([&]() -> PyObject* {
    if (!is_document(document)) {
      PyErr_SetString(PyExc_TypeError, "expected a Document");
      return nullptr;
    }
    SharedDocumentRef shared = document_value(document).document;
    auto done = with_write_lock(shared->lock, []() -> Pending<void> {
      throw std::runtime_error("forced failure under the write lock");
    });
    if (!done) {
      return raise(done.error());
    }
    Py_RETURN_NONE;
  });
}

PyMethodDef FAULT_HOOK = {"_fail_under_write_lock", fail_under_write_lock, METH_O, nullptr};

}  // namespace

bool add_fault_hook(PyObject* module) {
  PyObject* function = PyCFunction_NewEx(&FAULT_HOOK, nullptr, nullptr);
  return function != nullptr && PyModule_Add(module, FAULT_HOOK.ml_name, function) == 0;
}

}  // namespace kavrel::python
