"""Document.query: evaluation over a lowered document, the budgets, the
errors of evaluation, and the Python values of each output kind."""

import random
import threading
import time

import pytest

import kavrel._kavrel as k
from kavrel.query import (
    always,
    dialect,
    has_attr,
    input,
    op,
    ops,
    result_type,
    string_attr_eq,
)

# Two functions written out of name order, a symbol whose name is no
# string, and names whose bytes order differently from their case.
SAMPLE = (
    '"builtin.module"() ({\n'
    '  "func.func"() ({\n'
    "  ^bb0(%a: i32):\n"
    '    %0 = "arith.addi"(%a, %a) : (i32, i32) -> i32\n'
    '    "func.return"(%0) : (i32) -> ()\n'
    '  }) {sym_name = "zeta", function_type = (i32) -> i32} : () -> ()\n'
    '  "func.func"() ({\n'
    '    %c = "arith.constant"() {value = 1 : i32} : () -> i32\n'
    '    "func.return"() : () -> ()\n'
    '  }) {sym_name = "alpha", function_type = () -> ()} : () -> ()\n'
    '  "Test.upper"() {sym_name = 5} : () -> ()\n'
    '  "\u00e9t\u00e9.op"() : () -> ()\n'
    "}) : () -> ()\n"
)
SAMPLE_NAMES = [
    "builtin.module",
    "func.func",
    "arith.addi",
    "func.return",
    "func.func",
    "arith.constant",
    "func.return",
    "Test.upper",
    "\u00e9t\u00e9.op",
]

WORK_LIMIT = "query work limit exceeded; fixed points may need unique or a larger work limit"
ITEM_LIMIT = "query stream size limit exceeded; use unique or a larger item limit"
NOT_A_QUERY = "expected a kavrel.query expression"


def lower(text, registry=None):
    result = k.parse_text(text, registry=registry).lower_best_effort()
    assert result.document is not None
    return result.document


@pytest.fixture(scope="module")
def doc():
    document = lower(SAMPLE)
    assert document.semantically_complete
    return document


def flat(count, name="test.op"):
    body = "".join(f'  "{name}"() : () -> ()\n' for _ in range(count))
    return lower('"builtin.module"() ({\n' + body + "}) : () -> ()\n")


# Outputs and their Python values


def test_count_and_names(doc):
    assert doc.query(ops().count()) == len(SAMPLE_NAMES)
    assert type(doc.query(ops().count())) is int
    names = doc.query(ops().names())
    assert names == SAMPLE_NAMES
    assert all(type(n) is str for n in names)
    assert doc.query(input().names()) == names


def test_each_evaluation_makes_new_objects(doc):
    q = ops().names()
    first, second = doc.query(q), doc.query(q)
    assert first == second and first is not second


def test_tally_keys_in_byte_order(doc):
    tally = doc.query(ops().names().tally())
    assert type(tally) is dict
    keys = list(tally)
    assert keys == sorted(set(SAMPLE_NAMES), key=lambda s: s.encode())
    # Capitals before lower case, and non-ASCII after both.
    assert keys[0] == "Test.upper" and keys[-1] == "\u00e9t\u00e9.op"
    for key, count in tally.items():
        assert type(count) is int
        assert count == SAMPLE_NAMES.count(key)


def test_map_by_symbol_name(doc):
    functions = ops().filter(op("func.func"))
    result = doc.query(
        functions.map_by(input().string_attr("sym_name").one(), input().subtree().count())
    )
    assert list(result) == ["alpha", "zeta"]
    for name, count in result.items():
        one = functions.filter(string_attr_eq("sym_name", name))
        assert count == doc.query(one.subtree().count())
        assert count == 1 + doc.query(one.children().subtree().count())
    nested = doc.query(
        functions.map_by(input().string_attr("sym_name").one(), input().children().names())
    )
    assert nested == {"alpha": ["arith.constant", "func.return"],
                      "zeta": ["arith.addi", "func.return"]}
    assert doc.query(functions.map_by(input().string_attr("sym_name").one(),
                                      input().names().tally())) == {
        "alpha": {"func.func": 1}, "zeta": {"func.func": 1}}


