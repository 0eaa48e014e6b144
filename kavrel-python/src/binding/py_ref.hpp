#pragma once
// An owned reference to a Python object, released when it goes out of scope.

#include <Python.h>

#include <utility>

namespace kavrel::python {

// Holds one strong reference (or none). Move-only; every constructor says
// whether it takes over a reference or adds one.
class PyRef {
 public:
  PyRef() = default;
  // Takes over a new reference; nullptr gives an empty PyRef.
  static PyRef steal(PyObject* object) { return PyRef(object); }
  // Adds a reference to a borrowed object.
  static PyRef borrow(PyObject* object) {
    Py_XINCREF(object);
    return PyRef(object);
  }

  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(object_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~PyRef() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  // Hands the reference to the caller.
  PyObject* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

  // For the garbage-collector support of the objects that hold PyRefs
  // (binding/native_type.hpp).
  int traverse(visitproc visit, void* arg) const {
    Py_VISIT(object_);
    return 0;
  }
  void clear() { Py_CLEAR(object_); }

 private:
  explicit PyRef(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

}  // namespace kavrel::python
