// OpQuery: a query that yields a stream of operations, the class most
// queries start and end as.

#include <Python.h>

#include <cstdint>
#include <string>

#include "binding/args.hpp"
#include "binding/errors.hpp"
#include "binding/native_type.hpp"
#include "query/query_methods.hpp"
#include "query/query_objects.hpp"

namespace kavrel::python {
namespace {

using Ops = out::Operations;
using OpQuery = qb::OpQuery;

// Signatures are named constants because the method templates below take them by reference as
// template arguments, which requires objects with static storage.
const Signature FILTER{"filter", {"predicate"}, 1, 1};
const Signature ROOT{"root", {"predicate"}, 1, 1};
// The final 0 makes the index optional, in line with the default of None in the method's text
// signature. After parsing, the argument slot may therefore be null, and optional_index tests for
// that.
const Signature DEFS{"defs", {"index"}, 1, 0};
const Signature USERS{"users", {"index"}, 1, 0};
const Signature WHERE_EXISTS{"where_exists", {"query"}, 1, 1};
const Signature FIXPOINT{"fixpoint", {"query"}, 1, 1};
const Signature STRING_ATTR{"string_attr", {"name"}, 1, 1};
const Signature ATTRIBUTES{"attributes", {"name"}, 1, 1};
// Both arguments are required, and map_by converts them under different rules: the key must be one
// particular query class, the value may be any query.
const Signature MAP_BY{"map_by", {"key", "value"}, 2, 2};
const Signature SORT_BY{"sort_by", {"key"}, 1, 1};
const Signature MIN_BY{"min_by", {"key"}, 1, 1};
const Signature MAX_BY{"max_by", {"key"}, 1, 1};
const Signature MIN_ALL_BY{"min_all_by", {"key"}, 1, 1};
const Signature MAX_ALL_BY{"max_all_by", {"key"}, 1, 1};

// The converter is a captureless constexpr lambda so that it can be passed as a template argument;
// one_argument_method receives it at compile time along with the signature and the builder.
constexpr auto PREDICATE_ARGUMENT = [](PyObject* value, const char* name) {
  return predicate_argument(value, name);
};
constexpr auto NAME_ARGUMENT = [](PyObject* value, const char* name) {
  return to_utf8(value, name);
};

// Build is a template argument and not a runtime parameter because a method table entry is a plain
// C function pointer with no room for extra data. Each combination of Sig and Build yields its own
// function.
template <const Signature& Sig, auto Build>
PyObject* with_predicate(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return one_argument_method<Ops, Sig, PREDICATE_ARGUMENT, Build>(self, args, nargs, kwnames);
}

template <const Signature& Sig, auto Build>
PyObject* with_query(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The argument converter is the one for the receiver's own class, so where_exists and fixpoint
  // take another operation query and not, for example, a count query.
  return one_argument_method<Ops, Sig, SAME_CLASS_ARGUMENT<Ops>, Build>(self, args, nargs,
                                                                        kwnames);
}

template <const Signature& Sig, auto Build>
PyObject* with_name(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The name is converted to UTF-8 text before Build sees it, which is why the builders in the
  // table take a std::string.
  return one_argument_method<Ops, Sig, NAME_ARGUMENT, Build>(self, args, nargs, kwnames);
}

// defs and users: the indexed form when an index other than None is given.
template <const Signature& Sig, auto Unindexed, auto Indexed>
PyObject* optional_index(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(Sig, args, nargs, kwnames)) {
      return nullptr;
    }
    // This is a reference into self, not a copy. The builders take it as const and return a new
    // query, so the receiver is left unchanged and can be reused in other expressions.
    const OpQuery& query = held_query<Ops>(self);
    // A missing argument and an explicit None are treated alike, so defs() and defs(None) build
    // the same query. An index of 0 is a real index: defs(0) goes on to defs_at(0).
    if (parsed[0] == nullptr || parsed[0] == Py_None) {
      return make_query(Unindexed(query));
    }
    // The parameter name comes from the signature, so one template can serve both methods.
    std::optional<std::uint64_t> index = index_argument(parsed[0], Sig.name(0));
    if (!index) {
      return nullptr;
    }
    return make_query(Indexed(query, *index));
  });
}

