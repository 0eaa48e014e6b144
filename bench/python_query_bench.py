#!/usr/bin/env python3
"""Speed of Document.query against the C++ evaluation of the same queries.

    python3.14 bench/python_query_bench.py [FILE] [--repeat N] [--rounds N]
                                           [--cpp PATH] [--convert N] [--cold]
                                           [--budget-only] [--fresh-runs N]

FILE defaults to the 10 MB generic-form corpus input, lowered best-effort
under the baseline registry. Times are CPU times of the evaluating thread. Each query of the query benchmark is evaluated
through Document.query (best of N calls) and by the C++ program
query_file_bench (--cpp, or build/*/query_file_bench) on the same file; the
difference is what the Python bridge adds: copying the expression out,
releasing and taking back the interpreter lock and the document lock, and
converting the output. Queries that yield operations end in `count()` on
both sides.

map_by and the closure are timed on a generated module of --functions
functions too (the corpus files hold function names as properties, which
string_attr does not read, and unregistered operations stop the closure).
Then the conversion alone: a flat document of --convert operations (one
million by default) is queried for its names and for its operations, and
the C++ time of the same evaluation is subtracted (each name becomes a str,
each operation a SemanticOperation handle).

Last, the budget check from Python (alone with --budget-only): the CPU time
per charged work unit of queries whose strings are long, their output
converted to str included (a hundred operations each holding its own
string of about 200,000 bytes: of 1- to 4-byte characters, of escapes, of
ASCII and one character beyond U+FFFF; string_attr, spellings, and the set
operators over two such streams), beside the median of ordinary queries on
the generated module. The work a query charges is found by running it
under smaller and smaller budgets. Each query is timed warm (best of
repeated calls in this process) and in --fresh-runs new processes (the
least of them), each of which makes its document and times the first
evaluation in it under the allocator's default policy, so that the memory
the query takes is fresh from the system.
"""

import argparse
import os
import subprocess
import sys
import time

from python_parse_bench import WARM_TUNABLES, best_of, cpp_figures, find_cpp

DEFAULT_FILE = os.path.join("..", "shared", "corpus", "big", "generic-10MB.mlir")
UNLIMITED = 2**64 - 1


def queries(operations):
    from kavrel.query import dialect, input, op, ops, result_type

    half = operations // 2
    overlap = operations // 10
    ten_nodes = ((dialect("arith") | dialect("scf")) & ~op("arith.constant")
                 & (result_type("i32") | result_type("i1") | result_type("f32")))
    # name -> (query, work budget, whether it must run out of work)
    return {
        "names_tally": (ops().names().tally(), UNLIMITED, False),
        "filter_ten_nodes": (ops().filter(ten_nodes).count(), UNLIMITED, False),
        "count": (ops().count(), UNLIMITED, False),
        "map_by": (ops().filter(op("func.func")).map_by(
            input().string_attr("sym_name").one(),
            input().attributes("function_type").spellings()), UNLIMITED, False),
        "subtree_of_the_root": (ops().head(1).subtree().count(), UNLIMITED, False),
        "users_of_every_operation": (ops().users().count(), UNLIMITED, False),
        "closure_from_every_function": (
            ops().filter(op("func.func")).children().fixpoint(input().closure()).count(),
            UNLIMITED, False),
        "union_of_two_halves": (
            ops().head(half).union(ops().reverse().head(half)).count(), UNLIMITED, False),
        "intersect_of_two_halves": (
            ops().head(half + overlap).intersect(ops().reverse().head(half + overlap)).count(),
            UNLIMITED, False),
        "union_per_operation": (
            ops().where_exists(input().parent().union(input().users())).count(),
            UNLIMITED, False),
        "runaway_fixpoint": (
            ops().filter(op("scf.for")).head(1).fixpoint(input().subtree()),
            10 * operations, True),
        "names": (ops().names(), UNLIMITED, False),
        "operations": (ops(), UNLIMITED, False),
    }


def cpu_best_of(repeat, work):
    """The least CPU time of this thread over `repeat` calls, and the last
    result. CPU time, on both sides, because the shared machine's load makes
    wall-clock time wait for a core; the evaluation runs on the calling
    thread even with the interpreter lock released."""
    return best_of(repeat, work, clock=time.thread_time)


