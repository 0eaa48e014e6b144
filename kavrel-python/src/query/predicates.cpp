// kavrel.query.Predicate and the functions that start queries and
// predicates: ops, input, op, dialect, has_attr, result_type,
// string_attr_eq and always.

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

#include "binding/args.hpp"
#include "binding/errors.hpp"
#include "binding/native_type.hpp"
#include "binding/py_ref.hpp"
#include "lib.hpp"
#include "query/query_methods.hpp"
#include "query/query_objects.hpp"

namespace kavrel::python {
namespace {

using qb::Predicate;

// Predicate

int predicate_truth(PyObject*) {
  // Python's "and" and "or" call this slot on the left operand and then yield one of the two
  // operands, so a truth value here would let "p and q" quietly drop a predicate. The -1 tells the
  // interpreter that an exception is set.
  PyErr_SetString(PyExc_TypeError,
                  "query predicates have no truth value; use &, |, and ~ instead of and, or, "
                  "and not");
  return -1;
}

// p & q and p | q: both operands must be predicates, else the interpreter
// tries the other operand and ends with its own TypeError.
template <qb::Connective Connective>
PyObject* predicate_combine(PyObject* left, PyObject* right) {
  return guarded([&]() -> PyObject* {
    // The class can be created by this very call, so a null type means that creation failed, and
    // its exception is passed on.
    PyTypeObject* type = predicate_type();
    if (type == nullptr) {
      return nullptr;
    }
    // The interpreter calls a binary slot with the operands in source order, so for "3 & p" the
    // predicate is on the right and the left must be tested too before native reads it.
    if (!Py_IS_TYPE(left, type) || !Py_IS_TYPE(right, type)) {
      Py_RETURN_NOTIMPLEMENTED;
    }
    return make_predicate(qb::combine(native<Predicate>(left), native<Predicate>(right), Connective));
  });
}

// A unary slot is only called with an object of its own class, so self needs no type test.
PyObject* predicate_invert(PyObject* self) {
  return guarded([&]() -> PyObject* { return make_predicate(qb::negate(native<Predicate>(self))); });
}

PyType_Slot PREDICATE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<Predicate>)},
    {Py_nb_bool, reinterpret_cast<void*>(predicate_truth)},
    {Py_nb_and, reinterpret_cast<void*>(predicate_combine<qb::Connective::All>)},
    {Py_nb_or, reinterpret_cast<void*>(predicate_combine<qb::Connective::Any>)},
    {Py_nb_invert, reinterpret_cast<void*>(predicate_invert)},
    {0, nullptr},
};

PyType_Spec PREDICATE_SPEC = {"kavrel.query.Predicate", sizeof(NativeObject<Predicate>), 0,
                              class_flags(), PREDICATE_SLOTS};

TypeCell PREDICATE_TYPE;

// The functions

PyObject* ops(PyObject*, PyObject*) {
  return guarded([] { return make_query(qb::ops()); });
}

PyObject* input(PyObject*, PyObject*) {
  return guarded([] { return make_query(qb::input()); });
}

// These are named objects with static storage because text_leaf takes its signature as a reference
// template argument, which cannot bind to a temporary.
const Signature OP{"op", {"name"}, 1, 1};
const Signature DIALECT{"dialect", {"name"}, 1, 1};
const Signature HAS_ATTR{"has_attr", {"name"}, 1, 1};
const Signature RESULT_TYPE{"result_type", {"spelling"}, 1, 1};
const Signature STRING_ATTR_EQ{"string_attr_eq", {"name", "value"}, 2, 2};
const Signature ALWAYS{"always", {"value"}, 1, 1};

// A leaf predicate of one text argument.
template <const Signature& Sig, Predicate (*Leaf)(std::string)>
PyObject* text_leaf(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(Sig, args, nargs, kwnames)) {
      return nullptr;
    }
    // The name passed along comes from the signature, so a bad argument to result_type is reported
    // as "spelling" and one to op as "name".
    std::optional<std::string> text = to_utf8(parsed[0], Sig.name(0));
    if (!text) {
      return nullptr;
    }
    return make_predicate(Leaf(std::move(*text)));
  });
}

PyObject* string_attr_eq(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(STRING_ATTR_EQ, args, nargs, kwnames)) {
      return nullptr;
    }
    // The name is converted before the value, so when both are bad the error concerns the name.
    std::optional<std::string> name = to_utf8(parsed[0], "name");
    if (!name) {
      return nullptr;
    }
    std::optional<std::string> value = to_utf8(parsed[1], "value");
    if (!value) {
      return nullptr;
    }
    return make_predicate(qb::string_attr_eq(std::move(*name), std::move(*value)));
  });
}

