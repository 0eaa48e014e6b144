"""Random inputs the whole road: parse, lower best-effort in each retention
mode, validate, verify, print when complete, and compare with the round trip
of the printed text. Nothing may crash, and the process must not grow."""

import os
import textwrap

import pytest

from conftest import run_python, sanitized

DRIVER = textwrap.dedent(
    r'''
    import random, sys
    import kavrel._kavrel as k
    from random_inputs import random_input

    def statm_resident_bytes():
        with open("/proc/self/statm") as handle:
            return int(handle.read().split()[1]) * 4096

    rng = random.Random(int(sys.argv[1]))
    iterations = int(sys.argv[2])
    seeds = [
        b'"builtin.module"() ({\n  %0 = "a.c"() {value = 1 : i32} : () -> i32\n  %1 = "a.add"(%0, %0) : (i32, i32) -> i32\n}) : () -> ()\n',
        b'"f.f"() ({\n^bb0(%a: i32):\n  "cf.br"(%a)[^bb1] : (i32) -> ()\n^bb1(%b: i32):\n  "f.r"(%b) : (i32) -> ()\n}) {sym_name = "f", function_type = (i32) -> i32} : () -> ()\n',
        b'"a.b"(%0) ({^bb0(%x: i32): "c.d"() : () -> ()}) {k = dense<1> : tensor<2xi32>} : (i32) -> i32 loc(unknown)',
        b'%0:2 = "x.y"() <{p = 1}> : () -> (i32, f32)\n"x.z"(%0#1) : (f32) -> ()',
        b'#map = affine_map<(d0)[s0] -> (d0 floordiv 2 + s0)>\n!t = tensor<?x4xf32>\n"x.m"() {m = #map} : () -> !t',
        b'func.func @f(%a: i32) -> i32 { return %a : i32 }',
        b'{-# dialect_resources: { builtin: { r: "0x0400" } } #-}',
    ]
    registries = [None, k.DialectRegistry.core(), k.DialectRegistry.baseline()]
    modes = ["semantic", "syntax", "hybrid"]
    complete = 0
    checkpoint = None
    for i in range(iterations):
        data = random_input(rng, i, seeds, least_mutations=0)
        registry = registries[i % 3]
        file = k.parse_bytes(data, registry=registry)
        strict = file.lower_strict()
        assert (strict.document is None) != strict.semantically_complete
        for mode in modes:
            result = file.lower_best_effort(mode)
            d = result.document
            assert d.retention == mode
            assert d.semantically_complete == result.semantically_complete
            # The document also keeps the findings inside unparsed operations.
            assert len(d.diagnostics) >= len(result.diagnostics)
            d.statistics()
            d.validate_structure()
            try:
                d.verify_semantics()
            except k.SemanticVerificationError:
                pass
            if not d.semantically_complete:
                for printer in (d.canonical_bytes, d.custom_bytes):
                    try:
                        printer()
                        raise AssertionError("an incomplete document printed")
                    except ValueError:
                        pass
                assert not d.structurally_equal(d)
                continue
            complete += 1
            assert d.structurally_equal(d)
            for compact in (False, True):
                canonical = d.canonical_bytes(compact)
                d.custom_bytes(compact)
                again = k.parse_bytes(canonical).lower_best_effort(mode)
                if again.semantically_complete:
                    assert again.document.structurally_equal(d), (data, canonical)
                    assert d.structurally_equal(again.document)
                    if not file.diagnostics:
                        assert again.document.canonical_bytes(compact) == canonical, (
                            data, canonical, again.document.canonical_bytes(compact))
        if i == iterations // 5:
            checkpoint = statm_resident_bytes()
    print(complete, checkpoint, statm_resident_bytes())
    '''
)


def run_driver(seed, iterations):
    result = run_python(DRIVER.replace("sys.argv[1]", repr(str(seed))).replace(
        "sys.argv[2]", repr(str(iterations))))
    assert result.returncode == 0, result.stderr[-4000:]
    complete, checkpoint, final = map(int, result.stdout.split())
    return complete, checkpoint, final


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_random_inputs_take_the_whole_road(seed):
    complete, _, _ = run_driver(seed, 300 if sanitized() else 1500)
    # Enough inputs lower completely that printing and comparison run.
    assert complete > 50


def test_random_inputs_do_not_grow_the_process():
    if sanitized():
        pytest.skip("the sanitizer's quarantine keeps freed memory")
    _, checkpoint, final = run_driver(7, 10000)
    # After the first fifth, freed documents, files and texts are reused:
    # what a leak of even a few hundred bytes per iteration would exceed.
    assert final - checkpoint < 4 * 1024 * 1024, (checkpoint, final)


def test_a_forked_child_parses_and_lowers_while_threads_allocate():
    # Threads lower large inputs (taking and keeping large blocks) while the
    # main thread forks: every child must be able to do the same.
    code = textwrap.dedent(
        """
        import os, threading
        import kavrel._kavrel as k
        count = COUNT
        text = "".join(f'%v{i} = "a.b"() {{n = {i} : i64}} : () -> i64\\n' for i in range(count))
        stop = threading.Event()

        def churn():
            while not stop.is_set():
                k.parse_text(text).lower_best_effort().document.canonical_bytes()

        threads = [threading.Thread(target=churn) for _ in range(2)]
        for thread in threads:
            thread.start()
        try:
            for _ in range(8):
                pid = os.fork()
                if pid == 0:
                    d = k.parse_text(text).lower_strict().document
                    os._exit(0 if d.canonical_bytes().count(b"a.b") == count else 3)
                _, status = os.waitpid(pid, 0)
                assert os.waitstatus_to_exitcode(status) == 0, status
        finally:
            stop.set()
            for thread in threads:
                thread.join()
        print("ok")
        """
    )
    code = code.replace("COUNT", "4000" if sanitized() else "40000")
    result = run_python(code, timeout=300)
    assert result.returncode == 0, result.stderr[-4000:]
    assert result.stdout.strip() == "ok"