// An ordering key is a scalar string query or a count query; both reach the
// same builder operation.
template <const Signature& Sig, auto Build>
PyObject* ordered_by(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(Sig, args, nargs, kwnames)) {
      return nullptr;
    }
    const OpQuery& query = held_query<Ops>(self);
    PyObject* key = parsed[0];
    // The empty tag object only selects the overload of query_type that returns the class for that
    // kind of output.
    PyTypeObject* scalar = query_type(out::ScalarString{});
    PyTypeObject* count = query_type(out::Count{});
    // Either class lookup can yield null, so both are checked before the comparison. Otherwise a
    // failed lookup would end in the misleading type error below.
    if (scalar == nullptr || count == nullptr) {
      return nullptr;
    }
    // The class test has to come before held_query, whose output type is named by the caller and
    // not derived from the object. The comparison is exact, so subclasses are not accepted.
    if (Py_IS_TYPE(key, scalar)) {
      return make_query(Build(query, held_query<out::ScalarString>(key)));
    }
    if (Py_IS_TYPE(key, count)) {
      // Build is a generic lambda whose key parameter is declared auto, so the same table entry is
      // instantiated once for string keys and once for count keys.
      return make_query(Build(query, held_query<out::Count>(key)));
    }
    // A stream of strings is rejected here because it may hold several values for one operation,
    // whereas ordering needs a single key; the message points to .one() as the way to get one.
    PyErr_SetString(PyExc_TypeError,
                    "ordering key must be a scalar string query (.one()) or a count query");
    return nullptr;
  });
}

PyObject* map_by(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(MAP_BY, args, nargs, kwnames)) {
      return nullptr;
    }
    // Unlike ordered_by, this accepts only a scalar string query as the key, so a count query that
    // works for sort_by is refused. The key is checked before the value, so its error is the one
    // reported when both are wrong.
    const auto* key = query_argument<out::ScalarString>(parsed[0], "key");
    if (key == nullptr) {
      return nullptr;
    }
    // The value may be a query of any output kind, so it is extracted into the general expression
    // type and not tested against one class.
    auto value = extract_query(parsed[1]);
    if (!value) {
      return nullptr;
    }
    // Both parts go into one new query expression. Nothing is evaluated here, as no document is
    // involved until Document.query runs.
    return make_query(held_query<Ops>(self).map_by(*key, *value));
  });
}

