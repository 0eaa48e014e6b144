"""Stress: the whole module under threads.

Every scenario runs its threads with a join timeout, so that a deadlock fails
the test instead of hanging the run. Each one loops for a bounded time
(KAVREL_STRESS_SECONDS, two seconds by default, a tenth of it under the
sanitizer runtime); set the variable higher for a long run on demand."""

import os
import sys
import threading
import time

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import run_python
from test_document import sanitized

JOIN_SECONDS = 300
STRESS_SECONDS = float(os.environ.get("KAVREL_STRESS_SECONDS", "2")) / (10 if sanitized() else 1)


def run_threads(targets, timeout=JOIN_SECONDS):
    """Runs each target on its own thread; re-raises the first failure and
    fails when a thread is still running after `timeout` seconds."""
    errors = []

    def guard(target):
        try:
            target()
        except BaseException as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=guard, args=(t,), daemon=True) for t in targets]
    for thread in threads:
        thread.start()
    deadline = time.monotonic() + timeout
    for thread in threads:
        thread.join(max(0.0, deadline - time.monotonic()))
        assert not thread.is_alive(), "a thread did not finish: deadlock or hang"
    if errors:
        raise errors[0]


def until_deadline():
    """Yields round numbers until the stress duration is spent (at least one)."""
    end = time.monotonic() + STRESS_SECONDS
    rounds = 0
    while rounds == 0 or time.monotonic() < end:
        yield rounds
        rounds += 1


def program(functions, chain=8):
    """Functions calling one another, each an add chain over its arguments."""
    lines = ['"builtin.module"() ({']
    for f in range(functions):
        lines.append('  "func.func"() ({')
        lines.append("  ^bb0(%a: i32, %b: i32):")
        previous = "%a"
        for i in range(chain):
            lines.append(f'    %v{i} = "arith.addi"({previous}, %b) : (i32, i32) -> i32')
            previous = f"%v{i}"
        callee = f"f{(f + 1) % functions}"
        lines.append(f'    %c = "func.call"({previous}, %b) {{callee = @{callee}}} : (i32, i32) -> i32')
        lines.append('    "func.return"(%c) : (i32) -> ()')
        lines.append(
            f'  }}) {{function_type = (i32, i32) -> i32, sym_name = "f{f}", tag = [1, 2, "x{f}"]}} : () -> ()'
        )
    lines.append("}) : () -> ()")
    return "\n".join(lines) + "\n"


def registry():
    # Under the func preset, closures know that `func.call` refers to its callee.
    return k.DialectRegistry.from_config(RegistryConfig(presets=["func", "arith"]))


def semantic(text):
    return k.parse_text(text, registry=registry()).lower_best_effort(retention="semantic").document


def operations(document, name=None):
    table = document.operation_table(name)
    return [table.operation(i) for i in range(table.count)]