// NumPy's booleans are not `bool` but stand for one, so they are read
// through their truth slot.
bool is_numpy_bool(PyObject* value) {
  // The type is recognised by its module and name, which needs no import of NumPy. Its boolean
  // scalar is called "bool_" in some NumPy releases and "bool" in others, so both are accepted.
  PyTypeObject* type = Py_TYPE(value);
  PyRef module = PyRef::steal(PyType_GetModuleName(type));
  PyRef name = PyRef::steal(PyType_GetName(type));
  if (!module || !name) {
    // A failed lookup counts as "not a NumPy boolean". The pending exception is dropped because
    // the caller goes on to raise its own error.
    PyErr_Clear();
    return false;
  }
  return PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
         (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
          PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
}

PyObject* always(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(ALWAYS, args, nargs, kwnames)) {
      return nullptr;
    }
    PyObject* value = parsed[0];
    // True and False are the only instances of bool, so comparing the pointer with Py_True gives
    // the value.
    if (PyBool_Check(value)) {
      return make_predicate(qb::always(value == Py_True));
    }
    // Ordinary truthiness is not enough: always(1) and always(None) are refused here.
    if (!is_numpy_bool(value)) {
      raise_cast_error(value, "value", "bool");
      return nullptr;
    }
    // The slot is read directly because PyObject_IsTrue would fall back to the length, or to true,
    // for a type without one. The number table itself may be null.
    inquiry truth = Py_TYPE(value)->tp_as_number != nullptr ? Py_TYPE(value)->tp_as_number->nb_bool
                                                            : nullptr;
    if (truth == nullptr) {
      PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(value)));
      if (!name) {
        return nullptr;
      }
      PyErr_Format(PyExc_TypeError, "object of type '%U' does not define a '__bool__' conversion",
                   name.get());
      return nullptr;
    }
    // The slot gives -1 with an exception set on failure, otherwise 0 or 1.
    int result = truth(value);
    if (result < 0) {
      return nullptr;
    }
    return make_predicate(qb::always(result != 0));
  });
}

// Function objects keep pointers to these entries, so the table must outlive them. The text up to
// the "--" line is the form CPython reads as a signature, and the null name ends the table.
PyMethodDef QUERY_FUNCTIONS[] = {
    {"ops", as_method(ops), METH_NOARGS, "ops()\n--\n\n"},
    {"input", as_method(input), METH_NOARGS, "input()\n--\n\n"},
    {"op", as_method(text_leaf<OP, qb::op>), FASTCALL, "op(name)\n--\n\n"},
    {"dialect", as_method(text_leaf<DIALECT, qb::dialect>), FASTCALL, "dialect(name)\n--\n\n"},
    {"has_attr", as_method(text_leaf<HAS_ATTR, qb::has_attr>), FASTCALL, "has_attr(name)\n--\n\n"},
    {"result_type", as_method(text_leaf<RESULT_TYPE, qb::result_type>), FASTCALL,
     "result_type(spelling)\n--\n\n"},
    {"string_attr_eq", as_method(string_attr_eq), FASTCALL, "string_attr_eq(name, value)\n--\n\n"},
    {"always", as_method(always), FASTCALL, "always(value)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject* predicate_type() {
  // Type tests compare pointers, so every caller must get the one type object that the cell holds.
  return PREDICATE_TYPE.get([] { return PyType_FromSpec(&PREDICATE_SPEC); });
}

PyObject* make_predicate(Predicate predicate) {
  return make_native<Predicate>(predicate_type(), std::move(predicate));
}

const Predicate* predicate_argument(PyObject* value, const char* name) {
  PyTypeObject* type = predicate_type();
  if (type == nullptr) {
    return nullptr;
  }
  if (!Py_IS_TYPE(value, type)) {
    raise_cast_error(value, name, "Predicate");
    return nullptr;
  }
  // The pointer leads into the Python object itself, so it is valid only while the caller keeps
  // value alive.
  return &native<Predicate>(value);
}

bool register_query_functions(Registrar& registrar) {
  for (PyMethodDef* def = QUERY_FUNCTIONS; def->ml_name != nullptr; ++def) {
    if (!registrar.add_function(def)) {
      return false;
    }
  }
  return true;
}

}  // namespace kavrel::python