def test_scalar_string(doc):
    assert doc.query(ops().head(1).names().one()) == "builtin.module"
    assert type(doc.query(ops().names().max().one())) is str
    single = lower('"test.only"() : () -> ()\n')
    assert single.query(ops().names().one()) == "test.only"


def test_string_sets_and_ordering(doc):
    assert doc.query(ops().names().unique().sort()) == sorted(set(SAMPLE_NAMES),
                                                             key=lambda s: s.encode())
    assert doc.query(ops().names().reverse()) == SAMPLE_NAMES[::-1]
    assert doc.query(ops().names().head(2)) == SAMPLE_NAMES[:2]
    assert doc.query(ops().names().tail(2)) == SAMPLE_NAMES[-2:]
    assert doc.query(ops().filter(dialect("func")).names().union(
        ops().filter(dialect("arith")).names())) == [
        "func.func", "func.return", "arith.addi", "arith.constant"]
    assert doc.query(ops().names().tally().count()) == len(set(SAMPLE_NAMES))


def test_type_and_attribute_spellings(doc):
    assert doc.query(ops().filter(op("arith.addi")).operand_types().spellings()) == ["i32", "i32"]
    assert doc.query(ops().filter(has_attr("value")).attributes("value").spellings()) == [
        "1 : i32"]
    assert doc.query(ops().filter(result_type("i32")).names()) == ["arith.addi", "arith.constant"]


@pytest.mark.parametrize(
    ("build", "expected"),
    [
        (lambda: ops().where_exists(input().children()).names(),
         ["builtin.module", "func.func", "func.func"]),
        (lambda: ops().where_exists(ops().children()).count(), len(SAMPLE_NAMES)),
        (lambda: ops().filter(op("func.func") & ~string_attr_eq("sym_name", "zeta"))
         .string_attr("sym_name"), ["alpha"]),
        (lambda: ops().filter(op("func.return") | op("arith.addi")).count(), 3),
        (lambda: ops().filter(always(False)).count(), 0),
        (lambda: ops().filter(~~always(True)).count(), len(SAMPLE_NAMES)),
        # Each operation inside a function, the functions included, gives its function.
        (lambda: ops().root(op("func.func")).names(), ["func.func"] * 6),
        (lambda: ops().sort_by(input().names().one()).names(),
         sorted(SAMPLE_NAMES, key=lambda s: s.encode())),
        (lambda: ops().max_by(input().children().count()).names(), ["builtin.module"]),
    ],
)
def test_pipelines(doc, build, expected):
    assert doc.query(build()) == expected


def test_building_leaves_the_receiver_unchanged(doc):
    q = ops().names()
    before = doc.query(q)
    q.sort()
    q.unique()
    q.reverse().head(1)
    assert doc.query(q) == before


def test_one_query_on_two_documents(doc):
    q = ops().names().tally()
    other = flat(3)
    assert other.query(q) == {"builtin.module": 1, "test.op": 3}
    assert doc.query(q)["func.func"] == 2


# Budgets


def smallest_sufficient_work(doc, query):
    for work in range(0, 1000):
        try:
            doc.query(query, max_work=work)
            return work
        except ValueError as error:
            assert str(error) == WORK_LIMIT
    raise AssertionError("no budget below 1000 sufficed")


def test_work_budget_at_and_one_below_the_needed_amount(doc):
    q = ops().count()
    needed = smallest_sufficient_work(doc, q)
    # At least one unit per live operation was charged.
    assert needed >= len(SAMPLE_NAMES)
    assert doc.query(q, max_work=needed) == len(SAMPLE_NAMES)
    with pytest.raises(ValueError) as error:
        doc.query(q, max_work=needed - 1)
    assert str(error.value) == WORK_LIMIT
    # A larger document needs more.
    assert smallest_sufficient_work(flat(20), q) > needed


