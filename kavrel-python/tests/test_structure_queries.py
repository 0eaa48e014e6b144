"""Document.uses, lookup_symbol, symbol_diagnostics and dominates."""

import os
import threading
import time

import pytest

import kavrel._kavrel as k
from test_document import sanitized

BASELINE = k.DialectRegistry.baseline()

# Two functions in a nested module; @main calls @inner::@f and @missing.
SYMBOLS = (
    '"builtin.module"() ({\n'
    '  "builtin.module"() ({\n'
    '    "func.func"() ({\n'
    "    ^bb0(%a: i32):\n"
    '      %0 = "arith.addi"(%a, %a) : (i32, i32) -> i32\n'
    '      "func.return"(%0) : (i32) -> ()\n'
    '    }) {function_type = (i32) -> i32, sym_name = "f"} : () -> ()\n'
    '  }) {sym_name = "inner"} : () -> ()\n'
    '  "func.func"() ({\n'
    "  ^bb0(%b: i32):\n"
    '    %1 = "func.call"(%b) {callee = @inner::@f} : (i32) -> i32\n'
    '    %2 = "func.call"(%1) {callee = @missing} : (i32) -> i32\n'
    '    "func.return"(%2) : (i32) -> ()\n'
    '  }) {function_type = (i32) -> i32, sym_name = "main"} : () -> ()\n'
    "}) : () -> ()\n"
)


def lower(text, registry=BASELINE):
    result = k.parse_text(text, registry=registry).lower_best_effort()
    assert result.document is not None
    return result.document


def by_name(document, name, position=0):
    table = document.operation_table(name)
    return table.operation(position)


@pytest.fixture
def symbols():
    return lower(SYMBOLS)


def test_uses_of_a_value_used_twice_by_one_operation(symbols):
    f = by_name(symbols, "func.func", 0)
    argument = f.region(0).block(0).argument(0)
    uses = symbols.uses(argument)
    assert [(u.kind, u.index, u.successor) for u in uses] == [
        ("operand", 0, None),
        ("operand", 1, None),
    ]
    add = by_name(symbols, "arith.addi")
    assert all(u.operation == add for u in uses)
    assert uses[0].operation is not uses[0].operation


def test_uses_give_one_operand_use_and_none(symbols):
    add = by_name(symbols, "arith.addi")
    (use,) = symbols.uses(add.result(0))
    assert use.kind == "operand" and use.index == 0 and use.successor is None
    assert use.operation.name == "func.return"
    last = by_name(symbols, "func.call", 1)
    assert len(symbols.uses(last.result(0))) == 1
    # The module's block has no arguments; a result nobody reads has no use.
    lone = lower('%0 = "test.op"() : () -> i32\n', None)
    assert lone.uses(lone.operation_table().operation(0).result(0)) == []


def test_use_records_are_read_only(symbols):
    (use,) = symbols.uses(by_name(symbols, "arith.addi").result(0))
    assert type(use).__name__ == "SemanticUse"
    with pytest.raises(AttributeError):
        use.index = 3


def test_dominates(symbols):
    main = by_name(symbols, "func.func", 1)
    entry = main.region(0).block(0)
    first_call, second_call, ret = (entry.operation(i) for i in range(3))
    argument = entry.argument(0)
    assert symbols.dominates(argument, first_call)
    assert symbols.dominates(first_call.result(0), second_call)
    assert symbols.dominates(first_call.result(0), ret)
    assert not symbols.dominates(second_call.result(0), first_call)
    # A value of another function is not visible here.
    inner = by_name(symbols, "arith.addi")
    assert not symbols.dominates(inner.result(0), ret)


