#pragma once
// The module's exception types and the way a failure travels until it is
// raised: a pending error (exception type and message) that can be built
// without the interpreter lock and becomes a Python exception only with it.

#include <Python.h>

#include <cstdint>
#include <exception>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::python {

// The six exception types that the module defines, in registration order.
enum class ModuleException : std::uint8_t {
  StaleHandle,
  ForeignHandle,
  SemanticEdit,
  StructuralVerification,
  SemanticVerification,
  ResourceLimit,
};
inline constexpr std::size_t MODULE_EXCEPTION_COUNT = 6;

// The module attribute under which an exception type is registered
// ("SemanticVerificationError", whose type is named differently).
const char* module_exception_attribute(ModuleException which);

// The exception type, created once per process on first need. Borrowed;
// nullptr with a Python exception set when the interpreter refused to make it.
PyObject* module_exception_type(ModuleException which);

// Every exception type a pending error can carry.
enum class ErrorType : std::uint8_t {
  ValueError,
  TypeError,
  OSError,
  IndexError,
  OverflowError,
  RuntimeError,
  SystemError,
  MemoryError,
  StaleHandle,
  ForeignHandle,
  SemanticEdit,
  StructuralVerification,
  SemanticVerification,
  ResourceLimit,
  // An exception already set on the calling thread: a signal handler raised
  // it while a system call was interrupted.
  Raised,
};

// A failure not yet raised: plain data, safe to build on any thread.
struct PendingError {
  ErrorType type = ErrorType::ValueError;
  std::string message;
  // For OSError: the operating system's error number, which selects the
  // subclass that `OSError(errno, ...)` would give (FileNotFoundError for
  // ENOENT, PermissionError for EACCES, ...); 0 keeps OSError itself. The
  // exception's only argument is still the message.
  int os_error_number = 0;
  // For OSError about a file named by a path: that path, as the caller gave
  // it (file-system encoding). The exception is then made as Python's own
  // file functions make theirs, `OSError(errno, message, filename)`, so that
  // `errno`, `strerror` and `filename` are set and its text reads
  // "[Errno N] message: 'path'".
  std::optional<std::string> filename = std::nullopt;
};

template <typename T>
using Pending = std::expected<T, PendingError>;

// `ValueError` with a display text.
PendingError value_error(std::string message);
// The text of an operating-system error: its description and " (os error N)".
std::string io_error_text(int error_number);
// `OSError` (the subclass for the error number) with the text of an
// operating-system error.
PendingError os_error(int error_number);
// `OSError` (the subclass for the error number) with a text of its own, such
// as a loader message that names the file.
PendingError os_error(int error_number, std::string message);
// `OSError` (the subclass for the error number) about the file at `path`:
// `strerror` is the system's description of the error, or `description`
// when one is given (a description that adds where the file was met).
PendingError path_error(int error_number, std::string path, std::string description = {});
// `error` about the file at `path`: an OSError that carries an error number
// and names no file yet becomes path_error(number, path); any other error
// is returned as it is.
PendingError about_path(PendingError error, const std::string& path);
// The exception that a signal handler left set on this thread.
PendingError raised_error();

// Raises the pending error as an exception whose only argument is the
// message. Needs the interpreter lock; always returns nullptr.
PyObject* raise(const PendingError& error);

// For interpreter calls that failed: makes sure an exception is set
// ("attempted to fetch exception but none was set" when none is). Returns
// nullptr.
PyObject* fetch_error();

inline constexpr const char* OUT_OF_MEMORY_TEXT = "out of memory in kavrel._kavrel";
inline constexpr const char* INTERNAL_ERROR_TEXT = "unexpected internal error in kavrel._kavrel";

// The one guard of every binding entry: C++ exceptions never cross into the
// interpreter. `std::bad_alloc` becomes MemoryError, anything else
// SystemError, each with a text (the interpreter falls back to a bare
// MemoryError when even the text cannot be made).
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError, OUT_OF_MEMORY_TEXT);
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, INTERNAL_ERROR_TEXT);
  }
  return failure;
}

template <typename Body>
PyObject* guarded(Body&& body) noexcept {
  return guarded<PyObject*>(nullptr, static_cast<Body&&>(body));
}

}  // namespace kavrel::python
