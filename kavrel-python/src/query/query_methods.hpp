#pragma once
// The method bodies the query classes share: each parses its arguments,
// converts them, calls one builder operation on the receiver's query and
// wraps the result in a new object of the class of its output kind.

#include <Python.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/errors.hpp"
#include "binding/native_type.hpp"
#include "binding/py_ref.hpp"
#include "query/query_objects.hpp"

namespace kavrel::python {

namespace out = qb::output;

template <typename Tag>
const qb::QueryExpr<Tag>& held_query(PyObject* self) {
  return native<qb::QueryExpr<Tag>>(self);
}

// A new object of `Tag`'s class holding `query`; nullptr with an exception set.
template <typename Tag>
PyObject* make_query(qb::QueryExpr<Tag> query) {
  return make_native<qb::QueryExpr<Tag>>(query_type(Tag{}), std::move(query));
}

// The query of `value` when it is an object of `Tag`'s class; else a
// TypeError naming the argument and the class. The classes cannot be
// subclassed, so the exact type is the test.
template <typename Tag>
const qb::QueryExpr<Tag>* query_argument(PyObject* value, const char* name) {
  PyTypeObject* type = query_type(Tag{});
  if (type == nullptr) {
    return nullptr;
  }
  if (!Py_IS_TYPE(value, type)) {
    raise_cast_error(value, name, QUERY_CLASS_NAME<Tag>);
    return nullptr;
  }
  return &held_query<Tag>(value);
}

const qb::Predicate* predicate_argument(PyObject* value, const char* name);

// A count or index: any object with __index__, in [0, 2^64). Other types
// fail with the interpreter's own reason behind the argument's name.
std::optional<std::uint64_t> index_argument(PyObject* value, const char* name);

// Adds the eight query functions to the module.
bool register_query_functions(Registrar& registrar);

// The truth slot of every query class.
int query_truth(PyObject* self);

// A method without arguments: `Build(receiver)`.
template <typename Tag, auto Build>
PyObject* plain_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* { return make_query(Build(held_query<Tag>(self))); });
}

// A method of one argument: parsed against `signature`, converted by
// `Convert(value, name)` (a pointer or optional, empty with an exception
// set), then `Build(receiver, converted)`.
template <typename Tag, const Signature& Sig, auto Convert, auto Build>
PyObject* one_argument_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(Sig, args, nargs, kwnames)) {
      return nullptr;
    }
    auto converted = Convert(parsed[0], Sig.name(0));
    if (!converted) {
      return nullptr;
    }
    return make_query(Build(held_query<Tag>(self), *converted));
  });
}

// The signatures of the methods that several classes share.
inline const Signature HEAD_SIGNATURE{"head", {"count"}, 1, 1};
inline const Signature TAIL_SIGNATURE{"tail", {"count"}, 1, 1};
inline const Signature UNION_SIGNATURE{"union", {"other"}, 1, 1};
inline const Signature INTERSECT_SIGNATURE{"intersect", {"other"}, 1, 1};
inline const Signature DIFFERENCE_SIGNATURE{"difference", {"other"}, 1, 1};

inline constexpr auto INDEX_ARGUMENT = [](PyObject* value, const char* name) {
  return index_argument(value, name);
};

template <typename Tag>
inline constexpr auto SAME_CLASS_ARGUMENT = [](PyObject* value, const char* name) {
  return query_argument<Tag>(value, name);
};

// The methods every stream class has, as method-table entries.
template <typename Tag>
PyObject* head_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return one_argument_method<Tag, HEAD_SIGNATURE, INDEX_ARGUMENT,
                             [](const qb::QueryExpr<Tag>& q, std::uint64_t count) {
                               return q.head(count);
                             }>(self, args, nargs, kwnames);
}

template <typename Tag>
PyObject* tail_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return one_argument_method<Tag, TAIL_SIGNATURE, INDEX_ARGUMENT,
                             [](const qb::QueryExpr<Tag>& q, std::uint64_t count) {
                               return q.tail(count);
                             }>(self, args, nargs, kwnames);
}

template <typename Tag, const Signature& Sig, qm::SetOperator Op>
PyObject* set_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return one_argument_method<Tag, Sig, SAME_CLASS_ARGUMENT<Tag>,
                             [](const qb::QueryExpr<Tag>& q, const qb::QueryExpr<Tag>& other) {
                               return q.set(Op, other);
                             }>(self, args, nargs, kwnames);
}

// The slots of a query class: its methods, the refused truth value and the
// destructor of the held query.
template <typename Tag, PyMethodDef* Methods>
inline PyType_Slot QUERY_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<qb::QueryExpr<Tag>>)},
    {Py_nb_bool, reinterpret_cast<void*>(query_truth)},
    {Py_tp_methods, Methods},
    {0, nullptr},
};

// The class of `Tag`, made from its spec on first use.
template <typename Tag, PyMethodDef* Methods>
PyTypeObject* query_class(const char* qualified_name) {
  static PyType_Spec spec{qualified_name, sizeof(NativeObject<qb::QueryExpr<Tag>>), 0,
                          class_flags(), QUERY_SLOTS<Tag, Methods>};
  static TypeCell cell;
  return cell.get([] { return PyType_FromSpec(&spec); });
}

}  // namespace kavrel::python
