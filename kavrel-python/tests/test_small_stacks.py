"""Deep queries and documents on threads with the smallest stacks Python
allows: every recursive walk (query evaluation, printing, comparison,
lowering of values, edits) either does what it does on a large stack or
ends with its clear error, and never overflows the stack."""

import gc
import threading

import pytest

import kavrel._kavrel as k
from conftest import run_python, sanitized
from kavrel.query import input, op, ops

KIB = 1024
RAISED = {"max_delimiter_depth": 100000, "max_attribute_depth": 100000,
          "max_alias_expansion_depth": 100000}
FORMAT_FAILURE = "an error occurred when formatting an argument"
QUERY_STACK_FAILURE = "query nesting limit exceeded"
# What each layer says when the thread's stack, not a limit, stopped it.
PARSE_STACK = "nesting too deep for the thread's stack"
LOWER_STACK = "value nests too deep for the thread's stack"
PRINT_STACK = "value nests too deep to print on the thread's stack"
COMPARE_STACK = "value nests too deep to compare on the thread's stack"
# Texts that must never stand for a stop of the stack.
NOT_STACK = {"value nests deeper than 256 levels", "delimiter nesting depth limit exceeded",
             "regions nest deeper than 1024 levels", "malformed block label or argument",
             "invalid syntax"}


def smallest_stack():
    """The smallest thread stack this interpreter accepts, from 32 KiB up."""
    previous = threading.stack_size()
    try:
        for size in range(32 * KIB, 1024 * KIB, 4 * KIB):
            try:
                threading.stack_size(size)
            except ValueError:
                continue
            return size
    finally:
        threading.stack_size(previous)
    raise AssertionError("no thread stack below 1 MiB is accepted")


STACKS = sorted({smallest_stack(), max(smallest_stack(), 64 * KIB)})


def on_stack(size, work):
    """What `work()` returns or raises on a new thread with `size` bytes of
    stack: ("value", result) or ("error", exception)."""
    outcome = []

    def run():
        try:
            outcome.append(("value", work()))
        except Exception as error:  # noqa: BLE001 - the outcome is compared below
            outcome.append(("error", error))

    # The collector runs on whichever thread allocates: on the small stack it
    # would free the garbage of every earlier test there, which measures
    # nothing of `work`. Collect first, and not on the small thread.
    gc.collect()
    gc.disable()
    previous = threading.stack_size(size)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(previous)
        gc.enable()
    [result] = outcome
    return result


def expect_same_or_error(size, work, error_type, message):
    """On a small stack `work` gives what it gives on this thread, or fails
    with `error_type` and exactly `message`. Under the sanitizer runtime
    frames are several times larger, so the evaluator's stack check may
    stop a query before the predicate's own nesting check does."""
    kind, got = on_stack(size, work)
    if kind == "value":
        assert got == work()
    else:
        assert type(got) is error_type, got
        allowed = {message, QUERY_STACK_FAILURE} if sanitized() else {message}
        assert str(got) in allowed
    return kind


def nested_where_exists(depth):
    query = input()
    for _ in range(depth - 1):
        query = input().where_exists(query)
    return ops().where_exists(query)


def nested_map_by(depth):
    query = ops().map_by(input().names().one(), input())
    for _ in range(depth - 2):
        query = input().head(1).map_by(input().names().one(), query)
    return ops().map_by(input().names().one(), query)


def negations(count):
    predicate = op("a.b")
    for _ in range(count):
        predicate = ~predicate
    return ops().filter(predicate)


QUERIES = [
    ("63 nested where_exists", nested_where_exists(63), "query nesting limit exceeded"),
    ("63 nested map_by", nested_map_by(63), "query nesting limit exceeded"),
    ("62 negations", negations(62), "predicate nesting limit exceeded"),
]


@pytest.fixture(scope="module")
def flat_document():
    return k.parse_text('"a.b"() : () -> ()\n"a.c"() : () -> ()\n').lower_best_effort().document


@pytest.mark.parametrize("stack", STACKS)
@pytest.mark.parametrize("case", QUERIES, ids=[c[0] for c in QUERIES])
def test_deep_queries_end_with_their_nesting_error(flat_document, case, stack):
    _, query, message = case
    expect_same_or_error(stack, lambda: flat_document.query(query), ValueError, message)


