"""Building queries and predicates: classes, functions, argument conversion,
operators and the errors that building reports at once."""

import types

import pytest

import kavrel.query
import kavrel._kavrel as k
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

QUERY_CLASSES = [
    OpQuery,
    StringQuery,
    CountQuery,
    ScalarStringQuery,
    TypeQuery,
    AttributeQuery,
    MapQuery,
]
ALL_CLASSES = QUERY_CLASSES + [Predicate]
FUNCTION_SIGNATURES = {
    "ops": "()",
    "input": "()",
    "op": "(name)",
    "dialect": "(name)",
    "has_attr": "(name)",
    "result_type": "(spelling)",
    "string_attr_eq": "(name, value)",
    "always": "(value)",
}

NO_ARGUMENT = "($self)"
COUNT = "($self, count)"
OTHER = "($self, other)"
KEY = "($self, key)"
# TypeQuery and AttributeQuery have the same methods.
SPELLED_METHODS = {
    "head": COUNT,
    "tail": COUNT,
    "unique": NO_ARGUMENT,
    "reverse": NO_ARGUMENT,
    "count": NO_ARGUMENT,
    "spellings": NO_ARGUMENT,
}
METHOD_SIGNATURES = {
    OpQuery: {
        "head": COUNT,
        "tail": COUNT,
        "filter": "($self, predicate)",
        "root": "($self, predicate)",
        "defs": "($self, index=None)",
        "users": "($self, index=None)",
        "where_exists": "($self, query)",
        "fixpoint": "($self, query)",
        "string_attr": "($self, name)",
        "attributes": "($self, name)",
        "map_by": "($self, key, value)",
        "sort_by": KEY,
        "min_by": KEY,
        "max_by": KEY,
        "min_all_by": KEY,
        "max_all_by": KEY,
        "union": OTHER,
        "intersect": OTHER,
        "difference": OTHER,
        "unique": NO_ARGUMENT,
        "reverse": NO_ARGUMENT,
        "count": NO_ARGUMENT,
        "parent": NO_ARGUMENT,
        "children": NO_ARGUMENT,
        "subtree": NO_ARGUMENT,
        "closure": NO_ARGUMENT,
        "slice": NO_ARGUMENT,
        "reachable": NO_ARGUMENT,
        "names": NO_ARGUMENT,
        "result_types": NO_ARGUMENT,
        "operand_types": NO_ARGUMENT,
    },
    StringQuery: {
        "head": COUNT,
        "tail": COUNT,
        "union": OTHER,
        "intersect": OTHER,
        "difference": OTHER,
        "tally": NO_ARGUMENT,
        "unique": NO_ARGUMENT,
        "reverse": NO_ARGUMENT,
        "count": NO_ARGUMENT,
        "sort": NO_ARGUMENT,
        "min": NO_ARGUMENT,
        "max": NO_ARGUMENT,
        "min_all": NO_ARGUMENT,
        "max_all": NO_ARGUMENT,
        "one": NO_ARGUMENT,
    },
    TypeQuery: SPELLED_METHODS,
    AttributeQuery: SPELLED_METHODS,
    CountQuery: {},
    ScalarStringQuery: {},
    MapQuery: {"__class_getitem__": "($cls, item)", "count": NO_ARGUMENT},
}

SLICE_DOC = (
    "Follow transitive SSA definitions from the current selection.\n"
    "\n"
    "This only builds an immutable expression; work happens in\n"
    "`Document.query()`. Cycles terminate and the evaluation budget applies.\n"
    "Use `reachable()` when control-flow reachability is also wanted."
)

QUERY_TRUTH = "query expressions have no truth value; evaluate with document.query(expression)"
PREDICATE_TRUTH = (
    "query predicates have no truth value; use &, |, and ~ instead of and, or, and not"
)
ORDERING_KEY = "ordering key must be a scalar string query (.one()) or a count query"
NOT_A_QUERY = "expected a kavrel.query expression"


# Classes and functions


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=lambda c: c.__name__)
def test_class_properties(cls):
    assert cls.__module__ == "kavrel.query"
    assert cls.__qualname__ == cls.__name__
    assert getattr(k, cls.__name__) is cls
    assert getattr(kavrel.query, cls.__name__) is cls
    assert cls.__doc__ is None
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert "__dict__" not in dir(cls)
    assert cls.__weakrefoffset__ == 0