// The flag in each row must match the wrapper: templates that parse arguments use FASTCALL, and
// those built by plain_method use METH_NOARGS. The row of nulls ends the table, so new methods go
// above it.
PyMethodDef OP_QUERY_METHODS[] = {
    {"head", as_method(head_method<Ops>), FASTCALL, "head($self, count)\n--\n\n"},
    {"tail", as_method(tail_method<Ops>), FASTCALL, "tail($self, count)\n--\n\n"},
    {"filter",
     as_method(with_predicate<FILTER, [](const OpQuery& q, const qb::Predicate& p) {
       return q.filter(p);
     }>),
     FASTCALL, "filter($self, predicate)\n--\n\n"},
    {"root",
     as_method(with_predicate<ROOT, [](const OpQuery& q, const qb::Predicate& p) {
       return q.root(p);
     }>),
     FASTCALL, "root($self, predicate)\n--\n\n"},
    {"defs",
     as_method(optional_index<DEFS, [](const OpQuery& q) { return q.defs(); },
                              [](const OpQuery& q, std::uint64_t i) { return q.defs_at(i); }>),
     FASTCALL, "defs($self, index=None)\n--\n\n"},
    {"users",
     as_method(optional_index<USERS, [](const OpQuery& q) { return q.users(); },
                              [](const OpQuery& q, std::uint64_t i) { return q.users_at(i); }>),
     FASTCALL, "users($self, index=None)\n--\n\n"},
    {"where_exists",
     as_method(with_query<WHERE_EXISTS, [](const OpQuery& q, const OpQuery& a) {
       // Here q is the query the method was called on and a is its argument. The two have the same
       // type, so swapping them would compile and silently build a different query.
       return q.where_exists(a);
     }>),
     FASTCALL, "where_exists($self, query)\n--\n\n"},
    {"fixpoint",
     as_method(with_query<FIXPOINT, [](const OpQuery& q, const OpQuery& a) {
       return q.fixpoint(a);
     }>),
     FASTCALL, "fixpoint($self, query)\n--\n\n"},
    {"string_attr",
     as_method(with_name<STRING_ATTR, [](const OpQuery& q, const std::string& name) {
       return q.string_attr(name);
     }>),
     FASTCALL, "string_attr($self, name)\n--\n\n"},
    {"attributes",
     as_method(with_name<ATTRIBUTES, [](const OpQuery& q, const std::string& name) {
       return q.attributes(name);
     }>),
     FASTCALL, "attributes($self, name)\n--\n\n"},
    {"map_by", as_method(map_by), FASTCALL, "map_by($self, key, value)\n--\n\n"},
    {"sort_by",
     as_method(ordered_by<SORT_BY, [](const OpQuery& q, const auto& k) { return q.sort_by(k); }>),
     FASTCALL, "sort_by($self, key)\n--\n\n"},
    {"min_by",
     as_method(ordered_by<MIN_BY, [](const OpQuery& q, const auto& k) { return q.min_by(k); }>),
     FASTCALL, "min_by($self, key)\n--\n\n"},
    {"max_by",
     as_method(ordered_by<MAX_BY, [](const OpQuery& q, const auto& k) { return q.max_by(k); }>),
     FASTCALL, "max_by($self, key)\n--\n\n"},
    {"min_all_by",
     as_method(
         ordered_by<MIN_ALL_BY, [](const OpQuery& q, const auto& k) { return q.min_all_by(k); }>),
     FASTCALL, "min_all_by($self, key)\n--\n\n"},
    {"max_all_by",
     as_method(
         ordered_by<MAX_ALL_BY, [](const OpQuery& q, const auto& k) { return q.max_all_by(k); }>),
     FASTCALL, "max_all_by($self, key)\n--\n\n"},
    {"union", as_method(set_method<Ops, UNION_SIGNATURE, qm::SetOperator::Union>), FASTCALL,
     "union($self, other)\n--\n\n"},
    {"intersect",
     as_method(set_method<Ops, INTERSECT_SIGNATURE, qm::SetOperator::Intersect>), FASTCALL,
     "intersect($self, other)\n--\n\n"},
    {"difference",
     as_method(set_method<Ops, DIFFERENCE_SIGNATURE, qm::SetOperator::Difference>),
     FASTCALL, "difference($self, other)\n--\n\n"},
    {"unique", as_method(plain_method<Ops, [](const OpQuery& q) { return q.unique(); }>), METH_NOARGS,
     "unique($self)\n--\n\n"},
    {"reverse", as_method(plain_method<Ops, [](const OpQuery& q) { return q.reverse(); }>), METH_NOARGS,
     "reverse($self)\n--\n\n"},
    {"count", as_method(plain_method<Ops, [](const OpQuery& q) { return q.count(); }>), METH_NOARGS,
     "count($self)\n--\n\n"},
    {"parent", as_method(plain_method<Ops, [](const OpQuery& q) { return q.parent(); }>), METH_NOARGS,
     "parent($self)\n--\n\n"},
    {"children", as_method(plain_method<Ops, [](const OpQuery& q) { return q.children(); }>), METH_NOARGS,
     "children($self)\n--\n\n"},
    {"subtree", as_method(plain_method<Ops, [](const OpQuery& q) { return q.subtree(); }>), METH_NOARGS,
     "subtree($self)\n--\n\n"},
    {"closure", as_method(plain_method<Ops, [](const OpQuery& q) { return q.closure(); }>), METH_NOARGS,
     "closure($self)\n--\n\n"},
    {"slice", as_method(plain_method<Ops, [](const OpQuery& q) { return q.slice(); }>), METH_NOARGS,
     "slice($self)\n--\n\n"
     "Follow transitive SSA definitions from the current selection.\n"
     "\n"
     "This only builds an immutable expression; work happens in\n"
     "`Document.query()`. Cycles terminate and the evaluation budget applies.\n"
     "Use `reachable()` when control-flow reachability is also wanted."},
    {"reachable", as_method(plain_method<Ops, [](const OpQuery& q) { return q.reachable(); }>), METH_NOARGS,
     "reachable($self)\n--\n\n"},
    {"names", as_method(plain_method<Ops, [](const OpQuery& q) { return q.names(); }>), METH_NOARGS,
     "names($self)\n--\n\n"},
    {"result_types", as_method(plain_method<Ops, [](const OpQuery& q) { return q.result_types(); }>), METH_NOARGS,
     "result_types($self)\n--\n\n"},
    {"operand_types", as_method(plain_method<Ops, [](const OpQuery& q) { return q.operand_types(); }>), METH_NOARGS,
     "operand_types($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The unnamed parameter is a tag that only picks this overload; it is how code such as ordered_by
// asks for a class by output kind.
PyTypeObject* query_type(out::Operations) {
  // The method table is passed as a template argument, which ties it to this class at compile time
  // and requires static storage for it.
  return query_class<Ops, OP_QUERY_METHODS>("kavrel.query.OpQuery");
}

}  // namespace kavrel::python
