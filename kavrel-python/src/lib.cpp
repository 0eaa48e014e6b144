// The module entry point: single-phase initialisation, once per process, in
// the main interpreter only.

#include "lib.hpp"

#include <atomic>
#include <cstdint>
#include <string_view>

#include "binding/errors.hpp"
#include "query/query_objects.hpp"

namespace kavrel::python {
namespace {

constexpr const char* MODULE_DOC =
    "Lossless MLIR syntax and mutable semantic documents backed by Kavrel.";

// m_size 0 rather than -1: for -1 the interpreter would copy the module's
// dictionary into another interpreter without calling the entry point, which
// would bypass the refusal below.
PyModuleDef MODULE_DEF = {
    PyModuleDef_HEAD_INIT, "_kavrel", MODULE_DOC, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::atomic<std::int64_t> FIRST_INTERPRETER{-1};
std::atomic<PyObject*> MODULE{nullptr};

bool module_body(PyObject* module) {
  Registrar registrar(module);
  return register_syntax_classes(registrar) && register_registry_classes(registrar) &&
         register_query_classes(registrar) && register_document_classes(registrar) &&
         register_edit_classes(registrar) && register_handle_classes(registrar) &&
         register_exception_types(registrar) && register_parse_functions(registrar);
}

// The classes and exception types are process-wide objects made in the
// interpreter that first imports the module; another interpreter must never
// see them. Only the main interpreter may load the module: if a
// sub-interpreter came first, its objects would outlive it.
bool refuse_other_interpreters() {
  PyInterpreterState* current = PyInterpreterState_Get();
  std::int64_t id = PyInterpreterState_GetID(current);
  if (id < 0) {
    fetch_error();
    return false;
  }
  const char* refusal = "kavrel._kavrel does not support sub-interpreters";
  std::int64_t recorded = -1;
  if (current != PyInterpreterState_Main() ||
      (!FIRST_INTERPRETER.compare_exchange_strong(recorded, id) && recorded != id)) {
    PyErr_SetString(PyExc_ImportError, refusal);
    return false;
  }
  return true;
}

PyObject* initialise() {
  if (!refuse_other_interpreters()) {
    return nullptr;
  }
  if (PyObject* existing = MODULE.load(std::memory_order_acquire)) {
    return Py_NewRef(existing);
  }
  PyRef module = PyRef::steal(PyModule_Create(&MODULE_DEF));
  if (!module || !module_body(module.get())) {
    return fetch_error();
  }
  PyObject* expected = nullptr;
  if (!MODULE.compare_exchange_strong(expected, module.get(), std::memory_order_acq_rel)) {
    return Py_NewRef(expected);
  }
  // The cell keeps one reference for the rest of the process.
  Py_INCREF(module.get());
  return module.release();
}

}  // namespace

bool Registrar::add(const char* name, PyObject* object) {
  PyRef owned = PyRef::steal(object);
  if (!owned) {
    fetch_error();
    return false;
  }
  if (!all_) {
    all_ = PyRef::steal(PyList_New(0));
    if (!all_ || PyModule_AddObjectRef(module_, "__all__", all_.get()) < 0) {
      fetch_error();
      return false;
    }
  }
  PyRef text = PyRef::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all_.get(), text.get()) < 0) {
    fetch_error();
    return false;
  }
  return PyModule_AddObjectRef(module_, name, owned.get()) == 0;
}

bool Registrar::add_unlisted(const char* name, PyObject* object) {
  PyRef owned = PyRef::steal(object);
  if (!owned) {
    fetch_error();
    return false;
  }
  return PyModule_AddObjectRef(module_, name, owned.get()) == 0;
}

bool Registrar::add_type(PyTypeObject* type) {
  if (type == nullptr) {
    fetch_error();
    return false;
  }
  PyRef name = PyRef::steal(PyType_GetName(type));
  const char* text = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
  if (text == nullptr) {
    fetch_error();
    return false;
  }
  return add(text, Py_NewRef(reinterpret_cast<PyObject*>(type)));
}

bool Registrar::add_function(PyMethodDef* def) {
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module_));
  if (!module_name) {
    fetch_error();
    return false;
  }
  return add(def->ml_name, PyCFunction_NewEx(def, module_, module_name.get()));
}

namespace {

// Pickle names a class by its module and qualified name, and an exception
// whose type is named apart from its attribute would not unpickle (nor a
// process pool hand it back) unless that name resolves here too. The name
// stays out of `__all__`: code catches the type through its attribute.
bool add_own_name(Registrar& registrar, ModuleException which, PyObject* type) {
  PyRef name = PyRef::steal(PyType_GetQualName(reinterpret_cast<PyTypeObject*>(type)));
  const char* text = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
  if (text == nullptr) {
    fetch_error();
    return false;
  }
  if (std::string_view(text) == module_exception_attribute(which)) {
    return true;
  }
  return registrar.add_unlisted(text, Py_NewRef(type));
}

}  // namespace

bool register_exception_types(Registrar& registrar) {
  for (std::size_t i = 0; i < MODULE_EXCEPTION_COUNT; ++i) {
    auto which = static_cast<ModuleException>(i);
    PyObject* type = module_exception_type(which);
    if (type == nullptr) {
      fetch_error();
      return false;
    }
    if (!registrar.add(module_exception_attribute(which), Py_NewRef(type)) ||
        !add_own_name(registrar, which, type)) {
      return false;
    }
  }
  return true;
}

}  // namespace kavrel::python

PyMODINIT_FUNC PyInit__kavrel() {
  return kavrel::python::guarded([] { return kavrel::python::initialise(); });
}