def test_work_and_item_limits(doc):
    with pytest.raises(ValueError) as error:
        doc.query(ops(), max_work=0)
    assert str(error.value) == WORK_LIMIT
    with pytest.raises(ValueError) as error:
        doc.query(ops(), max_items=0)
    assert str(error.value) == ITEM_LIMIT
    with pytest.raises(ValueError) as error:
        doc.query(ops().count(), max_items=len(SAMPLE_NAMES) - 1)
    assert str(error.value) == ITEM_LIMIT
    assert doc.query(ops().count(), max_items=len(SAMPLE_NAMES)) == len(SAMPLE_NAMES)
    assert doc.query(ops().count(), max_work=None, max_items=None) == len(SAMPLE_NAMES)
    assert doc.query(ops().count(), max_work=2**64 - 1, max_items=2**64 - 1) == len(SAMPLE_NAMES)


def conjunction(doublings):
    """A conjunction of 2**doublings members that are all true: each member
    costs one unit of work per operation and reads nothing."""
    p = always(True)
    for _ in range(doublings):
        p = p & p
    return p


def test_default_work_budget_is_ten_million():
    # About 1025 units per operation: 5 million units for 5000 operations
    # (and their module), 12 million for 12000.
    costly = ops().filter(conjunction(10)).count()
    assert flat(5000).query(costly, max_items=None) == 5001
    with pytest.raises(ValueError) as error:
        flat(12000).query(costly, max_work=None)
    assert str(error.value) == WORK_LIMIT


def shared_string_module(count, length):
    """`count` operations using one alias of a string of `length` bytes."""
    body = "".join('  "t.s"() {s = #s} : () -> ()\n' for _ in range(count))
    return lower(f'#s = "{"x" * length}"\n"builtin.module"() ({{\n{body}}}) : () -> ()\n')


def wide_module(width):
    """One operation of `width` results, attributes and child operations."""
    children = '    "t.child"() : () -> ()\n' * width
    attributes = ", ".join(f"a{i}" for i in range(width))
    results = ", ".join(["i32"] * width)
    return lower(f'%r:{width} = "t.wide"() ({{\n{children}  }}) {{{attributes}}} : () -> ({results})\n')


def reached_through_parents():
    return ops().filter(op("t.child")).parent()


# Shapes on which one stream item stands for much work, each with a budget
# a little larger than its items and nodes: the work of reading long
# strings, wide operations and whole documents once per item is charged,
# so the budget runs out at once instead of the evaluation running on.
SMALL_BUDGETS = [
    ("a shared long string decoded per operation", lambda: shared_string_module(200, 64 * 1024),
     ops().string_attr("s").count(), 810, 200),
    ("a shared long string compared per operation", lambda: shared_string_module(1000, 16 * 1024),
     ops().filter(string_attr_eq("s", "x")).count(), 4010, 0),
    ("the results of a wide operation per child", lambda: wide_module(400),
     reached_through_parents().filter(result_type("f32")).count(), 4000, 0),
    ("the uses of a wide operation per child", lambda: wide_module(400),
     reached_through_parents().users().count(), 4000, 0),
    ("the attributes of a wide operation per child", lambda: wide_module(400),
     reached_through_parents().filter(has_attr("absent")).count(), 4000, 0),
    ("a string attribute of a wide operation per child", lambda: wide_module(400),
     reached_through_parents().string_attr("absent").count(), 4000, 0),
    ("the children of a wide operation per child", lambda: wide_module(400),
     reached_through_parents().where_exists(input().children()).count(), 4000, 400),
    ("every operation united with each", lambda: flat(400),
     ops().where_exists(input().union(ops())).count(), 4000, 401),
]


@pytest.mark.parametrize("case", SMALL_BUDGETS, ids=[c[0] for c in SMALL_BUDGETS])
def test_work_per_item_is_charged(case):
    _, make, query, budget, count = case
    document = make()
    with pytest.raises(ValueError) as error:
        document.query(query, max_work=budget)
    assert str(error.value) == WORK_LIMIT
    assert document.query(query) == count