def test_lookup_symbol(symbols):
    main = by_name(symbols, "func.func", 1)
    call = by_name(symbols, "func.call", 0)
    f = by_name(symbols, "func.func", 0)
    assert symbols.lookup_symbol(call, "main") == main
    assert symbols.lookup_symbol(call, "@main") == main
    assert symbols.lookup_symbol(call, "@inner::@f") == f
    assert symbols.lookup_symbol(call, "nothing") is None
    assert symbols.lookup_symbol(call, "@inner::@nothing") is None
    # The scope itself is not searched: a root operation finds nothing.
    assert symbols.lookup_symbol(by_name(symbols, "builtin.module"), "main") is None


def test_lookup_symbol_without_a_registry_that_knows_symbols():
    document = lower(SYMBOLS, None)
    call = by_name(document, "func.call", 0)
    assert document.lookup_symbol(call, "main") is None


# Calls between functions at the top level of a file without a module,
# which MLIR reads as the body of a module around them.
CALLS = (
    "func.func @g(%x: i32) -> i32 {\n"
    "  func.return %x : i32\n"
    "}\n"
    "func.func @f(%a: i32) -> i32 {\n"
    "  %0 = func.call @g(%a) : (i32) -> i32\n"
    "  func.return %0 : i32\n"
    "}\n"
)


@pytest.mark.parametrize(
    "text", [CALLS, "module {\n" + CALLS + "}\n"], ids=["at the top level", "in a module"]
)
def test_calls_resolve_among_the_top_level_functions(text):
    document = lower(text)
    g, f = by_name(document, "func.func", 0), by_name(document, "func.func", 1)
    call = by_name(document, "func.call")
    assert document.lookup_symbol(call, "@g") == g
    assert document.lookup_symbol(call, "f") == f
    assert document.lookup_symbol(call, "@nothing") is None
    assert document.symbol_diagnostics() == []
    assert document.verify_semantics() is None
    # The callee's body, then the call; the block argument it reads is passed over.
    reached = document.query(k.ops().filter(k.op("func.call")).reachable().names())
    assert reached == ["func.return", "func.call"]


def test_a_root_operation_looks_up_the_top_level():
    document = lower(CALLS)
    g, f = by_name(document, "func.func", 0), by_name(document, "func.func", 1)
    assert document.lookup_symbol(f, "@g") == g
    assert document.lookup_symbol(f, "@f") == f


@pytest.mark.parametrize(
    "text, message, unresolved",
    [
        (
            CALLS.replace("@g(%a)", "@missing(%a)"),
            "func.call callee does not resolve in an enclosing symbol table",
            [("func.call", "missing")],
        ),
        (CALLS.replace("@f", "@g"), "duplicate symbol in registered symbol table", []),
        (
            'module @m {\n  "test.op"() : () -> ()\n}\n' * 2,
            "duplicate symbol in registered symbol table",
            [],
        ),
    ],
    ids=["a missing callee", "two functions of one name", "two modules of one name"],
)
def test_the_top_level_refuses_what_a_module_refuses(text, message, unresolved):
    document = lower(text)
    with pytest.raises(k.SemanticVerificationError) as info:
        document.verify_semantics()
    assert str(info.value).endswith(message)
    assert [(op.name, ref) for op, ref in document.symbol_diagnostics()] == unresolved


def test_symbol_diagnostics(symbols):
    diagnostics = symbols.symbol_diagnostics()
    assert len(diagnostics) == 1
    operation, message = diagnostics[0]
    assert operation == by_name(symbols, "func.call", 1)
    assert message == "missing"
    assert lower(SYMBOLS, None).symbol_diagnostics() == []


def foreign_handles():
    other = lower(SYMBOLS)
    call = by_name(other, "func.call", 0)
    return call, call.result(0)


@pytest.mark.parametrize(
    "ask",
    [
        lambda d, here, op, value: d.uses(value),
        lambda d, here, op, value: d.lookup_symbol(op, "main"),
        lambda d, here, op, value: d.dominates(value, here),
        lambda d, here, op, value: d.dominates(here.result(0), op),
    ],
)
def test_handles_of_another_document_are_refused(symbols, ask):
    op, value = foreign_handles()
    here = by_name(symbols, "func.call", 0)
    with pytest.raises(k.ForeignHandleError) as raised:
        ask(symbols, here, op, value)
    assert str(raised.value) == "semantic handle belongs to another document"
    assert raised.value.args == ("semantic handle belongs to another document",)


