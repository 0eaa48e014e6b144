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

namespace kavrel::python {

// Reads at most `limit` bytes of whatever `path` names (a regular file, a
// pipe, a device); the file is closed on every path. Call inside a
// GilRelease.
Pending<std::vector<std::uint8_t>> read_file_prefix(const std::string& path, std::uint64_t limit);

// Creates or truncates `path` (mode 0666 before the umask) and writes
// `bytes`; a partial file stays on failure. Call inside a GilRelease.
Pending<void> write_whole_file(const std::string& path, std::string_view bytes);

}  // namespace kavrel::python