def test_the_smallest_stack_cannot_hold_the_deepest_query(flat_document):
    kind, error = on_stack(STACKS[0], lambda: flat_document.query(nested_map_by(63)))
    assert kind == "error"
    assert str(error) == "query nesting limit exceeded"


def nested_value(kind, depth):
    """The text of an operation holding a value `depth` levels deep."""
    if kind == "array":
        return f'"t.op"() {{a = {"[" * depth}1{"]" * depth}}} : () -> ()\n'
    if kind == "tuple":
        return f'%0 = "t.op"() : () -> {"tuple<" * depth}i32{">" * depth}\n'
    if kind == "fused":
        return f'"t.op"() : () -> () loc({"fused[" * depth}"x"{"]" * depth})\n'
    if kind == "callee":
        return f'"t.op"() : () -> () loc({"callsite(" * depth}"x"{" at \"c\")" * depth})\n'
    location = 'loc("x")'
    for _ in range(depth):
        location = f'loc("a"({location}))'
    return f'"t.op"() : () -> () {location}\n'


# The deepest values of each kind that the grammar reads and lowering keeps
# with raised limits (a type nests at most 63 levels).
VALUES = [("254 arrays", "array", 254), ("63 tuples", "tuple", 63),
          ("84 name locations", "location", 84), ("255 fused locations", "fused", 255),
          ("255 call sites in callees", "callee", 255)]


def lowered(text):
    result = k.parse_text(text, **RAISED).lower_best_effort(retention="hybrid")
    assert result.semantically_complete, [d.message for d in result.diagnostics]
    return result.document


@pytest.mark.parametrize("stack", STACKS)
@pytest.mark.parametrize("case", VALUES, ids=[c[0] for c in VALUES])
def test_deep_values_print_or_fail_to_format(case, stack):
    _, kind, depth = case
    document = lowered(nested_value(kind, depth))
    for output in (document.canonical_bytes, document.custom_bytes, document.preserving_bytes):
        expect_same_or_error(stack, output, ValueError, PRINT_STACK)


def test_the_smallest_stack_cannot_print_the_deepest_array():
    document = lowered(nested_value("array", 254))
    kind, error = on_stack(STACKS[0], document.canonical_bytes)
    assert kind == "error"
    assert str(error) == PRINT_STACK


def nested_location(depth):
    location = 'loc("x")'
    for _ in range(depth):
        location = f'loc("a"({location}))'
    return location


def located_argument(depth):
    """A block argument whose location nests `depth` name locations deep,
    lowered best effort with raised limits."""
    text = (f'"t.op"() ({{\n^bb0(%a: i32 {nested_location(depth)}):\n'
            '  "t.t"() : () -> ()\n}) : () -> ()\n')
    document = k.parse_text(text, **RAISED).lower_best_effort(retention="hybrid").document
    return document.operation_table().operation(0).region(0).block(0).argument(0)


# (id, depth, what a large stack answers): the deepest location lowering
# keeps is printed; a deeper one did not lower and is told as written.
LOCATED_ARGUMENTS = [("84 name locations", 84, None),
                     ("300 name locations", 300, nested_location(300))]


@pytest.mark.parametrize("stack", STACKS)
@pytest.mark.parametrize("case", LOCATED_ARGUMENTS, ids=[c[0] for c in LOCATED_ARGUMENTS])
def test_a_deep_argument_location_prints_or_says_it_is_too_deep(case, stack):
    _, depth, written = case
    argument = located_argument(depth)
    if written is not None:
        assert argument.location == written
    expect_same_or_error(stack, lambda: argument.location, ValueError, PRINT_STACK)


# Run in a fresh interpreter: how much of the smallest stack a thread can
# use depends on what the process did before (a thread stack the C library
# kept from an earlier thread is used again), and this case sits close to
# the edge.
SMALLEST_STACK_PRINT = """
import sys
sys.path.insert(0, "kavrel-python/tests")
from test_small_stacks import STACKS, located_argument, on_stack
argument = located_argument(84)
assert argument.location.count('"a"(') == 84
kind, error = on_stack(STACKS[0], lambda: argument.location)
print(kind, type(error).__name__, error, sep="|")
"""


