#pragma once
// The Python query classes: seven classes that each hold one typed query
// (the output kind is the class), and `Predicate`, which holds a predicate.
// Objects are immutable; every method copies its receiver into a new object.

#include <Python.h>

#include <optional>

#include "query/builder/query_expr.hpp"

namespace kavrel::python {

class Registrar;

namespace qb = kavrel::query::builder;
namespace qm = kavrel::query::model;

// The class of a query of each output kind (Any excepted); created once per
// process. nullptr with an exception set when the interpreter refused to
// make it.
PyTypeObject* query_type(qb::output::Operations);
PyTypeObject* query_type(qb::output::Strings);
PyTypeObject* query_type(qb::output::Types);
PyTypeObject* query_type(qb::output::Attributes);
PyTypeObject* query_type(qb::output::Count);
PyTypeObject* query_type(qb::output::ScalarString);
PyTypeObject* query_type(qb::output::Map);

// The name of each class, as type-check messages spell it.
template <typename Tag>
inline constexpr const char* QUERY_CLASS_NAME = nullptr;
template <>
inline constexpr const char* QUERY_CLASS_NAME<qb::output::Operations> = "OpQuery";
template <>
inline constexpr const char* QUERY_CLASS_NAME<qb::output::Strings> = "StringQuery";
template <>
inline constexpr const char* QUERY_CLASS_NAME<qb::output::Types> = "TypeQuery";
template <>
inline constexpr const char* QUERY_CLASS_NAME<qb::output::Attributes> = "AttributeQuery";
template <>
inline constexpr const char* QUERY_CLASS_NAME<qb::output::Count> = "CountQuery";
template <>
inline constexpr const char* QUERY_CLASS_NAME<qb::output::ScalarString> = "ScalarStringQuery";
template <>
inline constexpr const char* QUERY_CLASS_NAME<qb::output::Map> = "MapQuery";

PyTypeObject* predicate_type();
PyObject* make_predicate(qb::Predicate predicate);

// A copy of the query held by an object of any of the seven classes, its
// output kind forgotten; TypeError "expected a kavrel.query expression" for
// anything else, predicates included.
std::optional<qb::QueryExpr<qb::output::Any>> extract_query(PyObject* object);

// Adds the eight classes, then the eight query functions, to the module.
bool register_query_classes(Registrar& registrar);

}  // namespace kavrel::python