def own_strings_module(count, literal_body):
    """`count` operations, each with a string attribute whose literal holds
    `literal_body` and then the operation's index."""
    body = "".join(f'  "t.s"() {{s = "{literal_body}{i}"}} : () -> ()\n' for i in range(count))
    return lower('"builtin.module"() ({\n' + body + "}) : () -> ()\n")


# Literals of about 6,400 bytes, ten operations: a text pays for the memory
# it takes (a character beyond U+FFFF makes every character four bytes
# once converted to str) and escapes for their bytes, so a budget ample for
# plain ASCII runs out on the others.
DECODED_TEXTS = [
    ("plain ASCII", "x" * 6400, "x" * 6400, False),
    ("escapes of two bytes", "\\n" * 3200, "\n" * 3200, True),
    ("escapes of three bytes", "\\0A" * 2133, "\n" * 2133, True),
    ("one character beyond U+FFFF", "x" * 6396 + "\U0001f600", "x" * 6396 + "\U0001f600", True),
]


@pytest.mark.parametrize("case", DECODED_TEXTS, ids=[c[0] for c in DECODED_TEXTS])
def test_decoded_texts_pay_for_their_escapes_and_memory(case):
    _, literal_body, text, runs_out = case
    document = own_strings_module(10, literal_body)
    query = ops().string_attr("s")
    if runs_out:
        with pytest.raises(ValueError) as error:
            document.query(query, max_work=15_000)
        assert str(error.value) == WORK_LIMIT
    else:
        assert len(document.query(query, max_work=15_000)) == 10
    assert document.query(query) == [f"{text}{i}" for i in range(10)]


# Errors


@pytest.mark.parametrize(
    ("build", "message"),
    [
        (lambda: ops().head(4).names().one(), "one requires exactly one string, got 4"),
        (lambda: ops().filter(op("absent")).names().one(), "one requires exactly one string, got 0"),
        (lambda: ops().map_by(input().names().one(), input().count()),
         "map_by encountered duplicate key `func.func`; select unique keys"),
        (lambda: ops().filter(op("Test.upper")).string_attr("sym_name"),
         "attribute `sym_name` is not a string"),
        (lambda: ops().head(2).fixpoint(input().reverse()),
         "fixpoint query cycles without reaching an unchanged selection"),
        (lambda: ops().filter(op("absent")).names().min(),
         "value extrema require a non-empty value stream"),
    ],
)
def test_evaluation_errors(doc, build, message):
    with pytest.raises(ValueError) as error:
        doc.query(build())
    assert str(error.value) == message
    assert type(error.value) is ValueError


@pytest.mark.parametrize(
    ("key", "shown"),
    [
        ("k" * 80, "`" + "k" * 80 + "`"),
        ("k" * 200_000, "`" + "k" * 80 + "...` (200000 bytes)"),
        ("k" * 79 + "\u00e9" + "k" * 9, "`" + "k" * 79 + "...` (90 bytes)"),
    ],
    ids=["at the bound", "200 KB", "a character across the bound"],
)
def test_a_long_duplicate_map_key_is_shown_cut(key, shown):
    text = "\n".join(f'"t.op"() {{name = "{key}"}} : () -> ()' for _ in range(2))
    document = k.parse_text(text).lower_strict().document
    with pytest.raises(ValueError) as error:
        document.query(ops().map_by(input().string_attr("name").one(), input().count()))
    assert str(error.value) == f"map_by encountered duplicate key {shown}; select unique keys"


def negations(count):
    p = op("func.func")
    for _ in range(count):
        p = ~p
    return p


def test_predicate_nesting_limit_is_reported_on_evaluation(doc):
    functions = doc.query(ops().filter(op("func.func")).count())
    # 62 negations: an even number, so the predicate keeps its meaning.
    assert doc.query(ops().filter(negations(62)).count()) == functions
    deep = ops().filter(negations(63))
    with pytest.raises(ValueError) as error:
        doc.query(deep.count())
    assert str(error.value) == "predicate nesting limit exceeded"
    # Reported before any work is spent.
    with pytest.raises(ValueError, match="predicate nesting limit exceeded"):
        doc.query(deep.count(), max_work=0)