def test_a_foreign_operation_is_refused_before_an_unresolved_value():
    document = lower('"test.use"(%x) : (i32) -> ()\n', None)
    use = document.operation_table().operation(0)
    op, _ = foreign_handles()
    with pytest.raises(k.ForeignHandleError):
        document.dominates(use.operand(0), op)


@pytest.mark.parametrize(
    "ask, argument",
    [
        (lambda d, op: d.uses(op), "value"),
        (lambda d, op: d.lookup_symbol(op.result(0), "f"), "from_operation"),
        (lambda d, op: d.lookup_symbol(op, b"f"), "symbol"),
        (lambda d, op: d.dominates(op, op), "value"),
        (lambda d, op: d.dominates(op.result(0), op.result(0)), "operation"),
    ],
)
def test_arguments_of_the_wrong_class(symbols, ask, argument):
    op = by_name(symbols, "func.call", 0)
    with pytest.raises(TypeError, match=f"argument '{argument}'"):
        ask(symbols, op)


def test_queries_take_keywords(symbols):
    call = by_name(symbols, "func.call", 0)
    assert symbols.lookup_symbol(from_operation=call, symbol="main") is not None
    assert symbols.dominates(value=call.result(0), operation=by_name(symbols, "func.call", 1))
    assert len(symbols.uses(value=call.result(0))) == 1


# Custom forms of the baseline registry: a conditional branch passing
# values to two blocks, and a call.
BRANCHES = """module {
  func.func @callee(%x: i32) -> i32 {
    func.return %x : i32
  }
  func.func @g(%a: i32, %c: i1) -> i32 {
    %r = func.call @callee(%a) : (i32) -> i32
    cf.cond_br %c, ^bb1(%a : i32), ^bb2(%r, %a : i32, i32)
  ^bb1(%b: i32):
    func.return %b : i32
  ^bb2(%d: i32, %e: i32):
    func.return %e : i32
  }
}
"""


def test_successor_argument_uses():
    document = lower(BRANCHES)
    g = by_name(document, "func.func", 1)
    entry = g.region(0).block(0)
    branch = by_name(document, "cf.cond_br")
    uses = document.uses(entry.argument(0))
    assert [(u.kind, u.index, u.successor) for u in uses] == [
        ("operand", 0, None),
        ("successor_argument", 0, 0),
        ("successor_argument", 1, 1),
    ]
    assert uses[0].operation == by_name(document, "func.call")
    assert uses[1].operation == branch and uses[2].operation == branch
    call_result = by_name(document, "func.call").result(0)
    ((kind, index, successor),) = [(u.kind, u.index, u.successor) for u in document.uses(call_result)]
    assert (kind, index, successor) == ("successor_argument", 0, 1)
    # A block argument reached only through a branch dominates its own block.
    second = g.region(0).block(2)
    assert second.label is not None
    assert document.dominates(second.argument(1), second.operation(0))
    assert not document.dominates(second.argument(1), branch)


def test_callee_properties():
    document = lower(BRANCHES)
    call = by_name(document, "func.call")
    assert call.callee == "callee"
    assert call.callee_segments == ["callee"]
    assert call.callee_spelling == "@callee"
    assert document.lookup_symbol(call, call.callee) == by_name(document, "func.func", 0)
    assert by_name(document, "func.func", 1).signature == "(i32, i1) -> i32"


# ---- index builds without the interpreter lock ---------------------------------

BUILDING_QUERIES = {
    "uses": lambda d, op: d.uses(op.result(0)),
    "lookup_symbol": lambda d, op: d.lookup_symbol(op, "nothing"),
    "symbol_diagnostics": lambda d, op: d.symbol_diagnostics(),
    "dominates": lambda d, op: d.dominates(op.result(0), op),
}


