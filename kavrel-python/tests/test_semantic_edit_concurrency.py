"""Edit transactions under threads: commits of two threads to one document
in turn, readers meanwhile, and overlapping calls on one transaction."""

import sys
import threading

import pytest

import kavrel._kavrel as k
from test_document import sanitized

# Two functions, one block each; every writer thread edits only its own
# block, so that it can find what it inserted.
FUNCTION = (
    '  "func.func"() ({\n'
    "  ^entry(%a: i32):\n"
    '    "func.return"(%a) : (i32) -> ()\n'
    '  }) {function_type = (i32) -> (i32), sym_name = "NAME"} : () -> ()\n'
)
PROGRAM = (
    '"builtin.module"() ({\n'
    + FUNCTION.replace("NAME", "f")
    + FUNCTION.replace("NAME", "g")
    + '  %d = "test.def"() : () -> i32\n'
    + "}) : () -> ()\n"
)
COMMITS = 20 if sanitized() else 60
JOIN_SECONDS = 120


def run_threads(targets):
    errors = []

    def guard(target):
        try:
            target()
        except BaseException as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=guard, args=(t,)) for t in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(JOIN_SECONDS)
        assert not thread.is_alive(), "deadlock"
    if errors:
        raise errors[0]


class TestEditConcurrency:
    def test_concurrency_two_writers_commit_in_turn_while_readers_walk(self):
        document = k.parse_text(PROGRAM).lower_best_effort(retention="semantic").document
        table = document.operation_table()
        ops = [table.operation(i) for i in range(table.count)]
        definition = next(op for op in ops if op.name == "test.def")
        spec = k.OperationSpec("test.def", [], [definition.result_type(0)], definition.function_type())
        functions = [op for op in ops if op.name == "func.func"]
        start = table.revision
        inserted = {0: [], 1: []}
        done = threading.Event()
        old_interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-5)

        def writer(which):
            block = functions[which].region(0).block(0)
            seen = []
            previous = None
            for _ in range(COMMITS):
                with document.edit() as edit:
                    edit.insert(block, 0, spec)
                    if previous is not None:
                        edit.erase(previous)
                if previous is not None:
                    with pytest.raises(k.StaleHandleError):
                        previous.name
                previous = block.operation(0)
                assert previous.name == "test.def"
                assert block.operation_count() == 2
                inserted[which].append(previous.result(0).key)
                seen.append(document.operation_table().revision)
            assert seen == sorted(seen) and len(set(seen)) == len(seen)

        def reader():
            last = start
            while not done.is_set():
                table = document.operation_table()
                assert table.revision >= last
                last = table.revision
                # One snapshot: each function holds its return and at most
                # one inserted operation, never two nor a half-made one.
                text = document.canonical_bytes()
                assert 1 <= text.count(b'"test.def"') <= 3
                for function in functions:
                    block = function.region(0).block(0)
                    count = block.operation_count()
                    assert count in (1, 2)

        readers = [threading.Thread(target=reader) for _ in range(2)]
        try:
            for thread in readers:
                thread.start()
            run_threads([lambda: writer(0), lambda: writer(1)])
        finally:
            done.set()
            for thread in readers:
                thread.join(JOIN_SECONDS)
            sys.setswitchinterval(old_interval)
        assert not any(thread.is_alive() for thread in readers)
        assert document.operation_table().revision == start + 2 * COMMITS
        keys = inserted[0] + inserted[1]
        assert len(set(keys)) == len(keys)
        document.validate_structure()
        # The lock is not poisoned: reading and editing still work.
        with document.edit():
            pass
        assert document.operation_table().revision == start + 2 * COMMITS + 1

    def test_concurrency_a_call_during_the_commit_is_refused(self):
        count = 2000 if sanitized() else 40000
        lines = [f'%v{i} = "test.def"() : () -> i32\n' for i in range(count)]
        document = k.parse_text("".join(lines)).lower_best_effort(retention="semantic").document
        table = document.operation_table()
        edit = document.edit()
        edit.__enter__()
        messages = set()
        committing = threading.Event()
        finished = threading.Event()

        def commit():
            committing.set()
            try:
                edit.__exit__(None, None, None)
            finally:
                finished.set()

        def caller():
            committing.wait(JOIN_SECONDS)
            while not finished.is_set():
                try:
                    edit.compact_pools()
                except RuntimeError as error:
                    messages.add(str(error))

        old_interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-5)
        try:
            run_threads([commit, caller])
        finally:
            sys.setswitchinterval(old_interval)
        assert "semantic edit is already in use" in messages
        assert messages <= {
            "semantic edit is already in use",
            "semantic edit commands require an active context manager",
        }
        assert document.operation_table().revision == table.revision + 1

    def test_concurrency_readers_of_another_document_run_during_a_commit(self):
        count = 2000 if sanitized() else 40000
        big = k.parse_text("".join(f'%v{i} = "test.def"() : () -> i32\n' for i in range(count))).lower_best_effort(
            retention="semantic"
        ).document
        small = k.parse_text('%v = "test.def"() : () -> i32\n').lower_best_effort().document
        finished = threading.Event()
        reads = []

        def commit():
            try:
                with big.edit():
                    pass
            finally:
                finished.set()

        started = threading.Event()

        def read():
            started.set()
            while True:
                reads.append(small.operation_table().count)
                if finished.is_set():
                    break

        def commit_after_the_reader_started():
            started.wait(JOIN_SECONDS)
            commit()

        run_threads([commit_after_the_reader_started, read])
        assert reads and set(reads) == {1}