def evaluate(document, query, max_work, fails):
    """Whether the query ended as expected: with an output, or out of work."""
    try:
        document.query(query, max_work=max_work, max_items=UNLIMITED)
    except ValueError as error:
        return fails and "work limit" in str(error)
    return not fails


def write_temporary(data):
    path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"kavrel-query-{os.getpid()}.mlir")
    with open(path, "wb") as handle:
        handle.write(data)
    return path


def flat_module(count):
    return ('"builtin.module"() ({\n' + '  "test.op"() : () -> ()\n' * count
            + "}) : () -> ()\n").encode()


def function_module(count):
    """Functions whose names and types are attributes (the corpus files keep
    them as properties, which string_attr does not read)."""
    body = "".join(
        f'  "func.func"() ({{\n    %c = "arith.constant"() {{value = {i} : i32}} : () -> i32\n'
        f'    "func.return"(%c) : (i32) -> ()\n  }}) {{sym_name = "f{i}", '
        f"function_type = () -> i32}} : () -> ()\n"
        for i in range(count))
    return ('"builtin.module"() ({\n' + body + "}) : () -> ()\n").encode()


def compare(k, path, args, program, only=None):
    """Best seconds of each query from Python and from the C++ program (None
    for a query that fails on this input), taking turns round after round
    so that a burst of other work on a shared machine slows one round of
    each side rather than one side alone."""
    from kavrel.query import ops

    baseline = k.DialectRegistry.baseline()
    document = k.parse_file(path, registry=baseline).lower_best_effort().document
    operations = document.query(ops().count(), max_items=UNLIMITED)
    named = {n: q for n, q in queries(operations).items() if only is None or n in only}
    python = {}
    cpp = {} if program else None
    flags = [f"--benchmark_filter=^({'|'.join(named)})(/|$)"]
    for _ in range(args.rounds):
        for name, (query, max_work, fails) in named.items():
            if python.get(name, 0) is None:
                continue
            seconds, succeeded = cpu_best_of(args.repeat,
                                         lambda: evaluate(document, query, max_work, fails))
            python[name] = min(python.get(name, seconds), seconds) if succeeded else None
        if cpp is not None:
            figures = cpp_figures(program, path, *flags, clock="cpu_time")
            if figures is None:
                cpp = None
            else:
                for name, value in figures.items():
                    cpp[name] = min(cpp.get(name, value), value)
    return operations, python, cpp


# The texts of the long-string shapes: a character repeated to about
# 200,000 bytes (of 1 to 4 bytes; a control character or a newline, which
# the literal holds as escapes of 3 and 2 bytes), or ASCII letters and one
# character beyond U+FFFF, which makes the str hold four bytes per
# character. Each is the literal's body, as the module's text spells it.
LONG_TEXTS = {
    "1-byte": "x" * 200_000,
    "2-byte": "\u00e9" * 100_000,
    "3-byte": "\u20ac" * 66_666,
    "4-byte": "\U0001f600" * 50_000,
    "hex escapes": "\\01" * 66_666,
    "newline escapes": "\\n" * 100_000,
    "one wide character": "x" * 199_996 + "\U0001f600",
}


def long_strings_module(kind, count=100):
    """`count` operations each holding its own string of the kind's text,
    ending in its index."""
    text = LONG_TEXTS[kind]
    return ('"builtin.module"() ({\n' + "".join(
        f'  "t.s"() {{s = "{text}{i}"}} : () -> ()\n' for i in range(count))
        + "}) : () -> ()\n")


def charged_work(document, query):
    """The least max_work under which the query succeeds: the work it
    charges."""
    low, high = 0, 1
    while not evaluate(document, query, high, False):
        low, high = high + 1, 2 * high
    while low < high:
        middle = (low + high) // 2
        if evaluate(document, query, middle, False):
            high = middle
        else:
            low = middle + 1
    return low


