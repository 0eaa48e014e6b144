// Registration of the query classes and functions, and the conversions the
// query classes share.

#include <Python.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "binding/args.hpp"
#include "binding/py_ref.hpp"
#include "lib.hpp"
#include "query/query_methods.hpp"
#include "query/query_objects.hpp"

namespace kavrel::python {
namespace {

// The query held by `object` when it is of `Tag`'s class.
template <typename Tag>
std::optional<qb::QueryExpr<out::Any>> held_as_any(PyObject* object, bool& failed) {
  PyTypeObject* type = query_type(Tag{});
  if (type == nullptr) {
    failed = true;
    return std::nullopt;
  }
  if (!Py_IS_TYPE(object, type)) {
    return std::nullopt;
  }
  return qb::QueryExpr<out::Any>(held_query<Tag>(object));
}

template <typename... Tags>
std::optional<qb::QueryExpr<out::Any>> first_held(PyObject* object) {
  bool failed = false;
  std::optional<qb::QueryExpr<out::Any>> found;
  // Tested in the order given; the first class that matches wins.
  auto attempt = [&]<typename Tag>() {
    if (!found && !failed) {
      found = held_as_any<Tag>(object, failed);
    }
  };
  (attempt.template operator()<Tags>(), ...);
  if (!found && !failed) {
    PyErr_SetString(PyExc_TypeError, "expected a kavrel.query expression");
  }
  return found;
}

}  // namespace

std::optional<qb::QueryExpr<out::Any>> extract_query(PyObject* object) {
  return first_held<out::Operations, out::Strings, out::Count, out::ScalarString, out::Types,
                    out::Attributes, out::Map>(object);
}

std::optional<std::uint64_t> index_argument(PyObject* value, const char* name) {
  if (!PyIndex_Check(value)) {
    // The interpreter's own reason ("... cannot be interpreted as an
    // integer"), behind the argument's name.
    PyRef refused = PyRef::steal(PyNumber_Index(value));
    name_type_error(name);
    return std::nullopt;
  }
  return to_u64(value, name);
}

int query_truth(PyObject*) {
  PyErr_SetString(PyExc_TypeError,
                  "query expressions have no truth value; evaluate with "
                  "document.query(expression)");
  return -1;
}

bool register_query_classes(Registrar& registrar) {
  return registrar.add_type(query_type(out::Operations{})) &&
         registrar.add_type(query_type(out::Strings{})) &&
         registrar.add_type(query_type(out::Count{})) &&
         registrar.add_type(query_type(out::ScalarString{})) &&
         registrar.add_type(query_type(out::Types{})) &&
         registrar.add_type(query_type(out::Attributes{})) &&
         registrar.add_type(query_type(out::Map{})) && registrar.add_type(predicate_type()) &&
         register_query_functions(registrar);
}

}  // namespace kavrel::python
