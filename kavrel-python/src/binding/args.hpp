#pragma once
// The one argument parser of the module: matches fast-call arguments against
// a signature with interned parameter names, and converts each value with the
// module's fixed conversion rules and messages.

#include <Python.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavrel::python {

// The parameter list of one function or method, as its text signature shows
// it: `positional` leading names may come by position, the rest only by
// keyword; `required` leading names must be given; with `varargs` surplus
// positional arguments are collected instead of refused. Names are interned
// on first use and kept for the process.
class Signature {
 public:
  static constexpr std::size_t MAX_PARAMETERS = 12;

  constexpr Signature(const char* function, std::initializer_list<const char*> names,
                      std::size_t positional, std::size_t required, bool varargs = false)
      : function_(function), positional_(positional), required_(required), varargs_(varargs) {
    for (const char* name : names) {
      names_[count_++] = name;
    }
  }

  const char* function() const { return function_; }
  std::size_t size() const { return count_; }
  const char* name(std::size_t index) const { return names_[index]; }

 private:
  friend class Arguments;
  PyObject* interned(std::size_t index) const;

  const char* function_;
  std::array<const char*, MAX_PARAMETERS> names_{};
  std::size_t count_ = 0;
  std::size_t positional_;
  std::size_t required_;
  bool varargs_;
  mutable std::array<std::atomic<PyObject*>, MAX_PARAMETERS> interned_{};
};

// The arguments of one call, matched against a signature. Values are
// borrowed from the call; an absent parameter is nullptr.
class Arguments {
 public:
  // Matches the call; false with TypeError set for a missing, surplus,
  // duplicated or unknown argument (the message names the function).
  bool parse(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
             PyObject* kwnames);

  PyObject* operator[](std::size_t index) const { return values_[index]; }
  // Positional arguments beyond the signature's positional parameters.
  std::span<PyObject* const> rest() const { return rest_; }

 private:
  std::array<PyObject*, Signature::MAX_PARAMETERS> values_{};
  std::span<PyObject* const> rest_;
};

// A method without parameters: rejects any argument (TypeError set, false).
bool no_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                  PyObject* kwnames);
// The one `index` parameter of a method, as an unsigned 64-bit value;
// nullopt with TypeError or OverflowError set.
std::optional<std::uint64_t> index_argument(const Signature& signature, PyObject* const* args,
                                            Py_ssize_t nargs, PyObject* kwnames);

// Conversions. Each returns nullopt with a Python exception set on failure.
// A TypeError names the argument ("argument '{}': {}"); OverflowError and
// UnicodeEncodeError pass unchanged. A null `name` leaves the message as is.

// Any object with __index__ (bool included) in [0, 2^64).
std::optional<std::uint64_t> to_u64(PyObject* value, const char* name);
std::optional<std::uint32_t> to_u32(PyObject* value, const char* name);
std::optional<std::uint16_t> to_u16(PyObject* value, const char* name);
// nullptr or None gives `fallback`.
std::optional<std::uint64_t> to_optional_u64(PyObject* value, const char* name,
                                             std::uint64_t fallback);
// Only bool.
std::optional<bool> to_flag(PyObject* value, const char* name);
// str or a subclass, as UTF-8 (UnicodeEncodeError for lone surrogates).
std::optional<std::string> to_utf8(PyObject* value, const char* name);
// A str, or an object whose os.fspath gives a str; encoded with the
// file-system encoding. A path holding a NUL raises ValueError "embedded
// null byte", as the interpreter's own file functions do.
std::optional<std::string> to_path(PyObject* value, const char* name);

// Raises TypeError "argument '{}': '{}' object cannot be cast as '{}'".
void raise_cast_error(PyObject* value, const char* name, const char* expected);
// Rewrites a pending TypeError as "argument '{}': {}"; other errors stay.
void name_type_error(const char* name);

}  // namespace kavrel::python