@pytest.mark.parametrize("name", list(FUNCTION_SIGNATURES))
def test_function_properties(name):
    function = getattr(k, name)
    assert function.__module__ == "kavrel._kavrel"
    assert function.__name__ == name
    assert function.__doc__ is None
    assert function.__text_signature__ == FUNCTION_SIGNATURES[name]
    assert getattr(kavrel.query, name) is function


def test_registration_order():
    names = [c.__name__ for c in ALL_CLASSES] + list(FUNCTION_SIGNATURES)
    start = k.__all__.index("OpQuery")
    assert k.__all__[start : start + len(names)] == names
    assert k.__all__.index("DialectRegistry") < start
    assert start + len(names) <= k.__all__.index("StaleHandleError")
    assert kavrel.query.__all__ == names


@pytest.mark.parametrize(
    ("cls", "name"),
    [(c, m) for c, methods in METHOD_SIGNATURES.items() for m in methods],
    ids=lambda v: getattr(v, "__name__", v),
)
def test_method_signature_and_docstring(cls, name):
    method = getattr(cls, name)
    assert method.__text_signature__ == METHOD_SIGNATURES[cls][name]
    if (cls, name) == (OpQuery, "slice"):
        assert method.__doc__ == SLICE_DOC
    else:
        assert method.__doc__ is None


@pytest.mark.parametrize("cls", QUERY_CLASSES, ids=lambda c: c.__name__)
def test_classes_have_exactly_their_methods(cls):
    public = {n for n in vars(cls) if not n.startswith("__") or n == "__class_getitem__"}
    assert public == set(METHOD_SIGNATURES[cls])


def test_method_order_is_registration_order():
    for cls, methods in METHOD_SIGNATURES.items():
        defined = [n for n in vars(cls) if n in methods]
        assert defined == list(methods), cls.__name__


# Which class each method returns

SAMPLE = {
    OpQuery: lambda: ops(),
    StringQuery: lambda: ops().names(),
    TypeQuery: lambda: ops().result_types(),
    AttributeQuery: lambda: ops().attributes("a"),
    CountQuery: lambda: ops().count(),
    ScalarStringQuery: lambda: ops().names().one(),
    MapQuery: lambda: ops().names().tally(),
}

RESULT_CLASSES = [
    (lambda: ops(), OpQuery),
    (lambda: input(), OpQuery),
    (lambda: ops().head(3), OpQuery),
    (lambda: ops().tail(count=3), OpQuery),
    (lambda: ops().filter(op("a")), OpQuery),
    (lambda: ops().root(predicate=op("a")), OpQuery),
    (lambda: ops().defs(), OpQuery),
    (lambda: ops().users(2), OpQuery),
    (lambda: ops().where_exists(input().children()), OpQuery),
    (lambda: ops().fixpoint(input().users()), OpQuery),
    (lambda: ops().string_attr("sym_name"), StringQuery),
    (lambda: ops().attributes(name="value"), AttributeQuery),
    (lambda: ops().map_by(input().names().one(), input().count()), MapQuery),
    (lambda: ops().sort_by(input().names().one()), OpQuery),
    (lambda: ops().min_by(input().children().count()), OpQuery),
    (lambda: ops().max_by(input().names().one()), OpQuery),
    (lambda: ops().min_all_by(input().names().one()), OpQuery),
    (lambda: ops().max_all_by(key=input().children().count()), OpQuery),
    (lambda: ops().union(ops()), OpQuery),
    (lambda: ops().intersect(other=input()), OpQuery),
    (lambda: ops().difference(ops()), OpQuery),
    (lambda: ops().unique(), OpQuery),
    (lambda: ops().reverse(), OpQuery),
    (lambda: ops().count(), CountQuery),
    (lambda: ops().parent(), OpQuery),
    (lambda: ops().children(), OpQuery),
    (lambda: ops().subtree(), OpQuery),
    (lambda: ops().closure(), OpQuery),
    (lambda: ops().slice(), OpQuery),
    (lambda: ops().reachable(), OpQuery),
    (lambda: ops().names(), StringQuery),
    (lambda: ops().result_types(), TypeQuery),
    (lambda: ops().operand_types(), TypeQuery),
    (lambda: ops().names().head(1), StringQuery),
    (lambda: ops().names().tail(1), StringQuery),
    (lambda: ops().names().union(ops().names()), StringQuery),
    (lambda: ops().names().intersect(ops().names()), StringQuery),
    (lambda: ops().names().difference(ops().names()), StringQuery),
    (lambda: ops().names().tally(), MapQuery),
    (lambda: ops().names().unique(), StringQuery),
    (lambda: ops().names().reverse(), StringQuery),
    (lambda: ops().names().count(), CountQuery),
    (lambda: ops().names().sort(), StringQuery),
    (lambda: ops().names().min(), StringQuery),
    (lambda: ops().names().max(), StringQuery),
    (lambda: ops().names().min_all(), StringQuery),
    (lambda: ops().names().max_all(), StringQuery),
    (lambda: ops().names().one(), ScalarStringQuery),
    (lambda: ops().result_types().head(1), TypeQuery),
    (lambda: ops().result_types().tail(1), TypeQuery),
    (lambda: ops().result_types().unique(), TypeQuery),
    (lambda: ops().result_types().reverse(), TypeQuery),
    (lambda: ops().result_types().count(), CountQuery),
    (lambda: ops().result_types().spellings(), StringQuery),
    (lambda: ops().attributes("a").head(1), AttributeQuery),
    (lambda: ops().attributes("a").tail(1), AttributeQuery),
    (lambda: ops().attributes("a").unique(), AttributeQuery),
    (lambda: ops().attributes("a").reverse(), AttributeQuery),
    (lambda: ops().attributes("a").count(), CountQuery),
    (lambda: ops().attributes("a").spellings(), StringQuery),
    (lambda: ops().names().tally().count(), CountQuery),
]