def test_the_smallest_stack_cannot_print_the_deepest_argument_location():
    result = run_python(SMALLEST_STACK_PRINT, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == f"error|ValueError|{PRINT_STACK}"


@pytest.mark.parametrize("stack", STACKS)
@pytest.mark.parametrize("case", VALUES, ids=[c[0] for c in VALUES])
def test_deep_values_compare_without_false_equality(case, stack):
    _, kind, depth = case
    first = lowered(nested_value(kind, depth))
    same = lowered(nested_value(kind, depth))
    other = lowered(nested_value(kind, depth - 1))
    assert first.structurally_equal(same)
    for second, answer in ((other, False), (same, True)):
        outcome = on_stack(stack, lambda: first.structurally_equal(second))
        if outcome[0] == "value":
            assert outcome[1] is answer
        else:
            assert type(outcome[1]) is ValueError, outcome
            assert str(outcome[1]) == COMPARE_STACK


@pytest.mark.parametrize("stack", STACKS)
@pytest.mark.parametrize("case", VALUES, ids=[c[0] for c in VALUES])
def test_deep_values_lower_or_end_with_diagnostics(case, stack):
    _, kind, depth = case
    parsed = k.parse_text(nested_value(kind, depth), **RAISED)
    for lower in (parsed.lower_best_effort, parsed.lower_strict):
        kind_of, result = on_stack(stack, lower)
        assert kind_of == "value", result
        if result.semantically_complete:
            assert result.document.structurally_equal(lower().document)
        else:
            assert result.diagnostics


@pytest.mark.skipif(
    sanitized(),
    reason="a commit copies deep values by recursion, which fits the smallest stack only "
    "with the frames of an optimised build",
)
@pytest.mark.parametrize("stack", STACKS)
@pytest.mark.parametrize("case", VALUES, ids=[c[0] for c in VALUES])
def test_edits_with_deep_values_commit_or_fail(case, stack):
    """An element of a deep value is a new value to the editor: it is
    lowered from its spelling and printed again before it is kept."""
    _, kind, depth = case

    def edit(document, target):
        attribute = target.attribute_by_name("a")
        with document.edit() as transaction:
            if attribute is not None:
                transaction.set_attribute(target, k.AttributeSpecHandle(attribute.element(0), "b"))
            if target.result_count():
                transaction.replace_result_types(target, [target.result_type(0).element(0)])
        return document.canonical_bytes(compact=True)

    def edit_first(document):
        [target] = document.query(ops())
        return edit(document, target)

    # The operation is found on this thread: only the edit runs on the small
    # stack, which under the sanitizer runtime cannot hold a query.
    small = lowered(nested_value(kind, depth))
    [small_target] = small.query(ops())
    kind_of, got = on_stack(stack, lambda: edit(small, small_target))
    if kind_of == "value":
        assert got == edit_first(lowered(nested_value(kind, depth)))
    elif type(got) is ValueError:
        assert str(got) == PRINT_STACK
    else:
        assert type(got) is k.SemanticEditError, got
        assert str(got).startswith(("invalid attribute specification", "invalid type specification"))


def nested_dictionary(depth):
    return f'"t.op"() {{a = {"{b = " * depth}1{"}" * depth}}} : () -> ()\n'


def nested_regions(depth):
    return '"t.r"() ({\n' * depth + '"t.leaf"() : () -> ()\n' + "}) : () -> ()\n" * depth


def messages(diagnostics):
    return [d.message for d in diagnostics]


# Locations far deeper than a value may be: lowering reads them to the
# value depth, or as deep as the stack allows, and stops with one finding.
DEEP_LOCATIONS = [("fused", "fused", 20000), ("call sites in callees", "callee", 20000),
                  ("names", "location", 10000)]


@pytest.mark.parametrize("stack", STACKS)
@pytest.mark.parametrize("case", DEEP_LOCATIONS, ids=[c[0] for c in DEEP_LOCATIONS])
def test_locations_past_the_value_depth_end_with_one_finding(case, stack):
    _, kind, depth = case
    text = nested_value(kind, depth)
    parsed = k.parse_text(text, **RAISED)
    assert not parsed.diagnostics
    outcome, result = on_stack(stack, parsed.lower_best_effort)
    assert outcome == "value", result
    location_start = text.index(" loc(") + 1
    at_location = [d for d in result.diagnostics if d.range[0] == location_start]
    assert messages(at_location) in (["value nests deeper than 256 levels"], [LOWER_STACK])
    # A stack whose reserve leaves no room for a single level (a sanitizer's
    # frames are larger) refuses the operation's type as well, and says why.
    others = [d for d in result.diagnostics if d.range[0] != location_start]
    assert set(messages(others)) <= ({LOWER_STACK} if messages(at_location) == [LOWER_STACK] else set())


# Nesting that the limits passed allow but a small stack cannot hold; the
# same text lowers on this thread.
STACK_STOPS = [
    ("250 arrays", nested_value("array", 250)),
    ("250 dictionaries", nested_dictionary(250)),
    ("63 tuple types", nested_value("tuple", 63)),
    ("1000 regions", nested_regions(1000)),
    ("250 fused locations", nested_value("fused", 250)),
    ("250 call sites in callees", nested_value("callee", 250)),
]


@pytest.mark.parametrize("stack", STACKS)
@pytest.mark.parametrize("case", STACK_STOPS, ids=[c[0] for c in STACK_STOPS])
def test_a_stop_of_the_stack_names_the_stack(case, stack):
    """Parsed and lowered on the small stack, the input lowers as on this
    thread, or every finding says that the stack stopped it: no limit the
    input does not reach, no syntax error after it."""
    _, text = case
    assert k.parse_text(text, **RAISED).lower_strict().document is not None

    def parse_and_lower():
        parsed = k.parse_text(text, **RAISED)
        return messages(parsed.diagnostics), parsed.lower_strict()

    kind, got = on_stack(stack, parse_and_lower)
    assert kind == "value", got
    parse_messages, result = got
    assert set(parse_messages) <= {PARSE_STACK}
    if result.document is not None:
        assert not parse_messages
        return
    found = messages(result.diagnostics)
    assert found and set(found) <= {PARSE_STACK, LOWER_STACK}, found
    assert all(d.kind == "semantic.ResourceLimit" for d in result.diagnostics)
    assert not NOT_STACK & set(found)


@pytest.mark.parametrize("case", STACK_STOPS[:2], ids=[c[0] for c in STACK_STOPS[:2]])
def test_lowering_alone_names_the_stack(case):
    """Parsed on this thread, lowered on the smallest stack: the value
    lowering's own stop names the stack."""
    _, text = case
    parsed = k.parse_text(text, **RAISED)
    kind, result = on_stack(STACKS[0], parsed.lower_strict)
    assert kind == "value", result
    assert result.document is None
    found = messages(result.diagnostics)
    # The sanitizer build's larger frames may stop two values of the text.
    assert (set(found) == {LOWER_STACK}) if sanitized() else (found == [LOWER_STACK]), found


def test_parsing_alone_names_the_stack():
    kind, parsed = on_stack(STACKS[0], lambda: k.parse_text(nested_regions(1000), **RAISED))
    assert kind == "value", parsed
    assert [(d.kind, d.message) for d in parsed.diagnostics] == [("parser.DepthLimit", PARSE_STACK)]
    assert messages(parsed.lower_best_effort().diagnostics) == [PARSE_STACK]


SHALLOW_VALUES = [
    ("26 arrays", nested_value("array", 26)),
    ("26 dictionaries", nested_dictionary(26)),
    ("26 tuple types", nested_value("tuple", 26)),
]


@pytest.mark.skipif(sanitized(), reason="the sanitizer build's frames are several times larger")
@pytest.mark.parametrize("case", SHALLOW_VALUES, ids=[c[0] for c in SHALLOW_VALUES])
def test_shallow_values_lower_on_a_64_kib_stack(case):
    _, text = case
    kind, result = on_stack(64 * KIB, lambda: k.parse_text(text).lower_strict())
    assert kind == "value", result
    assert messages(result.diagnostics) == []
    assert result.document.structurally_equal(k.parse_text(text).lower_strict().document)
