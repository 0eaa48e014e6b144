// The query classes of the other output kinds: streams of strings, types
// and attributes, one count, one string, and maps.

#include <Python.h>

#include "binding/args.hpp"
#include "binding/errors.hpp"
#include "binding/native_type.hpp"
#include "binding/py_ref.hpp"
#include "query/query_methods.hpp"
#include "query/query_objects.hpp"

namespace kavrel::python {
namespace {

using qm::SetOperator;

// Gives Python one query class for each output tag handled here, by pairing a static method table
// with `query_class`. A row for a method without arguments comes from `plain_entry`, which takes
// the lambda that builds the next query as a template argument, so every row has its own C
// function and needs no state at run time. Rows with arguments use the shared head, tail and set
// templates instead. The `query_type` overloads at the end select class and table by the type of
// the tag alone. The tables are template arguments too, so they must keep static storage.
template <typename Tag, auto Build>
PyMethodDef plain_entry(const char* name, const char* doc) {
  return {name, as_method(plain_method<Tag, Build>), METH_NOARGS, doc};
}

// StringQuery

using Strings = out::Strings;
using StringQuery = qb::StringQuery;

// The flag of a row must fit its C function: head, tail and the set operations receive an argument
// array, while the `plain_entry` rows are METH_NOARGS. The text up to the "--" line in each doc
// string is the form from which CPython derives `__text_signature__`. The row of nulls ends the
// table, so new rows go above it.
PyMethodDef STRING_QUERY_METHODS[] = {
    {"head", as_method(head_method<Strings>), FASTCALL, "head($self, count)\n--\n\n"},
    {"tail", as_method(tail_method<Strings>), FASTCALL, "tail($self, count)\n--\n\n"},
    {"union", as_method(set_method<Strings, UNION_SIGNATURE, SetOperator::Union>), FASTCALL,
     "union($self, other)\n--\n\n"},
    {"intersect", as_method(set_method<Strings, INTERSECT_SIGNATURE, SetOperator::Intersect>),
     FASTCALL, "intersect($self, other)\n--\n\n"},
    {"difference", as_method(set_method<Strings, DIFFERENCE_SIGNATURE, SetOperator::Difference>),
     FASTCALL, "difference($self, other)\n--\n\n"},
    plain_entry<Strings, [](const StringQuery& q) { return q.tally(); }>("tally",
                                                                          "tally($self)\n--\n\n"),
    plain_entry<Strings, [](const StringQuery& q) { return q.unique(); }>("unique",
                                                                           "unique($self)\n--\n\n"),
    plain_entry<Strings, [](const StringQuery& q) { return q.reverse(); }>(
        "reverse", "reverse($self)\n--\n\n"),
    plain_entry<Strings, [](const StringQuery& q) { return q.count(); }>("count",
                                                                          "count($self)\n--\n\n"),
    plain_entry<Strings, [](const StringQuery& q) { return q.sort(); }>("sort",
                                                                         "sort($self)\n--\n\n"),
    plain_entry<Strings, [](const StringQuery& q) { return q.min(); }>("min", "min($self)\n--\n\n"),
    plain_entry<Strings, [](const StringQuery& q) { return q.max(); }>("max", "max($self)\n--\n\n"),
    plain_entry<Strings, [](const StringQuery& q) { return q.min_all(); }>(
        "min_all", "min_all($self)\n--\n\n"),
    plain_entry<Strings, [](const StringQuery& q) { return q.max_all(); }>(
        "max_all", "max_all($self)\n--\n\n"),
    plain_entry<Strings, [](const StringQuery& q) { return q.one(); }>("one", "one($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

// TypeQuery and AttributeQuery: the same six methods.

template <typename Tag>
PyMethodDef SPELLED_QUERY_METHODS[] = {
    {"head", as_method(head_method<Tag>), FASTCALL, "head($self, count)\n--\n\n"},
    {"tail", as_method(tail_method<Tag>), FASTCALL, "tail($self, count)\n--\n\n"},
    plain_entry<Tag, [](const qb::QueryExpr<Tag>& q) { return q.unique(); }>(
        "unique", "unique($self)\n--\n\n"),
    plain_entry<Tag, [](const qb::QueryExpr<Tag>& q) { return q.reverse(); }>(
        "reverse", "reverse($self)\n--\n\n"),
    plain_entry<Tag, [](const qb::QueryExpr<Tag>& q) { return q.count(); }>(
        "count", "count($self)\n--\n\n"),
    plain_entry<Tag, [](const qb::QueryExpr<Tag>& q) { return q.spellings(); }>(
        "spellings", "spellings($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

// CountQuery and ScalarStringQuery have no methods.

PyMethodDef NO_METHODS[] = {
    {nullptr, nullptr, 0, nullptr},
};

// MapQuery

const Signature CLASS_GETITEM{"__class_getitem__", {"item"}, 1, 1};

// MapQuery[T] for annotations: a types.GenericAlias of the class.
PyObject* class_getitem(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  // The return type is spelled out because the body returns both `nullptr` and `PyObject*`, from
  // which a lambda cannot deduce one type.
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(CLASS_GETITEM, args, nargs, kwnames)) {
      return nullptr;
    }
    // Each reference is owned by a PyRef, so the early returns below release whatever was obtained
    // so far.
    PyRef types = PyRef::steal(PyImport_ImportModule("types"));
    if (!types) {
      return nullptr;
    }
    PyRef alias = PyRef::steal(PyObject_GetAttrString(types.get(), "GenericAlias"));
    if (!alias) {
      return nullptr;
    }
    // `cls` is the class itself, since the method is registered with METH_CLASS: `MapQuery[int]`
    // calls `types.GenericAlias(MapQuery, int)`. The last `nullptr` ends the argument list. The
    // new reference, or null on failure, goes straight to the caller.
    return PyObject_CallFunctionObjArgs(alias.get(), cls, parsed[0], nullptr);
  });
}

// METH_CLASS makes subscripting work on the class, without an instance; Python looks up
// `__class_getitem__` when a class is subscripted.
PyMethodDef MAP_QUERY_METHODS[] = {
    {"__class_getitem__", as_method(class_getitem), FASTCALL | METH_CLASS,
     "__class_getitem__($cls, item)\n--\n\n"},
    // The count of a map's entries: the same stage as the streams' count.
    plain_entry<out::Map, [](const qb::MapQuery& q) {
      // The stage is appended by hand, and the output tag is named because the result is no longer
      // a map query: Python receives a CountQuery.
      return q.append<out::Count>(qm::Stage::Count{}, 1, 1, std::nullopt);
    }>("count", "count($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The parameter has no name because only its type matters, to pick the overload.
PyTypeObject* query_type(out::Strings) {
  return query_class<Strings, STRING_QUERY_METHODS>("kavrel.query.StringQuery");
}

PyTypeObject* query_type(out::Types) {
  // Naming the tag instantiates a separate copy of the shared table, whose functions work on type
  // queries only; the attribute class below gets its own copy.
  return query_class<out::Types, SPELLED_QUERY_METHODS<out::Types>>("kavrel.query.TypeQuery");
}

PyTypeObject* query_type(out::Attributes) {
  return query_class<out::Attributes, SPELLED_QUERY_METHODS<out::Attributes>>(
      "kavrel.query.AttributeQuery");
}

PyTypeObject* query_type(out::Count) {
  // The table holds nothing but the end marker and is shared with ScalarStringQuery, so a row
  // added to it would show up on both classes, although its function could suit only one tag.
  return query_class<out::Count, NO_METHODS>("kavrel.query.CountQuery");
}

PyTypeObject* query_type(out::ScalarString) {
  return query_class<out::ScalarString, NO_METHODS>("kavrel.query.ScalarStringQuery");
}

PyTypeObject* query_type(out::Map) {
  // The only class here with a method that is called on the class and not on a query.
  return query_class<out::Map, MAP_QUERY_METHODS>("kavrel.query.MapQuery");
}

}  // namespace kavrel::python