@pytest.mark.parametrize(("build", "cls"), RESULT_CLASSES)
def test_result_class(build, cls):
    first = build()
    assert type(first) is cls
    assert build() is not first


def test_every_call_makes_a_new_object():
    assert ops() is not ops()
    q = ops()
    assert q.unique() is not q.unique()


# Truth values


@pytest.mark.parametrize("cls", QUERY_CLASSES, ids=lambda c: c.__name__)
def test_query_truth_value_refused(cls):
    q = SAMPLE[cls]()
    with pytest.raises(TypeError) as error:
        bool(q)
    assert str(error.value) == QUERY_TRUTH
    with pytest.raises(TypeError, match="no truth value"):
        not q
    with pytest.raises(TypeError, match="no truth value"):
        if q:
            pass
    with pytest.raises(TypeError, match="no truth value"):
        q and ops()
    with pytest.raises(TypeError, match="no truth value"):
        q or ops()


@pytest.mark.parametrize(
    "use",
    [
        lambda: op("a") and op("b"),
        lambda: op("a") or op("b"),
        lambda: not op("a"),
        lambda: bool(op("a")),
        lambda: bool(~op("a") & op("b")),
    ],
)
def test_predicate_truth_value_refused(use):
    with pytest.raises(TypeError) as error:
        use()
    assert str(error.value) == PREDICATE_TRUTH


# Argument conversion