def budget_cases():
    """name -> (document kind: a long text's kind, or None for the
    generated module; the query), ordinary queries first."""
    from kavrel.query import dialect, input, op, ops, result_type

    ten_nodes = ((dialect("arith") | dialect("scf")) & ~op("arith.constant")
                 & (result_type("i32") | result_type("i1") | result_type("f32")))
    strings = ops().string_attr("s")
    cases = {
        "names_tally": (None, ops().names().tally()),
        "filter_ten_nodes": (None, ops().filter(ten_nodes).count()),
        "count": (None, ops().count()),
        "map_by": (None, ops().filter(op("func.func")).map_by(
            input().string_attr("sym_name").one(),
            input().attributes("function_type").spellings())),
        "names": (None, ops().names()),
    }
    for kind in LONG_TEXTS:
        cases[f"string_attr, {kind}"] = (kind, strings)
    cases["string_attr count, 1-byte"] = ("1-byte", strings.count())
    cases["attributes spellings, 1-byte"] = ("1-byte", ops().attributes("s").spellings())
    cases["union, 1-byte"] = ("1-byte", strings.union(strings))
    cases["intersect, 1-byte"] = ("1-byte", strings.intersect(strings))
    cases["difference, 1-byte"] = ("1-byte", strings.difference(strings))
    cases["union, 3-byte"] = ("3-byte", strings.union(strings))
    return cases


def budget_document(k, kind, functions):
    if kind is None:
        return k.parse_bytes(function_module(functions)).lower_best_effort().document
    return k.parse_text(long_strings_module(kind)).lower_best_effort().document


def fault_in_mapped_files():
    """Faults in every page of every file the process maps (its code and
    the libraries', their constant data), so that a fresh process's timed
    query does not include reading code it runs for the first time, which
    every program pays once."""
    import ctypes

    libc = ctypes.CDLL(None, use_errno=True)
    libc.madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    populate_read = 22  # MADV_POPULATE_READ; kernels without it refuse harmlessly
    with open("/proc/self/maps") as maps:
        for line in maps:
            fields = line.split()
            if len(fields) < 6 or not fields[5].startswith("/") or not fields[1].startswith("r"):
                continue
            start, end = (int(bound, 16) for bound in fields[0].split("-"))
            libc.madvise(start, end - start, populate_read)


def fresh_child(k, name, functions):
    """In a new process: makes the case's document, then prints the CPU
    seconds of the first evaluation of its query, its output converted."""
    kind, query = budget_cases()[name]
    document = budget_document(k, kind, functions)
    fault_in_mapped_files()
    start = time.thread_time()
    output = document.query(query, max_work=UNLIMITED, max_items=UNLIMITED)
    seconds = time.thread_time() - start
    del output
    print(f"{seconds:.9f}")


def fresh_seconds(name, args):
    """The least CPU seconds of the case's first evaluation in each of
    --fresh-runs new processes, which start with the allocator's default
    policy; None when no child reported."""
    env = {key: value for key, value in os.environ.items() if key != "GLIBC_TUNABLES"}
    command = [sys.executable, os.path.abspath(__file__), "--fresh-child", name,
               "--functions", str(args.functions)]
    best = None
    for _ in range(args.fresh_runs):
        run = subprocess.run(command, env=env, capture_output=True, text=True, check=False)
        if run.returncode == 0 and run.stdout.strip():
            seconds = float(run.stdout.split()[-1])
            best = seconds if best is None else min(best, seconds)
    return best