class TestFirstUseConcurrency:
    """First use of lazily built state, raced from many threads at once."""

    def test_concurrency_baseline_registry_and_file_caches(self):
        text = program(60)
        for _ in until_deadline():
            file = k.parse_text(text)
            start = threading.Barrier(8)
            seen = {}

            def first_use(slot):
                start.wait()
                registry = k.DialectRegistry.baseline()
                table = file.syntax_table()
                operations_table = file.operation_table()
                seen[slot] = (
                    registry.operation_names(),
                    file.line_column(len(text) - 1),
                    len(file.diagnostics),
                    table.node_kind + table.node_start,
                    operations_table.operation_node + operations_table.result_offsets,
                )

            run_threads([lambda s=s: first_use(s) for s in range(8)])
            assert len({repr(v) for v in seen.values()}) == 1
            fresh = k.parse_text(text)
            assert seen[0][1] == fresh.line_column(len(text) - 1)
            assert seen[0][2] == len(fresh.diagnostics)
            assert seen[0][3] == fresh.syntax_table().node_kind + fresh.syntax_table().node_start

    def test_concurrency_attribute_element_spellings_of_many_views(self):
        document = semantic(program(40))
        functions = operations(document, "func.func")
        expected = ["1", "2"]
        for _ in until_deadline():
            views = [f.attribute_by_name("tag") for f in functions]
            start = threading.Barrier(6)
            seen = {}

            def read(slot):
                start.wait()
                seen[slot] = [[view.element(i).spelling for i in range(3)] for view in views]

            run_threads([lambda s=s: read(s) for s in range(6)])
            for index in range(len(functions)):
                spellings = [seen[slot][index] for slot in range(6)]
                assert all(s == spellings[0] for s in spellings)
                assert spellings[0][:2] == expected and spellings[0][2] == f'"x{index}"'

    def test_concurrency_import_of_the_module_in_fresh_interpreters(self):
        # Each interpreter imports the package from eight threads at once and
        # uses it; four interpreters do so side by side.
        code = (
            "import threading\n"
            "results = []\n"
            "start = threading.Barrier(8)\n"
            "def use():\n"
            "    start.wait()\n"
            "    import kavrel, kavrel._kavrel as k\n"
            "    results.append(k.parse_text('%x = \"t.c\"() : () -> i32\\n').operation_count)\n"
            "threads = [threading.Thread(target=use) for _ in range(8)]\n"
            "[t.start() for t in threads]\n"
            "[t.join(120) for t in threads]\n"
            "assert not any(t.is_alive() for t in threads)\n"
            "print(sorted(results))\n"
        )
        outcomes = [None] * 4

        def interpreter(slot):
            outcomes[slot] = run_python(code, timeout=JOIN_SECONDS)

        run_threads([lambda s=s: interpreter(s) for s in range(4)])
        for outcome in outcomes:
            assert outcome.returncode == 0, outcome.stderr
            counts = eval(outcome.stdout)  # a printed list of ints
            assert len(counts) == 8 and len(set(counts)) == 1


def index_answers(document):
    """Answers of the lazily indexed questions, as plain values."""
    ops = operations(document)
    functions = [op for op in ops if op.name == "func.func"]
    calls = [op for op in ops if op.name == "func.call"]
    adds = [op for op in ops if op.name == "arith.addi"]
    answers = []
    for op in adds[::5]:
        answers.append([(u.kind, u.index, u.operation.name) for u in document.uses(op.result(0))])
    for call in calls[::3]:
        target = document.lookup_symbol(call, call.callee)
        answers.append(None if target is None else target.symbol_name)
    for function in functions[::4]:
        block = function.region(0).block(0)
        first, last = block.operation(0), block.operation(block.operation_count() - 1)
        answers.append((document.dominates(first.result(0), last), document.dominates(last.operand(0), first)))
    answers.append([(op.name, message) for op, message in document.symbol_diagnostics()])
    answers.append(document.query(k.ops().filter(k.op("arith.addi")).users().count()))
    answers.append(document.query(k.ops().filter(k.op("func.call")).closure().count()))
    return answers


def touch_every_function(document):
    """Commits one edit that moves the revision, so that every lazily built
    index is rebuilt on the next question."""
    functions = operations(document, "func.func")
    with document.edit() as edit:
        for function in functions:
            edit.remove_attribute(function, "tag")


class TestCacheRebuildConcurrency:
    def test_concurrency_indexes_rebuilt_after_a_commit_agree_with_one_thread(self):
        text = program(80)
        alone = semantic(text)
        touch_every_function(alone)
        expected = index_answers(alone)
        assert len(expected) > 20
        for _ in until_deadline():
            document = semantic(text)
            index_answers(document)  # built once before the commit
            touch_every_function(document)
            start = threading.Barrier(8)
            seen = {}

            def ask(slot):
                start.wait()
                seen[slot] = index_answers(document)

            run_threads([lambda s=s: ask(s) for s in range(8)])
            assert all(seen[slot] == expected for slot in range(8))


