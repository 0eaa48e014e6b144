#pragma once
// Whole-file reading and writing for the classes that take a path, run
// without the interpreter lock. Failures are pending errors: `OSError` of
// the subclass that matches the error number, with the system's text. A
// signal interrupts them as it interrupts Python's own file functions: the
// interpreter's handlers run, and what they raise ends the operation.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binding/errors.hpp"
#include "support/interrupt_check.hpp"

// The docstring text of every method that writes a file (after its own
// first line): what replacing the file does.
#define KAVREL_FILE_REPLACEMENT_DOC                                            \
  "The file is replaced whole: the bytes go to a temporary file in the same\n" \
  "directory, which is flushed to disk and renamed over `path`, so a failed\n" \
  "write leaves the old file as it was. The new file keeps the old one's\n"    \
  "permission bits, and its owner and group as far as the process may set\n"   \
  "them; other hard links to the old file keep the old content. A file the\n"  \
  "process may not write raises `PermissionError`. A symbolic link is\n"       \
  "followed, through any chain of links, to the file it names (created when\n" \
  "the last link dangles), and the links are kept; a FIFO or device is\n"      \
  "written in place."

namespace kavrel::python {

// What read_file_prefix found: the bytes, and how many there were.
struct FilePrefix {
  // The bytes read; none when there were more than the caller keeps.
  std::vector<std::uint8_t> bytes;
  // The bytes the file holds, counted up to the read limit.
  std::uint64_t size = 0;
};

// Reads at most `limit` bytes of whatever `path` names (a regular file, a
// pipe, a device) and keeps them if there are at most `keep`; past that they
// are only counted (a regular file that long is not read at all). The file
// is closed on every path. Call inside a GilRelease.
Pending<FilePrefix> read_file_prefix(const std::string& path, std::uint64_t limit,
                                     std::uint64_t keep);

// Replaces the file at `path` with `bytes` (printer::FileReplacement: a
// temporary file renamed over it once written and flushed, so that a failed
// write keeps the old file). Call inside a GilRelease.
Pending<void> write_whole_file(const std::string& path, std::string_view bytes);

// The interruption check of a file operation that runs inside a GilRelease:
// on EINTR it runs the interpreter's signal handlers and gives up when one
// raised, whose exception then stays set on this thread.
class SignalCheck {
 public:
  SignalCheck() = default;
  SignalCheck(const SignalCheck&) = delete;
  SignalCheck& operator=(const SignalCheck&) = delete;

  // The check to hand to the operation; valid while this object lives.
  support::InterruptCheck check();
  // The failure to report for an operation that failed: the exception a
  // handler raised when one did, else `otherwise`.
  PendingError failure_or(PendingError otherwise) const;

 private:
  bool raised_ = false;
};

}  // namespace kavrel::python
