#!/usr/bin/env python3
"""Speed of the Python parse functions, the packed syntax tables and the
road from a file to its printed document.

    python3.14 bench/python_parse_bench.py [FILE] [--repeat N] [--rounds N]
                                           [--cpp PATH] [--steps-cpp PATH]
                                           [--mlir-opt PATH] [--warm]

FILE defaults to the 50 MB generic-form corpus input. Reports the best of N
runs of parse_file and parse_bytes, File.syntax_table() and
File.operation_table(); beside them the C++ benchmark program parse_bench
(--cpp, or build/*/parse_bench) on the same file, and LLVM's mlir-opt
(--mlir-opt, MLIR_OPT, or the newest mlir-opt-NN on the PATH) reading it and
printing it in generic form.

The document road: parse_file, File.lower_best_effort(),
Document.verify_semantics() (of a freshly lowered document each time) and
Document.canonical_bytes(), each beside the same step of the C++ program
document_steps_bench (--steps-cpp, or build/*/document_steps_bench) in the
same run. A document that lowers with findings is neither verified nor
printed.

By default the interpreter runs as users run it, with the allocator's
default settings. The C++ programs time warm runs (freed memory stays with
the process); --warm runs this script under the same allocator policy
(glibc's tunables, set before the interpreter starts), for a like-for-like
view of the work alone.
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time

WARM_TUNABLES = "glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=2147483647"
DEFAULT_FILE = os.path.join("..", "shared", "corpus", "big", "generic-50MB.mlir")
HANDLES_FILE = os.path.join("..", "shared", "corpus", "big", "generic-10MB.mlir")


def best_of(repeat, work, clock=time.perf_counter):
    best = float("inf")
    result = None
    for _ in range(repeat):
        # Free the previous result outside the timed region.
        result = None
        start = clock()
        result = work()
        best = min(best, clock() - start)
    return best, result


def cpp_figures(program, path, *flags, clock="real_time"):
    """Seconds of the C++ benchmark's fastest warm runs by benchmark name,
    and of its first parse, or None when it cannot run. `flags` go to the
    program after the path; `clock` is "real_time" or "cpu_time"."""
    try:
        run = subprocess.run([program, path, "--benchmark_format=json", *flags], capture_output=True,
                             text=True, timeout=900, check=True)
    except (OSError, subprocess.SubprocessError):
        return None
    text = run.stdout
    start = text.find("{\n")
    if start < 0:
        return None
    try:
        report = json.loads(text[start:])
    except json.JSONDecodeError:
        return None
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    figures = {}
    for entry in report.get("benchmarks", []):
        if entry.get("aggregate_name") == "min":
            name = entry["run_name"].split("/")[0]
            figures[name] = entry[clock] * scale[entry.get("time_unit", "ns")]
    first = re.search(r"first parse:\s+([0-9.]+) s wall", text[:start])
    if first:
        figures["first parse"] = float(first.group(1))
    return figures


def find_cpp(explicit, name="parse_bench"):
    if explicit:
        return explicit
    # The build scripts/dev keeps current first; other build directories may
    # hold stale or differently configured programs.
    preferred = os.path.join("build", "dev", name)
    if os.path.exists(preferred):
        return preferred
    found = sorted(glob.glob(os.path.join("build", "*", name)))
    return found[0] if found else None


def document_road(k, path, repeat):
    """Best seconds of each Python step from the file to its canonical text,
    by the C++ benchmark's names; None for a step that could not run."""
    figures = {}
    figures["read_lex_and_parse"], file = best_of(repeat, lambda: k.parse_file(path))
    figures["lower_best_effort"], result = best_of(repeat, file.lower_best_effort)
    document = result.document
    if not document.semantically_complete:
        figures["verify_semantics"] = figures["canonical_bytes"] = None
        return figures, result
    best = float("inf")
    for _ in range(repeat):
        fresh = file.lower_best_effort().document
        start = time.perf_counter()
        fresh.verify_semantics()
        best = min(best, time.perf_counter() - start)
        fresh = None
    figures["verify_semantics"] = best
    figures["canonical_bytes"], _ = best_of(repeat, document.canonical_bytes)
    return figures, result


