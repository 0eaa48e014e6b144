/*
 * Binds the arguments of a Python call to the slots of a signature and converts single values to
 * C++ types. A caller first runs Arguments::parse, which stores borrowed pointers into the call's
 * own array, and then passes the slots to the converters, which copy out what they need. Failure
 * is reported in one way throughout: a false, null or empty result means that a Python exception
 * is set, so the caller has only to return its own error value. The raising helpers keep the
 * wording of messages uniform.
 */
#include "binding/args.hpp"

#include <format>
#include <limits>

#include "binding/errors.hpp"
#include "binding/py_ref.hpp"

namespace kavrel::python {
namespace {

// Falls back to tp_name when the name can't be had, clearing that error first so that the caller
// can raise its own.
std::string type_name(PyObject* value) {
  PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(value)));
  if (!name) {
    PyErr_Clear();
    return Py_TYPE(value)->tp_name;
  }
  const char* text = PyUnicode_AsUTF8(name.get());
  if (text == nullptr) {
    PyErr_Clear();
    return Py_TYPE(value)->tp_name;
  }
  return text;
}

void raise_type_error(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
}

std::string plural(std::size_t count, const char* word) {
  return std::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

// With two positional parameters, one required, and three values given, the message reads "takes
// at most 2 positional arguments (3 given)"; "exactly" appears when none is optional.
void raise_too_many(const Signature& signature, std::size_t positional, std::size_t required,
                    Py_ssize_t given) {
  if (positional == 0) {
    raise_type_error(std::format("{}() takes no positional arguments", signature.function()));
  } else {
    raise_type_error(std::format("{}() takes {} {} ({} given)", signature.function(),
                                 positional == required ? "exactly" : "at most",
                                 plural(positional, "positional argument"), given));
  }
}

}  // namespace

// Returns a borrowed reference; the slot keeps the owned one, so callers must not release it. Null
// means that creating the string failed.
PyObject* Signature::interned(std::size_t index) const {
  if (PyObject* name = interned_[index].load(std::memory_order_acquire)) {
    return name;
  }
  PyObject* created = PyUnicode_InternFromString(names_[index]);
  if (created == nullptr) {
    return nullptr;
  }
  PyObject* expected = nullptr;
  // Another thread may have filled the slot since the load. The loser drops its own string and
  // returns the winner's, which the failed exchange left in `expected`.
  if (!interned_[index].compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
    Py_DECREF(created);
    return expected;
  }
  return created;
}

// Expects the vectorcall layout: nargs positional values, then one value per name in kwnames.
// Slots left null mark arguments that were not given.
bool Arguments::parse(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  values_.fill(nullptr);
  rest_ = {};
  auto given = static_cast<std::size_t>(nargs);
  std::size_t bound = given;
  if (given > signature.positional_) {
    if (!signature.varargs_) {
      raise_too_many(signature, signature.positional_, signature.required_, nargs);
      return false;
    }
    // With two positional parameters and five values, slots 0 and 1 are bound and rest_ views the
    // last three in place, so it is valid only as long as args is.
    bound = signature.positional_;
    rest_ = std::span<PyObject* const>(args + bound, given - bound);
  }
  for (std::size_t i = 0; i < bound; ++i) {
    values_[i] = args[i];
  }
  Py_ssize_t keyword_count = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    std::size_t found = signature.count_;
    // Keyword names are usually interned, so comparing pointers finds most matches without looking
    // at the text.
    for (std::size_t i = 0; i < signature.count_ && found == signature.count_; ++i) {
      PyObject* name = signature.interned(i);
      if (name == nullptr) {
        return false;
      }
      if (name == key) {
        found = i;
      }
    }
    // An equal name may still be a different object, so the text is compared next. The loop above
    // has by now created every interned name, so none is null here.
    for (std::size_t i = 0; i < signature.count_ && found == signature.count_; ++i) {
      int equal = PyUnicode_Compare(signature.interned(i), key) == 0;
      // PyUnicode_Compare returns -1 both for "less" and for failure; only the error indicator
      // tells them apart.
      if (PyErr_Occurred()) {
        return false;
      }
      if (equal) {
        found = i;
      }
    }
    if (found == signature.count_) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                   signature.function(), key);
      return false;
    }
    // The slot is already taken, either by a positional value or by an earlier keyword.
    if (values_[found] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'",
                   signature.function(), signature.names_[found]);
      return false;
    }
    // Keyword values follow the positional ones, those in rest_ included, hence the offset by
    // nargs and not by bound.
    values_[found] = args[nargs + k];
  }
  for (std::size_t i = 0; i < signature.required_; ++i) {
    if (values_[i] == nullptr) {
      raise_type_error(std::format("{}() missing required argument '{}' (pos {})",
                                   signature.function(), signature.names_[i], i + 1));
      return false;
    }
  }
  return true;
}

void raise_cast_error(PyObject* value, const char* name, const char* expected) {
  std::string reason =
      std::format("'{}' object cannot be cast as '{}'", type_name(value), expected);
  if (name == nullptr) {
    raise_type_error(reason);
  } else {
    raise_type_error(std::format("argument '{}': {}", name, reason));
  }
}

