// Text to str at the speed of memory. A str is stored in the narrowest of
// three fixed widths that holds its widest character, so ASCII text (nearly
// every MLIR name and string) is checked a word at a time and copied, and
// other text is measured, then validated and decoded straight into the
// str's own code units in one pass.

#include <Python.h>

#include <cstring>

#include "binding/python_values.hpp"
#include "support/utf8.hpp"
#include "support/utf8_scan.hpp"

namespace kavrel::python {
namespace {

// The exception of text that is not UTF-8, pointing at its first bad byte.
PyObject* raise_not_utf8(std::string_view text, std::size_t at) {
  PyObject* error = PyUnicodeDecodeError_Create(
      "utf-8", text.data(), static_cast<Py_ssize_t>(text.size()), static_cast<Py_ssize_t>(at),
      static_cast<Py_ssize_t>(at + 1),
      "the text holds bytes that are not UTF-8 (MLIR names and strings may hold any bytes)");
  if (error != nullptr) {
    PyErr_SetObject(PyExc_UnicodeDecodeError, error);
    Py_DECREF(error);
  }
  return nullptr;
}

// Decodes `text` into the code units of `str`, made for its extent; false
// when the text is not UTF-8 after all.
template <typename Unit>
bool decode_into(PyObject* str, std::string_view text, std::size_t characters) {
  Unit* const units = static_cast<Unit*>(PyUnicode_DATA(str));
  const auto scan = support::scan_utf8(text, support::Utf8UnitWriter<Unit>{units});
  return scan.end == text.size() && scan.writer.out == units + characters;
}

}  // namespace

PyObject* py_str(std::string_view text) {
  const auto size = static_cast<Py_ssize_t>(text.size());
  if (support::is_ascii(text)) {
    PyObject* str = PyUnicode_New(size, 0x7F);
    if (str != nullptr && size != 0) {
      std::memcpy(PyUnicode_DATA(str), text.data(), text.size());
    }
    return str;
  }
  const support::Utf8Extent extent = support::utf8_extent(text);
  const Py_UCS4 widest = extent.unit_bytes == 1 ? 0xFF : extent.unit_bytes == 2 ? 0xFFFF : 0x10FFFF;
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(extent.characters), widest);
  if (str == nullptr) {
    return nullptr;
  }
  bool decoded = false;
  switch (PyUnicode_KIND(str)) {
    case PyUnicode_1BYTE_KIND:
      decoded = decode_into<Py_UCS1>(str, text, extent.characters);
      break;
    case PyUnicode_2BYTE_KIND:
      decoded = decode_into<Py_UCS2>(str, text, extent.characters);
      break;
    default:
      decoded = decode_into<Py_UCS4>(str, text, extent.characters);
      break;
  }
  if (decoded) {
    return str;
  }
  Py_DECREF(str);
  return raise_not_utf8(text, support::first_invalid_utf8(text).value_or(0));
}

}  // namespace kavrel::python