TYPE_ERRORS = [
    (lambda: ops(1), None),
    (lambda: input(None), None),
    (lambda: ops(x=1), None),
    (lambda: op(1), "argument 'name': 'int' object cannot be cast as 'str'"),
    (lambda: op(b"x"), "argument 'name': 'bytes' object cannot be cast as 'str'"),
    (lambda: dialect(None), "argument 'name': 'NoneType' object cannot be cast as 'str'"),
    (lambda: has_attr(1.5), "argument 'name': 'float' object cannot be cast as 'str'"),
    (lambda: result_type(3), "argument 'spelling': 'int' object cannot be cast as 'str'"),
    (lambda: string_attr_eq("sym_name"), None),
    (lambda: string_attr_eq(1, 2), "argument 'name': 'int' object cannot be cast as 'str'"),
    (lambda: string_attr_eq("a", 2), "argument 'value': 'int' object cannot be cast as 'str'"),
    (lambda: always(1), "argument 'value': 'int' object cannot be cast as 'bool'"),
    (lambda: always(0), "argument 'value': 'int' object cannot be cast as 'bool'"),
    (lambda: always(None), "argument 'value': 'NoneType' object cannot be cast as 'bool'"),
    (lambda: op(), None),
    (lambda: op("a", "b"), None),
    (lambda: op(nom="a"), None),
    (lambda: op("a", name="b"), None),
    (lambda: ops().defs("0"), "argument 'index': 'str' object cannot be interpreted as an integer"),
    (lambda: ops().users(1.0), "argument 'index': 'float' object cannot be interpreted as an integer"),
    (lambda: ops().head("3"), "argument 'count': 'str' object cannot be interpreted as an integer"),
    (lambda: ops().head(), None),
    (lambda: ops().head(1, 2), None),
    (lambda: ops().names().tail(None), "argument 'count': 'NoneType' object cannot be interpreted as an integer"),
    (lambda: ops().filter(ops()), "argument 'predicate': 'OpQuery' object cannot be cast as 'Predicate'"),
    (lambda: ops().root("a"), "argument 'predicate': 'str' object cannot be cast as 'Predicate'"),
    (lambda: ops().where_exists(op("a")), "argument 'query': 'Predicate' object cannot be cast as 'OpQuery'"),
    (lambda: ops().fixpoint(ops().names()), "argument 'query': 'StringQuery' object cannot be cast as 'OpQuery'"),
    (lambda: ops().string_attr(1), "argument 'name': 'int' object cannot be cast as 'str'"),
    (lambda: ops().attributes(None), "argument 'name': 'NoneType' object cannot be cast as 'str'"),
    (lambda: ops().union(ops().names()), "argument 'other': 'StringQuery' object cannot be cast as 'OpQuery'"),
    (lambda: ops().names().intersect(ops()), "argument 'other': 'OpQuery' object cannot be cast as 'StringQuery'"),
    (lambda: ops().names().difference(1), "argument 'other': 'int' object cannot be cast as 'StringQuery'"),
    (lambda: ops().map_by(input().children().count(), input()), "argument 'key': 'CountQuery' object cannot be cast as 'ScalarStringQuery'"),
    (lambda: ops().map_by(input().names().one(), op("x")), NOT_A_QUERY),
    (lambda: ops().map_by(input().names().one(), "x"), NOT_A_QUERY),
    (lambda: ops().map_by(input().names().one()), None),
    (lambda: ops().sort_by(ops().names()), ORDERING_KEY),
    (lambda: ops().min_by(ops()), ORDERING_KEY),
    (lambda: ops().max_by(None), ORDERING_KEY),
    (lambda: ops().min_all_by(op("a")), ORDERING_KEY),
    (lambda: ops().max_all_by(ops().names().tally()), ORDERING_KEY),
    (lambda: ops().unique(1), None),
    (lambda: ops().names().one(x=1), None),
    (lambda: MapQuery.__class_getitem__(), None),
]


@pytest.mark.parametrize(("build", "message"), TYPE_ERRORS)
def test_type_errors(build, message):
    with pytest.raises(TypeError) as error:
        build()
    if message is not None:
        assert str(error.value) == message


@pytest.mark.parametrize(
    "build",
    [
        lambda: ops().defs(-1),
        lambda: ops().users(index=-5),
        lambda: ops().head(2**64),
        lambda: ops().tail(-1),
        lambda: ops().names().head(2**70),
        lambda: ops().result_types().tail(2**64),
    ],
)
def test_overflow_errors_pass_unchanged(build):
    with pytest.raises(OverflowError) as error:
        build()
    assert "argument" not in str(error.value)


@pytest.mark.parametrize(
    "build",
    [
        lambda: op("\ud800"),
        lambda: dialect("a\udfff"),
        lambda: string_attr_eq("sym_name", "\ud800"),
        lambda: ops().string_attr("\ud800"),
        lambda: ops().attributes("\udc80"),
    ],
)
def test_unencodable_text_raises_unicode_encode_error(build):
    with pytest.raises(UnicodeEncodeError):
        build()


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize(
    "build",
    [
        lambda: ops().defs(),
        lambda: ops().defs(None),
        lambda: ops().defs(index=None),
        lambda: ops().defs(0),
        lambda: ops().defs(True),
        lambda: ops().users(Index(3)),
        lambda: ops().head(0),
        lambda: ops().head(2**64 - 1),
        lambda: ops().tail(False),
        lambda: ops().names().head(Index(2**64 - 1)),
        lambda: result_type(spelling="i32"),
        lambda: string_attr_eq(value="b", name="a"),
        lambda: always(True),
        lambda: always(value=False),
        lambda: ops().sort_by(input().names().one()),
        lambda: ops().max_by(input().children().count()),
        lambda: ops().names().union(ops().names()),
        lambda: ops().map_by(key=input().names().one(), value=input().names().tally()),
        lambda: op(""),
        lambda: op("é.∀"),
    ],
)
def test_builds(build):
    assert build() is not None