// Prefixes a pending TypeError with the argument's name and leaves other exceptions as they are.
// An exception must be set when a name is passed.
void name_type_error(const char* name) {
  if (name == nullptr || !PyErr_ExceptionMatches(PyExc_TypeError)) {
    return;
  }
  // Taking the exception also clears the indicator, which must be done before PyObject_Str may run
  // Python code.
  PyRef raised = PyRef::steal(PyErr_GetRaisedException());
  PyRef text = PyRef::steal(PyObject_Str(raised.get()));
  if (!text) {
    // Puts the original exception back in place of the one raised by the failed conversion to
    // text; release() hands over the reference.
    PyErr_SetRaisedException(raised.release());
    return;
  }
  PyErr_Format(PyExc_TypeError, "argument '%s': %U", name, text.get());
}

namespace {

// An unsigned integer of at most `max`. A negative value raises the
// interpreter's own OverflowError ("can't convert negative int to
// unsigned"); a larger one "int too big to convert" for 64 bits, else the
// interpreter's wording for the C type.
std::optional<std::uint64_t> unsigned_value(PyObject* value, const char* name, std::uint64_t max,
                                            const char* c_type) {
  // Accepts whatever has __index__, so True passes as 1 while a float such as 1.0 is refused.
  if (!PyIndex_Check(value)) {
    raise_cast_error(value, name, "int");
    return std::nullopt;
  }
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) {
    name_type_error(name);
    return std::nullopt;
  }
  int negative = PyLong_IsNegative(index.get());
  if (negative < 0) {
    return std::nullopt;
  }
  unsigned long long result = PyLong_AsUnsignedLongLong(index.get());
  // The largest 64-bit value equals the error marker, so the indicator must be checked too.
  if (result == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    if (negative == 0 && c_type != nullptr) {
      PyErr_Clear();
      PyErr_Format(PyExc_OverflowError, "Python int too large to convert to C %s", c_type);
    }
    return std::nullopt;
  }
  // Catches values that fit 64 bits but not the target, such as 4294967296 for 32 bits. With the
  // 64-bit maximum this can't be true, so the null c_type is never formatted.
  if (result > max) {
    PyErr_Format(PyExc_OverflowError, "Python int too large to convert to C %s", c_type);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(result);
}

}  // namespace

bool no_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                  PyObject* kwnames) {
  Arguments parsed;
  return parsed.parse(signature, args, nargs, kwnames);
}

// The signature must make its first argument required, since to_u64 does not accept a null value.
std::optional<std::uint64_t> index_argument(const Signature& signature, PyObject* const* args,
                                            Py_ssize_t nargs, PyObject* kwnames) {
  Arguments parsed;
  if (!parsed.parse(signature, args, nargs, kwnames)) {
    return std::nullopt;
  }
  return to_u64(parsed[0], "index");
}

std::optional<std::uint64_t> to_u64(PyObject* value, const char* name) {
  return unsigned_value(value, name, std::numeric_limits<std::uint64_t>::max(), nullptr);
}

std::optional<std::uint32_t> to_u32(PyObject* value, const char* name) {
  auto result =
      unsigned_value(value, name, std::numeric_limits<std::uint32_t>::max(), "unsigned int");
  return result ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*result)) : std::nullopt;
}

std::optional<std::uint16_t> to_u16(PyObject* value, const char* name) {
  auto result =
      unsigned_value(value, name, std::numeric_limits<std::uint16_t>::max(), "unsigned short");
  return result ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*result)) : std::nullopt;
}

// A missing argument and an explicit None both give the fallback.
std::optional<std::uint64_t> to_optional_u64(PyObject* value, const char* name,
                                             std::uint64_t fallback) {
  if (value == nullptr || value == Py_None) {
    return fallback;
  }
  return to_u64(value, name);
}

// Only True and False are accepted; integers and other truthy objects raise TypeError.
std::optional<bool> to_flag(PyObject* value, const char* name) {
  if (!PyBool_Check(value)) {
    raise_cast_error(value, name, "bool");
    return std::nullopt;
  }
  return value == Py_True;
}

// The explicit size keeps embedded NUL characters. A string with lone surrogates has no UTF-8 form
// and fails with the interpreter's error.
std::optional<std::string> to_utf8(PyObject* value, const char* name) {
  if (!PyUnicode_Check(value)) {
    raise_cast_error(value, name, "str");
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value, &size);
  if (text == nullptr) {
    return std::nullopt;
  }
  return std::string(text, static_cast<std::size_t>(size));
}

std::optional<std::string> to_path(PyObject* value, const char* name) {
  PyRef path = PyRef::steal(PyOS_FSPath(value));
  if (!path) {
    name_type_error(name);
    return std::nullopt;
  }
  // PyOS_FSPath also lets bytes through, which are refused here; the message names the type of the
  // converted path, not of the original object.
  if (!PyUnicode_Check(path.get())) {
    raise_cast_error(path.get(), name, "str");
    return std::nullopt;
  }
  // Uses the interpreter's file system encoding and error handler, so names it decoded with
  // escaped bytes turn back into the same bytes.
  PyRef encoded = PyRef::steal(PyUnicode_EncodeFSDefault(path.get()));
  if (!encoded) {
    return std::nullopt;
  }
  std::string text(PyBytes_AS_STRING(encoded.get()),
                   static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
  // The system would read the name only up to the first NUL and so open
  // or create a file the caller never named.
  if (text.find('\0') != std::string::npos) {
    PyErr_SetString(PyExc_ValueError, "embedded null byte");
    return std::nullopt;
  }
  return text;
}

}  // namespace kavrel::python