def nested(levels):
    # Each level starts from the operation it is handed: linear work.
    q = input()
    for _ in range(levels):
        q = input().where_exists(q)
    return q


def test_query_nesting_limit_is_reported_on_evaluation(doc):
    # A root is depth 1; each where_exists one deeper: 63 levels reach 64.
    assert doc.query(nested(63).count()) == len(SAMPLE_NAMES)
    too_deep = nested(64).count()
    with pytest.raises(ValueError) as error:
        doc.query(too_deep)
    assert str(error.value) == "query nesting limit exceeded"
    with pytest.raises(ValueError, match="query nesting limit exceeded"):
        doc.query(ops().map_by(input().names().one(), nested(64)))


@pytest.mark.parametrize("expression", [op("func.func"), "ops", None, ops, 1, k])
def test_expression_must_be_a_query(doc, expression):
    with pytest.raises(TypeError) as error:
        doc.query(expression)
    assert str(error.value) == NOT_A_QUERY


@pytest.mark.parametrize(
    ("kwargs", "error", "message"),
    [
        ({"max_work": "1"}, TypeError, "argument 'max_work': 'str' object cannot be cast as 'int'"),
        ({"max_items": 1.0}, TypeError, "argument 'max_items': 'float' object cannot be cast as 'int'"),
        ({"max_work": -1}, OverflowError, None),
        ({"max_items": 2**64}, OverflowError, None),
        ({"strict": 1}, TypeError, "argument 'strict': 'int' object cannot be cast as 'bool'"),
        ({"strict": None}, TypeError, "argument 'strict': 'NoneType' object cannot be cast as 'bool'"),
        ({"limit": 1}, TypeError, "query() got an unexpected keyword argument 'limit'"),
    ],
)
def test_argument_errors(doc, kwargs, error, message):
    with pytest.raises(error) as raised:
        doc.query(ops().count(), **kwargs)
    if message is not None:
        assert str(raised.value) == message


def test_arguments_after_the_expression_are_keyword_only(doc):
    with pytest.raises(TypeError):
        doc.query(ops().count(), 10)
    with pytest.raises(TypeError):
        doc.query()
    assert doc.query(expression=ops().count(), strict=True) == len(SAMPLE_NAMES)
    # Budgets are converted before the expression is looked at.
    with pytest.raises(OverflowError):
        doc.query("ops", max_work=-1)


def test_signature_and_docstring():
    method = k.Document.query
    assert method.__text_signature__ == (
        "($self, expression, *, max_work=None, max_items=None, strict=False)"
    )
    assert method.__doc__ == (
        "Evaluate a reusable structured query against the document.\n\n"
        "Building an expression does no document work. Evaluation preserves order\n"
        "and duplicates unless the expression changes them. `max_work` and\n"
        "`max_items` bound its cost. Returned operation handles remain live views\n"
        "and can later become stale."
    )


def test_a_failed_query_leaves_the_document_as_it_was(doc):
    before = doc.canonical_bytes()
    with pytest.raises(ValueError):
        doc.query(ops().names().one())
    assert doc.canonical_bytes() == before
    assert doc.query(ops().names()) == SAMPLE_NAMES


# Handles


def test_operation_results_are_handles_of_the_document(doc):
    handles = doc.query(ops())
    assert [type(h) for h in handles] == [k.SemanticOperation] * len(SAMPLE_NAMES)
    assert [h.name for h in handles] == SAMPLE_NAMES
    # Equal, with equal hashes, to the handles the document's accessors give.
    module = handles[0]
    body = module.region(0).block(0)
    children = [body.operation(i) for i in range(body.operation_count())]
    queried = doc.query(ops().head(1).children())
    assert children == queried
    assert [hash(c) for c in children] == [hash(q) for q in queried]
    assert all(c is not q for c, q in zip(children, queried))
    assert doc.query(ops().filter(op("func.func"))) == children[:2]
    # A new handle per item, also for repeats.
    twice = doc.query(ops().head(1).union(ops().head(1)).reverse().union(ops().head(1)))
    assert twice == [module]
    repeated = doc.query(ops().head(1).parent().union(ops().head(1)))
    assert repeated == [module]


