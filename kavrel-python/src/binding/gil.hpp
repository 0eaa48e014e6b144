#pragma once
// Releases the interpreter lock for the lifetime of a scope.

#include <Python.h>

namespace kavrel::python {

// While a GilRelease lives, no PyObject may be touched: copy inputs into C++
// values before, build Python objects after.
class GilRelease {
 public:
  GilRelease() : state_(PyEval_SaveThread()) {}
  ~GilRelease() { PyEval_RestoreThread(state_); }
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;

 private:
  PyThreadState* state_;
};

// Runs `work` with the interpreter lock released and returns its result.
template <typename Work>
auto without_gil(Work&& work) {
  GilRelease release;
  return work();
}

}  // namespace kavrel::python
