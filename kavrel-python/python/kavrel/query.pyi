"""Type stubs of kavrel.query: the query classes and functions of
kavrel._kavrel, where they are described."""

from kavrel._kavrel import (
    OpQuery as OpQuery,
    StringQuery as StringQuery,
    CountQuery as CountQuery,
    ScalarStringQuery as ScalarStringQuery,
    TypeQuery as TypeQuery,
    AttributeQuery as AttributeQuery,
    MapQuery as MapQuery,
    Predicate as Predicate,
    ops as ops,
    input as input,
    op as op,
    dialect as dialect,
    has_attr as has_attr,
    result_type as result_type,
    string_attr_eq as string_attr_eq,
    always as always,
)

__all__ = [
    "OpQuery",
    "StringQuery",
    "CountQuery",
    "ScalarStringQuery",
    "TypeQuery",
    "AttributeQuery",
    "MapQuery",
    "Predicate",
    "ops",
    "input",
    "op",
    "dialect",
    "has_attr",
    "result_type",
    "string_attr_eq",
    "always",
]
