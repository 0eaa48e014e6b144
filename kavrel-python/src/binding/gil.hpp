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

// For work running without the interpreter lock (inside a GilRelease) whose
// system call a signal interrupted: takes the lock back for a moment and
// runs the interpreter's signal handlers. False when a handler raised; the
// exception then stays set on this thread, to be raised once the work ends
// (report it as `raised_error()`). Handlers run only on the main thread; on
// others this always says to go on.
inline bool run_signal_handlers() {
  PyGILState_STATE state = PyGILState_Ensure();
  const bool go_on = PyErr_CheckSignals() == 0;
  PyGILState_Release(state);
  return go_on;
}

// Runs `work` with the interpreter lock released and returns its result.
template <typename Work>
auto without_gil(Work&& work) {
  GilRelease release;
  return work();
}

}  // namespace kavrel::python
