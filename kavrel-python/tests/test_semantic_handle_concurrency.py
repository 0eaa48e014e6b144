"""Concurrency: eight threads walk one document through handles while a
ninth reads its operation table and asks for uses. Every thread must finish
(no deadlock between the interpreter lock and the document's locks) with the
answers one thread gets alone."""

import sys
import threading

import kavrel._kavrel as k

FUNCTIONS = 200
CHAIN = 12
ROUNDS = 3


def program():
    lines = ['"builtin.module"() ({']
    for f in range(FUNCTIONS):
        lines.append('  "func.func"() ({')
        lines.append("  ^bb0(%a: i32, %b: i32):")
        previous = "%a"
        for i in range(CHAIN):
            lines.append(f'    %v{i} = "arith.addi"({previous}, %b) : (i32, i32) -> i32')
            previous = f"%v{i}"
        lines.append(f'    "func.return"({previous}) : (i32) -> ()')
        lines.append(f'  }}) {{function_type = (i32, i32) -> i32, sym_name = "f{f}"}} : () -> ()')
    lines.append("}) : () -> ()")
    return "\n".join(lines) + "\n"


def walk(document):
    """What a walk through the handles sees, as plain values."""
    table = document.operation_table()
    seen = []
    stack = [table.operation(i) for i in range(table.count) if table.root_flags[i]]
    while stack:
        op = stack.pop()
        seen.append((op.name, op.operand_count(), op.result_count(), hash(op)))
        for i in range(op.result_count()):
            value = op.result(i)
            seen.append((value.key, value.type_value.kind, op.result_type(i).spelling))
        for i in range(op.operand_count()):
            seen.append(op.operand(i).key)
        for i in range(op.attribute_count()):
            seen.append(op.attribute(i).spelling)
        for r in range(op.region_count()):
            region = op.region(r)
            for b in range(region.block_count()):
                block = region.block(b)
                seen.extend(block.argument(a).key for a in range(block.argument_count()))
                stack.extend(block.operation(o) for o in range(block.operation_count()))
    return seen


def table_and_uses(document):
    table = document.operation_table()
    answers = [table.name_code, table.name_bytes, table.root_flags, table.source_start]
    for i in range(0, table.count, 7):
        op = table.operation(i)
        for r in range(op.result_count()):
            answers.append([(u.kind, u.index, hash(u.operation)) for u in document.uses(op.result(r))])
    return answers


class TestHandleConcurrency:
    def test_concurrency_eight_walkers_and_a_table_reader_agree_with_one_thread(self):
        document = k.parse_text(program()).lower_best_effort().document
        # The reference answers come from a second document of the same text,
        # so that its indexes are built by the threads below, not here.
        alone = k.parse_text(program()).lower_best_effort().document
        expected_walk = [item if not isinstance(item, tuple) or len(item) != 4 else item[:3]
                         for item in walk(alone)]
        expected_table = table_and_uses(alone)
        assert len(expected_walk) > FUNCTIONS * CHAIN * 3
        assert len(expected_table) > FUNCTIONS

        def normalised_walk(seen):
            # Hashes include the document's address; compare everything else.
            return [item if not isinstance(item, tuple) or len(item) != 4 else item[:3]
                    for item in seen]

        def normalised_table(answers):
            return answers[:4] + [[u[:2] for u in uses] for uses in answers[4:]]

        results = {}
        failures = []
        start = threading.Barrier(9)

        def walker(slot):
            try:
                start.wait()
                for _ in range(ROUNDS):
                    results.setdefault(slot, []).append(normalised_walk(walk(document)))
            except BaseException as error:  # noqa: BLE001 - reported below
                failures.append((slot, repr(error)))

        def reader():
            try:
                start.wait()
                for _ in range(ROUNDS):
                    results.setdefault("table", []).append(normalised_table(table_and_uses(document)))
            except BaseException as error:  # noqa: BLE001
                failures.append(("table", repr(error)))

        interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-5)
        try:
            threads = [threading.Thread(target=walker, args=(i,)) for i in range(8)]
            threads.append(threading.Thread(target=reader))
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(timeout=300)
            assert not any(thread.is_alive() for thread in threads), "a thread is stuck"
        finally:
            sys.setswitchinterval(interval)

        assert failures == []
        for slot in range(8):
            assert results[slot] == [expected_walk] * ROUNDS
        assert results["table"] == [normalised_table(expected_table)] * ROUNDS

    def test_concurrency_first_element_spellings_of_one_attribute_view(self):
        # Threads race to fill one view's element spellings; every element
        # comes out with the spelling one thread alone gets.
        items = ", ".join(f'"s{i}"' for i in range(200))
        document = k.parse_text('"test.op"() {a = [' + items + "]} : () -> ()\n").lower_best_effort().document
        op = document.operation_table().operation(0)
        expected = [f'"s{i}"' for i in range(200)]
        for _ in range(20):
            view = op.attribute_by_name("a")
            seen = {}
            start = threading.Barrier(8)

            def read(slot):
                start.wait()
                seen[slot] = [view.element(i).spelling for i in range(200)]

            threads = [threading.Thread(target=read, args=(slot,)) for slot in range(8)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(timeout=60)
            assert not any(thread.is_alive() for thread in threads)
            assert all(seen[slot] == expected for slot in range(8))
