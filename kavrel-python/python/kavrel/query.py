"""Query expressions over semantic documents.

A query is built from `ops()` or `input()` by chaining methods; predicates
from `op`, `dialect`, `has_attr`, `result_type`, `string_attr_eq` and
`always`, combined with `&`, `|` and `~`. Building reads no document: hand
the finished expression to `Document.query`.
"""

from kavrel._kavrel import (
    AttributeQuery,
    CountQuery,
    MapQuery,
    OpQuery,
    Predicate,
    ScalarStringQuery,
    StringQuery,
    TypeQuery,
    always,
    dialect,
    has_attr,
    input,
    op,
    ops,
    result_type,
    string_attr_eq,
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