def test_type_and_attribute_results_are_views_of_the_document(doc):
    types = doc.query(ops().filter(op("arith.addi")).operand_types())
    assert [type(t) for t in types] == [k.SemanticType, k.SemanticType]
    assert [t.spelling for t in types] == ["i32", "i32"]
    assert types[0].kind == "integer" and types[0].integer_width == 32
    attributes = doc.query(ops().attributes("sym_name"))
    assert [type(a) for a in attributes] == [k.SemanticAttribute] * 3
    assert [a.name for a in attributes] == ["sym_name"] * 3
    assert [a.string_value for a in attributes] == ["zeta", "alpha", None]
    assert [a.spelling for a in attributes] == ['"zeta"', '"alpha"', "5"]


def test_handles_of_a_query_belong_to_the_document_it_ran_on(doc):
    other = flat(2)
    q = ops().head(1)
    (mine,) = doc.query(q)
    (theirs,) = other.query(q)
    assert mine != theirs
    assert doc.lookup_symbol(mine, "alpha") is None
    with pytest.raises(k.ForeignHandleError):
        other.lookup_symbol(mine, "alpha")


def test_input_costs_nothing_and_returns_every_operation(doc):
    assert doc.query(input(), max_work=0) == doc.query(ops())


def test_map_values_of_operations_are_handles(doc):
    functions = ops().filter(op("func.func"))
    result = doc.query(functions.map_by(input().string_attr("sym_name").one(), input().children()))
    assert list(result) == ["alpha", "zeta"]
    assert [[c.name for c in children] for children in result.values()] == [
        ["arith.constant", "func.return"], ["arith.addi", "func.return"]]


# Threads


def test_concurrency_one_query_on_two_documents_from_several_threads(doc):
    other = flat(7, "other.op")
    q = ops().names().tally()
    expected = {id(doc): doc.query(q), id(other): other.query(q)}
    names = {id(doc): SAMPLE_NAMES[-1], id(other): "other.op"}
    failures = []

    def work(index):
        for round in range(30):
            target = doc if (index + round) % 2 else other
            result = target.query(q)
            if result != expected[id(target)]:
                failures.append((index, round, result))
            handles = target.query(ops().tail(1))
            if [h.name for h in handles] != [names[id(target)]]:
                failures.append((index, round, handles))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_concurrency_python_threads_run_during_a_long_query():
    big = flat(3000)
    # 8193 units per operation, about 25 million in all.
    slow = ops().filter(conjunction(13)).count()
    times = {}
    started = threading.Event()

    def evaluate():
        started.set()
        times["start"] = time.monotonic()
        times["result"] = big.query(slow, max_work=10**10)
        times["end"] = time.monotonic()

    worker = threading.Thread(target=evaluate)
    worker.start()
    started.wait()
    time.sleep(0.005)
    # This line needs the interpreter lock; a query that held it would
    # delay it to the query's end. The query after it needs the document's
    # read lock, which the long query holds too: readers share it.
    times["main"] = time.monotonic()
    names = big.query(ops().head(2).names())
    times["main_done"] = time.monotonic()
    worker.join()
    assert times["result"] == 3001
    assert names == ["builtin.module", "test.op"]
    duration = times["end"] - times["start"]
    assert times["main"] - times["start"] < duration / 2, times
    assert times["main_done"] - times["start"] < duration / 2, times


# Strings handed to Python