def walk_handles(table):
    """Walks every operation from the roots; returns the operations seen and
    the handle reads made (each property read or method call on a handle or
    view)."""
    operations = reads = 0
    stack = [table.operation(i) for i in range(table.count) if table.root_flags[i]]
    while stack:
        op = stack.pop()
        op.name
        op.operand_count()
        result_count = op.result_count()
        for i in range(result_count):
            op.result_type(i).kind
        region_count = op.region_count()
        reads += 4 + 2 * result_count + region_count
        operations += 1
        for r in range(region_count):
            region = op.region(r)
            block_count = region.block_count()
            reads += 1 + block_count
            for b in range(block_count):
                block = region.block(b)
                count = block.operation_count()
                reads += 1 + count
                stack.extend(block.operation(o) for o in range(count))
    return operations, reads


def handle_figures(k, path, repeat):
    """Seconds of the best lowering, operation table and handle walk of one
    document, with the walk's operation and read counts."""
    file = k.parse_file(path)
    lower_time, result = best_of(repeat, file.lower_best_effort)
    document = result.document
    table_time, table = best_of(repeat, document.operation_table)
    walk_time, (operations, reads) = best_of(repeat, lambda: walk_handles(table))
    assert operations == table.count, "the walk missed operations"
    return {"lower": lower_time, "table": table_time, "walk": walk_time,
            "operations": operations, "reads": reads}


def find_mlir_opt(explicit):
    if explicit or os.environ.get("MLIR_OPT"):
        return explicit or os.environ["MLIR_OPT"]
    versions = []
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        for candidate in glob.glob(os.path.join(directory, "mlir-opt-*")):
            suffix = candidate.rsplit("-", 1)[1]
            if suffix.isdigit():
                versions.append((int(suffix), candidate))
    if versions:
        return max(versions)[1]
    return shutil.which("mlir-opt")


