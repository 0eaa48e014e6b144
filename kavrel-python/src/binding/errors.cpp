#include "binding/errors.hpp"

#include <array>
#include <atomic>
#include <format>
#include <system_error>

#include "binding/py_ref.hpp"

namespace kavrel::python {
namespace {

struct ExceptionName {
  const char* attribute;
  const char* qualified;
};

constexpr std::array<ExceptionName, MODULE_EXCEPTION_COUNT> EXCEPTION_NAMES{{
    {"StaleHandleError", "kavrel._kavrel.StaleHandleError"},
    {"ForeignHandleError", "kavrel._kavrel.ForeignHandleError"},
    {"SemanticEditError", "kavrel._kavrel.SemanticEditError"},
    {"StructuralVerificationError", "kavrel._kavrel.StructuralVerificationError"},
    {"SemanticVerificationError", "kavrel._kavrel.SemanticVerificationErrorPy"},
    {"ResourceLimitError", "kavrel._kavrel.ResourceLimitError"},
}};

// Filled once; a racing second creation (possible only if making the type
// let another thread run) is dropped in favour of the first.
std::array<std::atomic<PyObject*>, MODULE_EXCEPTION_COUNT> EXCEPTION_TYPES{};

PyObject* builtin_type(ErrorType type) {
  switch (type) {
    case ErrorType::ValueError:
      return PyExc_ValueError;
    case ErrorType::TypeError:
      return PyExc_TypeError;
    case ErrorType::OSError:
      return PyExc_OSError;
    case ErrorType::IndexError:
      return PyExc_IndexError;
    case ErrorType::OverflowError:
      return PyExc_OverflowError;
    case ErrorType::RuntimeError:
      return PyExc_RuntimeError;
    case ErrorType::SystemError:
      return PyExc_SystemError;
    case ErrorType::MemoryError:
      return PyExc_MemoryError;
    case ErrorType::StaleHandle:
      return module_exception_type(ModuleException::StaleHandle);
    case ErrorType::ForeignHandle:
      return module_exception_type(ModuleException::ForeignHandle);
    case ErrorType::SemanticEdit:
      return module_exception_type(ModuleException::SemanticEdit);
    case ErrorType::StructuralVerification:
      return module_exception_type(ModuleException::StructuralVerification);
    case ErrorType::SemanticVerification:
      return module_exception_type(ModuleException::SemanticVerification);
    case ErrorType::ResourceLimit:
      return module_exception_type(ModuleException::ResourceLimit);
    case ErrorType::Raised:
      break;
  }
  return PyExc_SystemError;
}

// The OSError subclass for an error number, taken from the interpreter's own
// mapping: the type of `OSError(error_number, "")`. A new reference; OSError
// itself when the mapping cannot be asked.
PyObject* os_error_type(int error_number) {
  PyObject* probe = PyObject_CallFunction(PyExc_OSError, "is", error_number, "");
  if (probe == nullptr) {
    PyErr_Clear();
    return Py_NewRef(PyExc_OSError);
  }
  PyObject* type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(probe)));
  Py_DECREF(probe);
  return type;
}

// `OSError(errno, strerror, filename)`, whose constructor picks the
// subclass for the error number and formats the text as Python's own file
// functions do. The filename is decoded as `os.fsdecode` would, so it is
// the str the caller passed (or `os.fspath` of it).
PyObject* raise_about_file(const PendingError& error, const std::string& path) {
  PyRef filename = PyRef::steal(
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  PyRef description = filename ? PyRef::steal(PyUnicode_DecodeUTF8(
                                     error.message.data(),
                                     static_cast<Py_ssize_t>(error.message.size()), "replace"))
                               : PyRef();
  PyRef exception =
      description ? PyRef::steal(PyObject_CallFunction(PyExc_OSError, "iOO", error.os_error_number,
                                                       description.get(), filename.get()))
                  : PyRef();
  if (!exception) {
    return fetch_error();
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
  return nullptr;
}

}  // namespace

const char* module_exception_attribute(ModuleException which) {
  return EXCEPTION_NAMES[static_cast<std::size_t>(which)].attribute;
}

PyObject* module_exception_type(ModuleException which) {
  auto index = static_cast<std::size_t>(which);
  if (PyObject* existing = EXCEPTION_TYPES[index].load(std::memory_order_acquire)) {
    return existing;
  }
  PyObject* created =
      PyErr_NewException(EXCEPTION_NAMES[index].qualified, PyExc_Exception, nullptr);
  if (created == nullptr) {
    return nullptr;
  }
  PyObject* expected = nullptr;
  if (!EXCEPTION_TYPES[index].compare_exchange_strong(expected, created,
                                                      std::memory_order_acq_rel)) {
    Py_DECREF(created);
    return expected;
  }
  return created;
}

PendingError value_error(std::string message) {
  return {ErrorType::ValueError, std::move(message)};
}

std::string io_error_text(int error_number) {
  return std::format("{} (os error {})", std::generic_category().message(error_number),
                     error_number);
}

PendingError os_error(int error_number) {
  return {ErrorType::OSError, io_error_text(error_number), error_number};
}

PendingError os_error(int error_number, std::string message) {
  return {ErrorType::OSError, std::move(message), error_number};
}

PendingError path_error(int error_number, std::string path, std::string description) {
  if (description.empty()) {
    description = std::generic_category().message(error_number);
  }
  return {ErrorType::OSError, std::move(description), error_number, std::move(path)};
}

PendingError about_path(PendingError error, const std::string& path) {
  if (error.type != ErrorType::OSError || error.os_error_number == 0 || error.filename) {
    return error;
  }
  return path_error(error.os_error_number, path);
}

PendingError raised_error() { return {ErrorType::Raised, {}}; }

PyObject* raise(const PendingError& error) {
  if (error.type == ErrorType::Raised) {
    return fetch_error();
  }
  if (error.type == ErrorType::OSError && error.filename) {
    return raise_about_file(error, *error.filename);
  }
  PyObject* found = error.type == ErrorType::OSError && error.os_error_number != 0
                        ? os_error_type(error.os_error_number)
                        : Py_XNewRef(builtin_type(error.type));
  if (found == nullptr) {
    return nullptr;
  }
  PyRef type = PyRef::steal(found);
  // Messages may quote input bytes (paths, names): never fail on them.
  PyObject* message = PyUnicode_DecodeUTF8(
      error.message.data(), static_cast<Py_ssize_t>(error.message.size()), "replace");
  if (message == nullptr) {
    return nullptr;
  }
  // A tuple keeps the message the only argument even for OSError, whose
  // constructor would read a two-item argument list as (errno, strerror).
  PyObject* args = PyTuple_Pack(1, message);
  Py_DECREF(message);
  if (args == nullptr) {
    return nullptr;
  }
  PyErr_SetObject(type.get(), args);
  Py_DECREF(args);
  return nullptr;
}

PyObject* fetch_error() {
  if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  return nullptr;
}

}  // namespace kavrel::python