PIECES = [
    '"test.op"', "(", ")", " : ", "() -> ()", "(i32) -> i32", "%a", "%@", ", ", "= ",
    "[^bb1]", "^bb1(%x: i32):", "^@:", "({", "})", "{", "}", "<{", "}>", "x = 1",
    '"@" = @', 's = "@"', 'sym_name = "@"', 'loc("@":1:2)', "#a = @", "!t = i@",
    "foo.@ @sym", "func.func @f(%a: i32) -> i32 {", "return %a : i32",
    "arith.constant 1 : i32", "\n", " ", "@", 'sym_name = "\\@@"', '"@.@"() : () -> ()',
    # Whole operations, so that most random bytes land in a document's texts.
    '"@.@"() {sym_name = "@", s = "\\@@", x = @} : () -> ()\n',
    '"t.block"() ({\n^@:\n  "t.r@"() : () -> ()\n}) : () -> ()\n',
    '%@ = "t.v"() {sym_name = "@"} : () -> !t.@\n',
    '"t.use"(%@) : (i32) -> ()\n',
    '"t.loc"() : () -> () loc("@":1:2)\n',
]


def random_input(rng):
    out = bytearray()
    for _ in range(rng.randint(1, 30)):
        for ch in rng.choice(PIECES).encode():
            if ch != ord("@"):
                out.append(ch)
                continue
            for _ in range(rng.randint(0, 3)):
                out.append(rng.randrange(0x80) if rng.random() < 0.3 else rng.randrange(0x80, 0x100))
    return bytes(out)


STRING_QUERIES = [
    ops().names(),
    ops().names().tally(),
    ops().names().unique().sort(),
    ops().result_types().spellings(),
    ops().operand_types().spellings(),
    ops().string_attr("sym_name"),
    ops().string_attr("s"),
    ops().attributes("sym_name").spellings(),
    ops().attributes("x").spellings(),
    ops().filter(has_attr("sym_name")).map_by(input().string_attr("sym_name").one(),
                                              input().names()),
    ops().map_by(input().names().one(), input().count()),
]


NOT_UTF8 = "the text holds bytes that are not UTF-8 (MLIR names and strings may hold any bytes)"


def text_or_refusal(read):
    """What a text member gives: a str or None, or the refusal of a name or
    string that holds bytes that are not UTF-8, which must say so; never a
    different string."""
    try:
        return read()
    except UnicodeDecodeError as error:
        assert error.reason == NOT_UTF8, error
        return UnicodeDecodeError


def test_texts_of_documents_lowered_from_random_bytes_are_strings_or_refused():
    rng = random.Random(20261215)
    registries = [None, k.DialectRegistry.baseline()]
    evaluated = 0
    refused = 0
    for index in range(300):
        data = random_input(rng)
        result = k.parse_bytes(data, registry=registries[index % 2]).lower_best_effort()
        document = result.document
        assert document is not None
        for diagnostic in document.diagnostics:
            assert type(diagnostic.message) is str
        for query in STRING_QUERIES:
            try:
                document.query(query)
                evaluated += 1
            except UnicodeDecodeError as error:
                assert error.reason == NOT_UTF8, (data, error)
                refused += 1
            except ValueError as error:
                assert type(error) is ValueError, (data, error)
        # The texts of the handles and views a query returns.
        for operation in document.query(ops()):
            for member in ("name", "symbol_name", "signature", "callee"):
                text = text_or_refusal(lambda: getattr(operation, member))
                assert text is None or text is UnicodeDecodeError or type(text) is str, (data, text)
        for view in document.query(ops().result_types()):
            assert type(view.spelling) is str
        for name in ("sym_name", "s", "x"):
            for view in document.query(ops().attributes(name)):
                assert type(view.spelling) is str and view.name == name
                value = text_or_refusal(lambda: view.string_value)
                assert value is None or value is UnicodeDecodeError or type(value) is str
    assert evaluated > 1000
    assert refused > 0


def test_a_queried_handle_goes_stale_when_an_edit_erases_its_operation():
    text = '"a.x"() : () -> ()\n"a.y"() : () -> ()\n"a.z"() : () -> ()\n'
    document = k.parse_text(text).lower_strict(retention="semantic").document
    handles = document.query(ops())
    assert [handle.name for handle in handles] == ["a.x", "a.y", "a.z"]
    with document.edit() as edit:
        edit.erase(handles[1])
    with pytest.raises(k.StaleHandleError):
        handles[1].name
    assert [handles[0].name, handles[2].name] == ["a.x", "a.z"]
    assert document.query(ops()) == [handles[0], handles[2]]