@pytest.fixture(scope="module")
def big_baseline_file():
    name = "generic-1MB.mlir" if sanitized() else "generic-10MB.mlir"
    path = os.path.join("..", "shared", "corpus", "big", name)
    if not os.path.exists(path):
        from conftest import corpus_required

        if corpus_required():
            pytest.fail(f"{path} is missing; CI runs need the corpus")
        pytest.skip("corpus directory absent")
    return k.parse_file(path, registry=BASELINE)


def first_with_result(document):
    table = document.operation_table()
    for i in range(table.count):
        op = table.operation(i)
        if op.result_count() > 0:
            return op
    raise AssertionError("no operation has a result")


def times_seen_inside(work):
    """How often a second thread, waking every 0.1 ms, finds `work` running.
    While `work` holds the interpreter lock the thread cannot wake at all;
    when the lock is handed over between two bytecodes (the interpreter's
    switch interval) it wakes once or twice. Only a call that releases the
    lock for its whole length lets it wake again and again."""
    inside = [False]
    stop = [False]
    seen = [0]

    def watch():
        while not stop[0]:
            if inside[0]:
                seen[0] += 1
            time.sleep(0.0001)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        time.sleep(0.01)
        inside[0] = True
        work()
        inside[0] = False
    finally:
        stop[0] = True
        watcher.join()
    return seen[0]


@pytest.mark.parametrize("name", sorted(BUILDING_QUERIES))
def test_index_builds_release_the_interpreter_lock(big_baseline_file, name):
    # Each try asks a fresh document, whose index is not built yet; the
    # best of three tries counts, so that a busy machine cannot fail it.
    best = 0
    for _ in range(3):
        document = big_baseline_file.lower_best_effort().document
        op = first_with_result(document)
        best = max(best, times_seen_inside(lambda: BUILDING_QUERIES[name](document, op)))
        # Asked again, the index is current and the lock stays held.
        assert times_seen_inside(lambda: BUILDING_QUERIES[name](document, op)) <= 2
    assert best >= 5


# ---- waiting for a lock that an index build holds --------------------------------

REGISTRY_QUESTIONS = {
    "lookup_symbol": (lambda d, op, value: d.lookup_symbol(op, "@inner::@f"), "found"),
    "symbol_diagnostics": (lambda d, op, value: len(d.symbol_diagnostics()), 1),
    "dominates": (lambda d, op, value: d.dominates(value, op), True),
}


@pytest.mark.parametrize("name", sorted(REGISTRY_QUESTIONS))
def test_a_question_waiting_for_an_index_build_lets_other_threads_run(symbols, name):
    hooks = pytest.importorskip("kavrel._kavrel_testing")
    ask, expected = REGISTRY_QUESTIONS[name]
    main = by_name(symbols, "func.func", 1)
    call = by_name(symbols, "func.call", 0)
    argument = main.region(0).block(0).argument(0)
    found = by_name(symbols, "func.func", 0)
    # Asked once, so that the index is current and the question needs no
    # build of its own: only the lock stands in its way.
    ask(symbols, call, argument)
    timed_out, answers = [], []
    # Another thread holds the document's registry query lock, as a long
    # index build does (verify_semantics of a large document).
    holder = threading.Thread(
        target=lambda: timed_out.append(hooks.hold_registry_queries(symbols, 60.0)))
    holder.start()
    while not hooks.registry_queries_held():
        time.sleep(0.001)
    asker = threading.Thread(target=lambda: answers.append(ask(symbols, call, argument)))
    asker.start()
    try:
        # This thread runs on while the question waits. Had the asking thread
        # kept the interpreter lock, this sleep would end only when the hold
        # ran out.
        time.sleep(0.2)
        waiting = asker.is_alive()
    finally:
        hooks.release_registry_queries()
        holder.join()
        asker.join()
    assert timed_out == [False]
    assert waiting
    assert answers == [found if expected == "found" else expected]
