#pragma once
// Python classes whose instances carry one C++ value: the instance layout,
// allocation and deallocation, and the once-per-process creation of the heap
// type from its PyType_Spec.

#include <Python.h>

#include <atomic>
#include <new>
#include <utility>

#include "binding/errors.hpp"

namespace kavrel::python {

// The instance layout of a class whose payload is a `Value`. The value is
// constructed after allocation and destroyed before the memory is freed.
template <typename Value>
struct NativeObject {
  PyObject_HEAD Value value;
};

template <typename Value>
Value& native(PyObject* self) {
  return reinterpret_cast<NativeObject<Value>*>(self)->value;
}

template <typename Value>
void native_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  native<Value>(self).~Value();
  type->tp_free(self);
  // Instances of heap types own a reference to their type.
  Py_DECREF(type);
}

// A new instance of `type` holding `Value(args...)`; nullptr with an
// exception set on failure.
template <typename Value, typename... Args>
PyObject* make_native(PyTypeObject* type, Args&&... args) {
  if (type == nullptr) {
    return nullptr;
  }
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) {
    return fetch_error();
  }
  try {
    new (&native<Value>(self)) Value(std::forward<Args>(args)...);
  } catch (...) {
    // The value was never built: free the memory without running its
    // destructor, then let the caller's guard translate the exception.
    type->tp_free(self);
    Py_DECREF(type);
    throw;
  }
  return self;
}

// Classes whose value holds Python references (an edit's queued commands, a
// view's cached spellings, query objects) take part in garbage collection,
// so that cycles through them are found. Their value provides
//   int traverse(visitproc visit, void* arg) const;  // Py_VISIT each reference
//   void clear();                                    // drop each reference
// and the class uses the three slots below with gc_class_flags(), and
// make_native_tracked() to create instances.
template <typename Value>
int native_traverse(PyObject* self, visitproc visit, void* arg) {
  // Instances of heap types must visit their type.
  Py_VISIT(Py_TYPE(self));
  return native<Value>(self).traverse(visit, arg);
}

template <typename Value>
int native_clear(PyObject* self) {
  native<Value>(self).clear();
  return 0;
}

template <typename Value>
void native_gc_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  native_dealloc<Value>(self);
}

template <typename Value, typename... Args>
PyObject* make_native_tracked(PyTypeObject* type, Args&&... args) {
  PyObject* self = make_native<Value>(type, std::forward<Args>(args)...);
  if (self != nullptr) {
    PyObject_GC_Track(self);
  }
  return self;
}

// Flags of the module's classes: immutable, not subclassable and, unless
// `constructible`, not callable from Python.
inline constexpr unsigned int class_flags(bool constructible = false) {
  return Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE |
         (constructible ? 0U : Py_TPFLAGS_DISALLOW_INSTANTIATION);
}

inline constexpr unsigned int gc_class_flags(bool constructible = false) {
  return class_flags(constructible) | Py_TPFLAGS_HAVE_GC;
}

// A type object created from its PyType_Spec once per process. `create` returns a
// new reference or nullptr; a racing second creation is dropped.
class TypeCell {
 public:
  template <typename Create>
  PyTypeObject* get(Create&& create) {
    if (PyObject* existing = type_.load(std::memory_order_acquire)) {
      return reinterpret_cast<PyTypeObject*>(existing);
    }
    PyObject* created = create();
    if (created == nullptr) {
      return nullptr;
    }
    PyObject* expected = nullptr;
    if (!type_.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
      Py_DECREF(created);
      return reinterpret_cast<PyTypeObject*>(expected);
    }
    return reinterpret_cast<PyTypeObject*>(created);
  }

 private:
  std::atomic<PyObject*> type_{nullptr};
};

}  // namespace kavrel::python

namespace kavrel::python {

// A fast-call function as the generic method pointer of a method table.
template <typename Function>
PyCFunction as_method(Function* function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

inline constexpr int FASTCALL = METH_FASTCALL | METH_KEYWORDS;

}  // namespace kavrel::python