# Texts of every width, at lengths that cross the words and blocks their
# conversion reads: ASCII, Latin-1 (one byte per character in a str), the
# rest of the two-byte characters, three-byte and four-byte characters
# (the first and last of each), and all of them mixed.
TEXTS = [
    ("empty", ""),
    ("ASCII", "abc"),
    ("ASCII of 33 bytes", "q" * 33),
    ("ASCII of 200,000 bytes", "x" * 200_000),
    ("Latin-1", "caf\u00e9 \u00a0\u00ff"),
    ("Latin-1, long", "\u00e9" * 100_000 + "!"),
    ("two bytes beyond Latin-1", "\u0100\u07ff" * 9),
    ("Latin-1 then one character beyond it", "\u00e9" * 64 + "\u0100"),
    ("three bytes", "\u0800\u20ac\ud7ff\ue000\uffff\u4e2d"),
    ("three bytes, long", "\u20ac" * 70_000),
    ("four bytes", "\U00010000\U0001f600\U0010ffff"),
    ("four bytes, long", "a" + "\U0001f600" * 50_000),
    ("ASCII then one four-byte character", "z" * 1000 + "\U0001f600"),
    ("mixed", "a" * 40 + "\u00e9" + "b" * 7 + "\u20ac\U0001f600\u0101" + "c" * 33),
]


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


@pytest.mark.parametrize("text", [t for _, t in TEXTS], ids=[n for n, _ in TEXTS])
def test_strings_of_every_width_convert_exactly(text):
    document = lower(
        f'"t.s"() {{s = {quoted(text)}}} : () -> ()\n"t.{text}"() : () -> ()\n')
    strings = document.query(ops().string_attr("s"))
    assert strings == [text] and type(strings[0]) is str
    names = document.query(ops().names())
    assert names == ["t.s", "t." + text]
    assert document.query(ops().string_attr("s").union(ops().names())) == [text, "t.s", "t." + text]
    assert document.query(ops().names().tally()) == {"t.s": 1, "t." + text: 1}


# Operation names that are not UTF-8, and the offset of their first bad
# byte, found after ASCII, two-, three- and four-byte characters.
NOT_UTF8_NAMES = [
    ("a byte that never occurs", b"t.\xff", 2),
    ("cut short at the end, after a long ASCII run", b"t." + b"a" * 100 + b"\xc3", 102),
    ("an overlong form after four two-byte characters", b"t." + "\u00e9".encode() * 4 + b"\xc0\x80",
     10),
    ("a lone continuation byte between two-byte characters",
     b"t." + "\u00e9".encode() * 5 + b"\x80" + "\u00e9".encode() * 5, 12),
    ("a surrogate", b"t.\xed\xa0\x80x", 2),
    ("past U+10FFFF", b"t.\xf4\x90\x80\x80", 2),
    ("a three-byte character cut short", b"t." + "\u20ac".encode() * 3 + b"\xe2\x82", 11),
    ("a four-byte character cut short by ASCII", b"t.\xf0\x9f\x98\x80\xf0\x9f\x98z", 6),
]


@pytest.mark.parametrize(("name", "start"), [c[1:] for c in NOT_UTF8_NAMES],
                         ids=[c[0] for c in NOT_UTF8_NAMES])
def test_names_that_are_not_utf8_are_refused_at_their_first_bad_byte(name, start):
    document = k.parse_bytes(b'"' + name + b'"() : () -> ()\n').lower_best_effort().document
    with pytest.raises(UnicodeDecodeError) as raised:
        document.query(ops().names())
    assert raised.value.reason == NOT_UTF8
    assert raised.value.object == name
    assert (raised.value.start, raised.value.end) == (start, start + 1)