class TestLongCallConcurrency:
    def test_concurrency_four_large_texts_parsed_and_lowered_on_four_threads(self):
        texts = [program(400 if sanitized() else 2500, chain=10 + i) for i in range(4)]
        series = [semantic(t).canonical_bytes() for t in texts]
        threaded = [None] * 4

        def lower(slot):
            threaded[slot] = semantic(texts[slot]).canonical_bytes()

        run_threads([lambda s=s: lower(s) for s in range(4)])
        assert threaded == series

    def test_concurrency_a_python_thread_runs_during_long_calls_and_commits(self):
        text = program(400 if sanitized() else 3000)
        document = semantic(text)
        done = threading.Event()
        ticks = []
        old_interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-3)

        def python_loop():
            while not done.is_set():
                ticks.append(time.monotonic())
                time.sleep(0)

        counted = []

        def long_calls():
            try:
                for _ in until_deadline():
                    before = len(ticks)
                    counted.append(document.query(k.ops().filter(k.op("arith.addi")).users().count()))
                    semantic(text)
                    touch = operations(document, "func.func")[0]
                    with document.edit() as edit:
                        edit.remove_attribute(touch, "tag")
                    counted.append(len(ticks) > before)
            finally:
                done.set()

        try:
            run_threads([python_loop, long_calls])
        finally:
            sys.setswitchinterval(old_interval)
        # The pure-Python thread advanced during the long calls.
        assert len(ticks) > 10
        assert any(item is True for item in counted)


def edit_fixture():
    document = semantic(program(4))
    ops = operations(document)
    functions = [op for op in ops if op.name == "func.func"]
    return document, functions


class TestEditStressConcurrency:
    def test_concurrency_readers_against_a_committing_writer(self):
        document, functions = edit_fixture()
        marker = functions[0].attribute_by_name("tag")
        block = functions[1].region(0).block(0)
        add = block.operation(0)
        spec = k.OperationSpec("arith.addi", [add.operand(0), add.operand(1)], [add.result_type(0)], add.function_type())
        survivors = {hash(f): f for f in functions}
        done = threading.Event()
        stale = []
        old_interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-5)

        def writer():
            try:
                for round_ in until_deadline():
                    with document.edit() as edit:
                        if round_ % 2:
                            edit.remove_attribute(functions[2], "marker")
                        else:
                            edit.set_attribute(functions[2], k.AttributeSpecHandle(marker, "marker"))
                    with document.edit() as edit:
                        edit.insert(block, 0, spec)
                    inserted = block.operation(0)
                    with document.edit() as edit:
                        edit.erase(inserted)
                    try:
                        inserted.name
                    except k.StaleHandleError:
                        stale.append(True)
            finally:
                done.set()

        def query_reader():
            last = -1
            while not done.is_set():
                revision = document.operation_table().revision
                count = document.query(k.ops().filter(k.op("arith.addi")).count())
                assert count in (4 * 8, 4 * 8 + 1)
                assert revision >= last
                last = revision

        def handle_walker():
            last = -1
            while not done.is_set():
                table = document.operation_table()
                assert table.revision >= last
                last = table.revision
                assert block.operation_count() in (10, 11)
                snapshot = dict(functions[2].attribute_snapshot())
                assert set(snapshot) - {"marker"} == {"function_type", "sym_name", "tag"}
                for function in functions:
                    assert survivors[hash(function)] == function

        try:
            run_threads([writer, query_reader, query_reader, handle_walker, handle_walker])
        finally:
            sys.setswitchinterval(old_interval)
        assert stale and all(stale)
        document.validate_structure()
        with document.edit():
            pass

    def test_concurrency_opposing_structural_comparisons_during_commits(self):
        a, fa = edit_fixture()
        b, fb = edit_fixture()
        done = threading.Event()
        results = []

        def committer(document, functions):
            marker = functions[0].attribute_by_name("tag")

            def run():
                # Each round sets an attribute and removes it again, so both
                # documents end as they started.
                for round_ in until_deadline():
                    target = functions[round_ % 4]
                    with document.edit() as edit:
                        edit.set_attribute(target, k.AttributeSpecHandle(marker, "marker"))
                    with document.edit() as edit:
                        edit.remove_attribute(target, "marker")

            return run

        def compare(x, y):
            def run():
                while not done.is_set():
                    results.append(x.structurally_equal(y))

            return run

        def commits():
            try:
                run_threads([committer(a, fa), committer(b, fb)])
            finally:
                done.set()

        run_threads([commits, compare(a, b), compare(b, a)])
        assert a.structurally_equal(b) and b.structurally_equal(a)
        assert all(isinstance(r, bool) for r in results)

    def test_concurrency_two_editors_with_failing_transactions(self):
        document, functions = edit_fixture()
        start = document.operation_table().revision
        marker = functions[3].attribute_by_name("tag")
        counts = {"commits": 0, "failures": 0}
        lock = threading.Lock()

        def editor(which):
            def run():
                function = functions[which]
                used = function.region(0).block(0).operation(0)
                marked = False
                last = start
                for round_ in until_deadline():
                    if round_ % 3 == 0:
                        # Erasing an operation whose result is still used
                        # fails; the attribute set before it must not land.
                        with pytest.raises((k.SemanticEditError, k.SemanticVerificationError,
                                            k.StructuralVerificationError)):
                            with document.edit() as edit:
                                edit.set_attribute(function, k.AttributeSpecHandle(marker, "failed"))
                                edit.erase(used)
                        assert function.attribute_by_name("failed") is None
                        assert used.name == "arith.addi"
                        with lock:
                            counts["failures"] += 1
                        continue
                    with document.edit() as edit:
                        if marked:
                            edit.remove_attribute(function, "marker")
                        else:
                            edit.set_attribute(function, k.AttributeSpecHandle(marker, "marker"))
                    marked = not marked
                    assert (function.attribute_by_name("marker") is not None) == marked
                    revision = document.operation_table().revision
                    assert revision > last
                    last = revision
                    with lock:
                        counts["commits"] += 1
                    if round_ > 300:
                        break

            return run

        run_threads([editor(0), editor(1)])
        assert counts["commits"] and counts["failures"]
        # One revision per commit, none for a failed transaction.
        assert document.operation_table().revision == start + counts["commits"]
        document.validate_structure()
        document.verify_semantics()