def mlir_opt_seconds(program, path, runs):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        try:
            subprocess.run([program, "--allow-unregistered-dialect", "--mlir-print-op-generic",
                            path, "-o", os.devnull], check=True, stderr=subprocess.DEVNULL,
                           timeout=900)
        except (OSError, subprocess.SubprocessError):
            return None
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def line(label, seconds, megabytes, note=""):
    print(f"{label:<34}{seconds * 1e3:9.1f} ms  {megabytes / seconds:8.1f} MB/s  {note}".rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", nargs="?", default=DEFAULT_FILE)
    parser.add_argument("--repeat", type=int, default=5, help="Python calls per round")
    parser.add_argument("--rounds", type=int, default=3,
                        help="rounds in which Python and the C++ program take turns")
    parser.add_argument("--cpp", help="path of the C++ parse_bench program")
    parser.add_argument("--mlir-opt", help="path of LLVM's mlir-opt")
    parser.add_argument("--steps-cpp", help="path of the C++ document_steps_bench program")
    parser.add_argument("--mlir-opt-runs", type=int, default=1)
    parser.add_argument("--handles-file", default=HANDLES_FILE,
                        help="input of the handle walk and operation table figures")
    parser.add_argument("--handles-only", action="store_true",
                        help="report only the handle and operation table figures")
    parser.add_argument("--warm", action="store_true",
                        help="keep freed memory with the process, as the C++ programs do")
    args = parser.parse_args()
    if not os.path.exists(args.file):
        sys.exit(f"input {args.file} not found")
    if args.warm and os.environ.get("GLIBC_TUNABLES") != WARM_TUNABLES:
        env = dict(os.environ, GLIBC_TUNABLES=WARM_TUNABLES)
        os.execve(sys.executable, [sys.executable, *sys.argv], env)

    import kavrel._kavrel as k

    if args.handles_only:
        report_handles(k, args)
        return

    size = os.path.getsize(args.file)
    megabytes = size / 1e6
    with open(args.file, "rb") as handle:
        data = handle.read()

    # Python and C++ take turns, round after round, and each keeps its
    # fastest figure: a burst of other work on a shared machine then slows
    # one round of each side rather than one side alone.
    program = find_cpp(args.cpp)
    steps_program = find_cpp(args.steps_cpp, "document_steps_bench")
    file_time = bytes_time = float("inf")
    cpp = {} if program else None
    steps = {}
    steps_cpp = {} if steps_program else None
    lowering = None
    for _ in range(args.rounds):
        figures, lowering = document_road(k, args.file, args.repeat)
        for name, value in figures.items():
            if value is not None:
                steps[name] = min(steps.get(name, value), value)
        if steps_cpp is not None:
            figures = cpp_figures(steps_program, args.file)
            if figures is None:
                steps_cpp = None
            else:
                for name, value in figures.items():
                    steps_cpp[name] = min(steps_cpp.get(name, value), value)
        seconds, file = best_of(args.repeat, lambda: k.parse_file(args.file))
        file_time = min(file_time, seconds)
        seconds, _ = best_of(args.repeat, lambda: k.parse_bytes(data))
        bytes_time = min(bytes_time, seconds)
        if cpp is not None:
            figures = cpp_figures(program, args.file)
            if figures is None:
                cpp = None
            else:
                for name, value in figures.items():
                    cpp[name] = min(cpp.get(name, value), value)
    table_time, table = best_of(args.repeat, file.syntax_table)
    ops_time, ops = best_of(args.repeat, file.operation_table)
    column_bytes = sum(len(getattr(table, name)) for name in (
        "node_kind", "node_start", "node_end", "node_subtree_end", "node_flags",
        "token_kind", "token_start", "token_end"))

    print(f"input:      {args.file} ({size} bytes)")
    print(f"allocator:  {'freed memory kept (warm)' if args.warm else 'default settings'}; "
          f"best of {args.rounds} rounds of {args.repeat} calls")
    print(f"tokens / nodes / operations: {file.token_count} / {file.node_count} / "
          f"{file.operation_count}; {len(file.diagnostics)} diagnostics")
    line("parse_file", file_time, megabytes)
    line("parse_bytes", bytes_time, megabytes)
    print(f"{'syntax_table()':<34}{table_time * 1e3:9.1f} ms  "
          f"{table_time / file_time:8.3f} of parse_file ({column_bytes / 1e6:.1f} MB of columns)")
    print(f"{'operation_table()':<34}{ops_time * 1e3:9.1f} ms  "
          f"{ops_time / file_time:8.3f} of parse_file")

    if cpp is None:
        print("C++ parse_bench:                  not built or did not report")
    else:
        if "read_lex_and_parse" in cpp:
            seconds = cpp["read_lex_and_parse"]
            line("C++ read, lex and parse", seconds, megabytes,
                 f"parse_file costs {file_time / seconds - 1:+.1%}")
        if "lex_and_parse" in cpp:
            seconds = cpp["lex_and_parse"]
            line("C++ lex and parse", seconds, megabytes,
                 f"parse_bytes (which copies its input) costs {bytes_time / seconds - 1:+.1%}")
        if "first parse" in cpp:
            line("C++ first parse of a process", cpp["first parse"], megabytes)

    print(f"document: {len(lowering.diagnostics)} lowering findings; "
          f"{'complete' if lowering.semantically_complete else 'incomplete (not verified or printed)'}")
    for name, label in (("read_lex_and_parse", "parse_file"),
                        ("lower_best_effort", "lower_best_effort()"),
                        ("verify_semantics", "verify_semantics()"),
                        ("canonical_bytes", "canonical_bytes()")):
        if name not in steps:
            print(f"{label:<34}not run")
            continue
        note = "C++ document_steps_bench not built or did not report"
        if steps_cpp is not None and name in steps_cpp:
            reference = steps_cpp[name]
            note = f"C++ {reference * 1e3:.1f} ms, Python costs {steps[name] / reference - 1:+.1%}"
        line(label, steps[name], megabytes, note)

    mlir_opt = find_mlir_opt(args.mlir_opt)
    reference = mlir_opt_seconds(mlir_opt, args.file, args.mlir_opt_runs) if mlir_opt else None
    if reference is None:
        print("mlir-opt:                         not found or failed")
    else:
        line(f"{os.path.basename(mlir_opt)} (generic print)", reference, megabytes,
             f"parse_file is {reference / file_time:.1f}x faster")
    report_handles(k, args)


def report_handles(k, args):
    if not os.path.exists(args.handles_file):
        print(f"handles: input {args.handles_file} not found")
        return
    best = None
    for _ in range(args.rounds):
        figures = handle_figures(k, args.handles_file, args.repeat)
        best = figures if best is None else {
            name: min(value, figures[name]) for name, value in best.items()}
    print(f"handles:    {args.handles_file}: {best['operations']} operations, "
          f"{best['reads']} handle reads per walk")
    print(f"{'handle walk':<34}{best['walk'] * 1e3:9.1f} ms  "
          f"{best['reads'] / best['walk'] / 1e6:8.2f} M handle reads/s")
    print(f"{'lower_best_effort()':<34}{best['lower'] * 1e3:9.1f} ms")
    print(f"{'Document.operation_table()':<34}{best['table'] * 1e3:9.1f} ms  "
          f"{best['table'] / best['lower']:8.3f} of lowering")


if __name__ == "__main__":
    main()
