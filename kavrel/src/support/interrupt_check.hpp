#pragma once
// What a file operation does when a signal interrupts a system call that
// waits (opening a FIFO that has no reader, writing to a full pipe): it asks
// its caller, who may have signal handlers to run, whether to go on.

#include <cerrno>
#include <functional>

namespace kavrel::support {

// True to give up (the operation then fails with EINTR), false to try the
// call again. An empty check always tries again.
using InterruptCheck = std::function<bool()>;

// Whether a call that failed with `error_number` is to be tried again:
// EINTR and a check that does not give up.
inline bool retry_after(int error_number, const InterruptCheck& interrupted) {
  return error_number == EINTR && !(interrupted && interrupted());
}

}  // namespace kavrel::support