def test_index_error_from_index_method_passes_unchanged():
    class Broken:
        def __index__(self):
            raise KeyError("nope")

    with pytest.raises(KeyError):
        ops().head(Broken())


def test_numpy_like_booleans_are_read_through_their_truth_slot():
    # Classes that stand in for NumPy's booleans: the module and the name
    # decide, nothing else.
    def numpy_type(name, namespace):
        return type(name, (), {"__module__": "numpy", **namespace})

    true_value = numpy_type("bool_", {"__bool__": lambda self: True})()
    false_value = numpy_type("bool", {"__bool__": lambda self: False})()
    assert type(always(true_value)) is Predicate
    assert type(always(false_value)) is Predicate

    bare = numpy_type("bool_", {})()
    with pytest.raises(TypeError) as error:
        always(bare)
    assert str(error.value) == "object of type 'bool_' does not define a '__bool__' conversion"

    def refuse(self):
        raise ZeroDivisionError("refused")

    with pytest.raises(ZeroDivisionError):
        always(numpy_type("bool_", {"__bool__": refuse})())

    other = type("bool_", (), {"__module__": "numpyx", "__bool__": lambda self: True})()
    with pytest.raises(TypeError, match="cannot be cast as 'bool'"):
        always(other)


# Operators


def test_predicate_operators_make_new_predicates():
    a, b = op("a"), op("b")
    for combined in (a & b, a | b, ~a, ~~a, a & b & has_attr("x"), (a | b) & ~dialect("d")):
        assert type(combined) is Predicate
        assert combined is not a and combined is not b
    c = a
    c &= b
    assert c is not a and type(c) is Predicate


@pytest.mark.parametrize(
    "use",
    [
        lambda: op("a") & 1,
        lambda: 1 | op("a"),
        lambda: op("a") | ops(),
        lambda: ops() & op("a"),
        lambda: ~ops(),
        lambda: op("a") + op("b"),
        lambda: op("a") ^ op("b"),
        lambda: ops() | ops(),
        lambda: -op("a"),
    ],
)
def test_unsupported_operands(use):
    with pytest.raises(TypeError) as error:
        use()
    assert "unsupported operand" in str(error.value) or "bad operand" in str(error.value)


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=lambda c: c.__name__)
def test_identity_semantics_and_no_protocols(cls):
    q = SAMPLE[cls]() if cls is not Predicate else op("a")
    assert q == q and q != (SAMPLE[cls]() if cls is not Predicate else op("a"))
    assert hash(q) == hash(q)
    assert repr(q).startswith(f"<kavrel.query.{cls.__name__} object at 0x")
    with pytest.raises(TypeError):
        len(q)
    with pytest.raises(TypeError):
        iter(q)
    with pytest.raises(TypeError):
        q[0]
    with pytest.raises(TypeError):
        q < q
    with pytest.raises(AttributeError):
        q.anything = 1


# Generic aliases


def test_map_query_generic_alias():
    alias = MapQuery[str]
    assert isinstance(alias, types.GenericAlias)
    assert alias.__origin__ is MapQuery
    assert alias.__args__ == (str,)
    assert MapQuery.__class_getitem__(5) == types.GenericAlias(MapQuery, 5)
    assert MapQuery.__class_getitem__(item=int).__args__ == (int,)


@pytest.mark.parametrize("cls", [c for c in ALL_CLASSES if c is not MapQuery],
                         ids=lambda c: c.__name__)
def test_other_classes_refuse_subscription(cls):
    with pytest.raises(TypeError):
        cls[str]


# Depth limits are reported on evaluation, never while building


def test_deep_predicates_and_queries_build():
    p = op("a")
    for _ in range(200):
        p = ~p
    assert type(ops().filter(p)) is OpQuery
    q = input()
    for _ in range(200):
        q = ops().where_exists(q)
    assert type(q) is OpQuery
    assert type(ops().map_by(input().names().one(), q)) is MapQuery