def budget_check(k, args):
    """CPU time per charged unit of the long-string shapes from Python,
    beside the median of ordinary queries on the generated module: warm
    (best of repeated calls in this process) and from fresh processes."""
    repeat = max(3, args.repeat // 4)
    documents = {}
    figures = {}
    for name, (kind, query) in budget_cases().items():
        if kind not in documents:
            documents[kind] = budget_document(k, kind, args.functions)
        work = charged_work(documents[kind], query)
        warm, _ = cpu_best_of(repeat, lambda: documents[kind].query(
            query, max_work=UNLIMITED, max_items=UNLIMITED))
        fresh = fresh_seconds(name, args) if args.fresh_runs else None
        figures[name] = (kind is None, work, warm / work, fresh / work if fresh else None)
    report_budget(figures, args)


def median_of(values):
    values = sorted(values)
    return values[len(values) // 2] if values else None


def report_budget(figures, args):
    ordinary = [f for f in figures.values() if f[0]]
    warm = median_of([f[2] for f in ordinary])
    fresh = median_of([f[3] for f in ordinary if f[3]])
    print(f"budget check: ordinary queries on {args.functions} generated functions, median "
          f"{warm * 1e9:.1f} ns per unit warm" + (
              f", {fresh * 1e9:.1f} ns in fresh processes (least of {args.fresh_runs})"
              if fresh else ""))
    print(f"{'query':<34}{'warm':>24}{'fresh process':>26}{'units':>10}")
    for name, (is_ordinary, work, warm_unit, fresh_unit) in figures.items():
        fresh_text = (f"{fresh_unit * 1e9:9.1f} ns = {fresh_unit / fresh:5.2f} x"
                      if fresh_unit and fresh else f"{'-':>22}")
        print(f"{name:<34}{warm_unit * 1e9:9.1f} ns = {warm_unit / warm:5.2f} x  {fresh_text}  "
              f"{work:>9}{'' if is_ordinary else '  (shape)'}")


def report(title, operations, python, cpp):
    print(f"{title}: {operations} operations")
    print(f"{'query':<30}{'Python':>11}{'C++':>11}  Python over C++")
    for name, seconds in python.items():
        reference = cpp.get(name) if cpp else None
        if seconds is None:
            print(f"{name:<30}{'fails on this input':>22}")
        elif reference:
            print(f"{name:<30}{seconds * 1e3:8.2f} ms{reference * 1e3:8.2f} ms  "
                  f"{seconds / reference - 1:+7.1%}  ({(seconds - reference) * 1e3:+.2f} ms)")
        else:
            print(f"{name:<30}{seconds * 1e3:8.2f} ms{'-':>11}")
    if cpp is None:
        print("C++ query_file_bench: not built or did not report")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", nargs="?", default=DEFAULT_FILE)
    # Twenty calls: with five, a loaded machine leaves a few queries 20% slow
    # on one side by chance.
    parser.add_argument("--repeat", type=int, default=20, help="Python calls per round")
    parser.add_argument("--rounds", type=int, default=2,
                        help="rounds in which Python and the C++ program take turns")
    parser.add_argument("--cpp", help="path of the C++ query_file_bench program")
    parser.add_argument("--functions", type=int, default=20_000,
                        help="functions of the generated module that map_by runs on")
    parser.add_argument("--convert", type=int, default=1_000_000,
                        help="operations of the document whose names are converted")
    parser.add_argument("--cold", action="store_true",
                        help="keep the allocator's default policy (fresh pages every call)")
    parser.add_argument("--budget-only", action="store_true",
                        help="run only the CPU per charged unit of the long-string shapes")
    parser.add_argument("--fresh-runs", type=int, default=3,
                        help="new processes per query of the budget check (0: none)")
    parser.add_argument("--fresh-child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.fresh_child:
        import kavrel._kavrel as k

        fresh_child(k, args.fresh_child, args.functions)
        return
    if not args.budget_only and not os.path.exists(args.file):
        sys.exit(f"input {args.file} not found")
    if not args.cold and os.environ.get("GLIBC_TUNABLES") != WARM_TUNABLES:
        env = dict(os.environ, GLIBC_TUNABLES=WARM_TUNABLES)
        os.execve(sys.executable, [sys.executable, *sys.argv], env)

    import kavrel._kavrel as k
    from kavrel.query import ops

    if args.budget_only:
        budget_check(k, args)
        return
    program = find_cpp(args.cpp, "query_file_bench")
    print(f"allocator:  {'default (cold)' if args.cold else 'freed memory kept (warm)'}; "
          f"best of {args.rounds} rounds of {args.repeat} calls")
    report(args.file, *compare(k, args.file, args, program))

    path = write_temporary(function_module(args.functions))
    try:
        report(f"{args.functions} generated functions", *compare(k, path, args, program,
                                                                 only={"map_by", "closure_from_every_function"}))
    finally:
        os.unlink(path)

    # The conversion of a million strings and of a million handles: the
    # same queries on a flat document, less their C++ evaluation.
    if args.convert:
        path = write_temporary(flat_module(args.convert))
        try:
            count, python, cpp = compare(k, path, args, program, only={"names", "operations"})
        finally:
            os.unlink(path)
        for name, what in (("names", "strings"), ("operations", "handles")):
            seconds = python[name]
            print(f"{name} of {count} operations: {seconds * 1e3:.1f} ms from Python", end="")
            evaluation = cpp.get(name) if cpp else None
            if evaluation:
                print(f", {evaluation * 1e3:.1f} ms in C++: conversion "
                      f"{(seconds - evaluation) * 1e3:.1f} ms "
                      f"({(seconds - evaluation) / count * 1e9:.0f} ns per {what[:-1]})")
            else:
                print()
    budget_check(k, args)


if __name__ == "__main__":
    main()
