#pragma once
// Small constructors of Python values used across the module. Each returns a
// new reference, or nullptr with an exception set.

#include <Python.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "binding/errors.hpp"

namespace kavrel::python {

inline PyObject* py_int(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }

// The text as a str. MLIR names and strings may hold any bytes, which a
// document keeps; where they are not UTF-8 this raises UnicodeDecodeError
// saying so, rather than hand out a different string.
PyObject* py_str(std::string_view text);

// Decodes input bytes, replacing each invalid UTF-8 sequence by U+FFFD.
inline PyObject* py_str_lossy(std::string_view bytes) {
  return PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace");
}

// The bytes as a bytes object. The interpreter's own MemoryError for a
// buffer too large to allocate has no text; it gets the module's.
inline PyObject* py_bytes(std::string_view bytes) {
  PyObject* object = PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (object == nullptr && PyErr_ExceptionMatches(PyExc_MemoryError)) {
    PyErr_SetString(PyExc_MemoryError, OUT_OF_MEMORY_TEXT);
  }
  return object;
}

// A `(first, second)` tuple of ints.
inline PyObject* py_int_pair(std::uint64_t first, std::uint64_t second) {
  return Py_BuildValue("(KK)", static_cast<unsigned long long>(first),
                       static_cast<unsigned long long>(second));
}

// Writes `value` little-endian at `out`, whatever the host byte order.
template <typename T>
void store_le(char* out, T value) {
  if constexpr (std::endian::native == std::endian::big) {
    value = std::byteswap(value);
  }
  std::memcpy(out, &value, sizeof value);
}

// A zero-filled `bytes` object of `count` elements of `T`, to be written in
// place before it is shared. nullptr with an exception set on failure.
template <typename T>
PyObject* new_column(std::size_t count) {
  PyObject* column = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count * sizeof(T)));
  if (column != nullptr) {
    std::memset(PyBytes_AS_STRING(column), 0, count * sizeof(T));
  }
  return column;
}

template <typename T>
void set_element(PyObject* column, std::size_t index, T value) {
  store_le(PyBytes_AS_STRING(column) + index * sizeof(T), value);
}

}  // namespace kavrel::python