class TestPoisoningConcurrency:
    def test_concurrency_a_failure_under_the_write_lock_poisons_only_that_document(self):
        hooks = pytest.importorskip("kavrel._kavrel_testing")
        victim, functions = edit_fixture()
        other, _ = edit_fixture()
        handle = functions[0]
        readers_done = threading.Event()
        outcomes = []

        def reader(document):
            def run():
                # Readers racing the failure either read or are refused with
                # the poisoning error, never anything else.
                while not readers_done.is_set():
                    try:
                        outcomes.append(document.operation_table().count)
                    except ValueError as error:
                        assert str(error) == "semantic document lock is poisoned"
                        outcomes.append("poisoned")

            return run

        def fail():
            try:
                time.sleep(0.05)
                with pytest.raises(SystemError):
                    hooks.fail_under_write_lock(victim)
                time.sleep(0.05)
            finally:
                readers_done.set()

        run_threads([fail, reader(victim), reader(other)])
        assert "poisoned" in outcomes
        refused = [
            lambda: victim.operation_table(),
            lambda: victim.canonical_bytes(),
            lambda: victim.query(k.ops().count()),
            lambda: victim.uses(handle.region(0).block(0).argument(0)),
            lambda: handle.name,
            lambda: victim.structurally_equal(other),
            lambda: other.structurally_equal(victim),
        ]
        for access in refused:
            with pytest.raises(ValueError, match="^semantic document lock is poisoned$"):
                access()
        with pytest.raises(ValueError, match="^semantic document lock is poisoned$"):
            with victim.edit() as edit:
                edit.remove_attribute(handle, "tag")
        # The other document is untouched and still takes edits.
        with other.edit() as edit:
            edit.remove_attribute(operations(other, "func.func")[0], "tag")
        other.verify_semantics()
