#!/usr/bin/env python3
"""Speed of the Python parse functions, the packed syntax tables and the
road from a file to its printed document.

    python3.14 bench/python_parse_bench.py [FILE] [--repeat N] [--rounds N]
                                           [--cpp PATH] [--steps-cpp PATH]
                                           [--mlir-opt PATH] [--warm]
                                           [--edit-cpp PATH] [--edits-only]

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

Edits (--edits-file, default the 10 MB generic-form corpus input): a
transaction with one set_attribute, and one with 1,000 erases of unused
operations spread over the document, each committed through
`with Document.edit()`, beside the same runs of the C++ program edit_bench
(--edit-cpp, or build/*/edit_bench). As there, the few top-level
operations that do not lower or verify are dropped from the text first, and
every erase transaction starts from a freshly lowered document (lowered,
and committed once without commands so that it is laid out as the C++ run's
edit snapshot, outside the timed part).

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


SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def benchmark_report(command):
    """The JSON report of a C++ benchmark program and the text it printed
    before it, or None when it cannot run."""
    try:
        run = subprocess.run([*command, "--benchmark_format=json"], capture_output=True,
                             text=True, timeout=900, check=True)
    except (OSError, subprocess.SubprocessError):
        return None
    text = run.stdout
    start = text.find("{\n")
    if start < 0:
        return None
    try:
        return json.loads(text[start:]), text[:start]
    except json.JSONDecodeError:
        return None


def cpp_figures(program, path, *flags, clock="real_time"):
    """Seconds of the C++ benchmark's fastest warm runs by benchmark name,
    and of its first parse, or None when it cannot run. `flags` go to the
    program after the path; `clock` is "real_time" or "cpu_time"."""
    ran = benchmark_report([program, path, *flags])
    if ran is None:
        return None
    report, text = ran
    figures = {}
    for entry in report.get("benchmarks", []):
        if entry.get("aggregate_name") == "min":
            name = entry["run_name"].split("/")[0]
            figures[name] = entry[clock] * SCALE[entry.get("time_unit", "ns")]
    first = re.search(r"first parse:\s+([0-9.]+) s wall", text)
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


def top_level_chunks(text):
    """(begin, end) of each top-level operation of a generic-form module:
    the lines that open at the module's indentation, up to the next one or
    the module's closing brace."""
    chunks = []
    position = 0
    open_chunk = None
    while position < len(text):
        next_line = text.find(b"\n", position)
        next_line = len(text) if next_line < 0 else next_line + 1
        if text.startswith(b'  "', position):
            if open_chunk is not None:
                chunks.append((open_chunk, position))
            open_chunk = position
        elif text.startswith(b"}", position) and open_chunk is not None:
            chunks.append((open_chunk, position))
            open_chunk = None
        elif text[position:position + 1] in (b"#", b"!") and open_chunk is None:
            # An alias definition before the module, one line: dropped like
            # an operation when the grammar cannot read it.
            chunks.append((position, next_line))
        position = next_line
    if open_chunk is not None:
        chunks.append((open_chunk, len(text)))
    return chunks


def editable_text(k, path):
    """The file without the top-level operations that lowering reports
    findings in, as the C++ edit benchmark keeps it; None when that does
    not leave a document that verifies."""
    with open(path, "rb") as handle:
        text = handle.read()
    for _ in range(64):
        result = k.parse_bytes(text).lower_best_effort(retention="semantic")
        offsets = [d.range[0] for d in result.diagnostics]
        if not offsets:
            try:
                result.document.verify_semantics()
                return text
            except k.SemanticVerificationError as error:
                # The failing operation, named by its id; in a freshly
                # lowered document its index is its operation table row.
                found = re.search(r"OperationId \{ index: (\d+)", str(error))
                if found is None:
                    return None
                operation = result.document.operation_table().operation(int(found.group(1)))
                offsets = [operation.source_range[0]]
        kept = []
        copied = 0
        for begin, end in top_level_chunks(text):
            if any(begin <= at < end for at in offsets):
                kept.append(text[copied:begin])
                copied = end
        kept.append(text[copied:])
        smaller = b"".join(kept)
        if len(smaller) == len(text):
            return None
        text = smaller
    return None


def erasable_rows(document):
    """The operation table rows of the regionless operations whose results
    are unused and which are not the last of their block, listed as the C++
    edit benchmark lists them: block by block in the document's block
    order, which numbers the regions in source order (a region before the
    regions nested in it) and the blocks of each region in turn."""
    table = document.operation_table()
    rows = {table.operation(i): i for i in range(table.count)}
    roots = table.root_flags
    # A stack of operations and regions, each popped before what follows it
    # in the source.
    stack = [table.operation(row) for row in reversed(range(table.count)) if roots[row]]
    found = []
    while stack:
        item = stack.pop()
        if hasattr(item, "region_count"):
            stack.extend(item.region(r) for r in reversed(range(item.region_count())))
            continue
        nested = []
        for b in range(item.block_count()):
            block = item.block(b)
            count = block.operation_count()
            for i in range(count):
                candidate = block.operation(i)
                if candidate.region_count():
                    nested.append(candidate)
                elif i + 1 < count and all(not document.uses(candidate.result(n))
                                           for n in range(candidate.result_count())):
                    found.append(rows[candidate])
        stack.extend(reversed(nested))
    return found


def edit_figures(k, text, repeat):
    """Best seconds of a one-set_attribute transaction and of a 1,000-erase
    transaction, each with its commit."""
    parsed = k.parse_bytes(text)
    document = parsed.lower_best_effort(retention="semantic").document
    table = document.operation_table()
    target = table.operation(0)
    views = []
    for row in range(table.count):
        operation = table.operation(row)
        for a in range(operation.attribute_count()):
            attribute = operation.attribute(a)
            if attribute.kind == "integer":
                views.append(attribute)
            if len(views) == 2:
                break
        if len(views) == 2:
            break
    specs = [k.AttributeSpecHandle(view, "kavrel.bench") for view in views]
    figures = {}
    turn = [0]

    def set_attribute():
        with document.edit() as edit:
            edit.set_attribute(target, specs[turn[0] % len(specs)])
        turn[0] += 1

    figures["set_attribute"], _ = best_of(repeat, set_attribute)
    erasable = erasable_rows(document)
    if len(erasable) < 1000:
        return figures
    rows = [erasable[i * (len(erasable) // 1000)] for i in range(1000)]

    def erase_all(fresh, victims):
        # The transaction and the loop variable each hold the document: they
        # end here, after the clock is read, so that no later rebinding
        # frees a document inside a timed part (the C++ run drops its
        # edited copy outside the timing too).
        start = time.perf_counter()
        with fresh.edit() as edit:
            for operation in victims:
                edit.erase(operation)
        return time.perf_counter() - start

    best = float("inf")
    for _ in range(repeat):
        # Lowering lays out the same text the same way: the rows name the
        # same operations in the fresh document.
        fresh = parsed.lower_best_effort(retention="semantic").document
        fresh_table = fresh.operation_table()
        victims = [fresh_table.operation(row) for row in rows]
        fresh_table = None
        # An empty edit leaves the document as a committed copy, laid out
        # as the C++ run's fresh copy (an edit snapshot) is, and made just
        # before the timed part as there.
        with fresh.edit():
            pass
        best = min(best, erase_all(fresh, victims))
        victims = fresh = None
    figures["erase_1000"] = best
    return figures


def edit_cpp_figures(program, stem):
    """Seconds per iteration of the C++ edit benchmark's runs on `stem`."""
    ran = benchmark_report([program, os.path.join("..", "shared", "corpus", "big"),
                            f"--benchmark_filter=^(set_attribute|erase_1000)/{stem}/"])
    if ran is None:
        return None
    report, _ = ran
    return {entry["run_name"].split("/")[0]: entry["real_time"] * SCALE[entry.get("time_unit", "ns")]
            for entry in report.get("benchmarks", []) if entry.get("run_type") == "iteration"}


def report_edits(k, args):
    if not os.path.exists(args.edits_file):
        print(f"edits: input {args.edits_file} not found")
        return
    text = editable_text(k, args.edits_file)
    if text is None:
        print(f"edits: {args.edits_file} leaves no document that verifies")
        return
    program = find_cpp(args.edit_cpp, "edit_bench")
    stem = os.path.splitext(os.path.basename(args.edits_file))[0]
    best = {}
    cpp = {} if program else None
    for _ in range(args.rounds):
        for name, value in edit_figures(k, text, args.repeat).items():
            best[name] = min(best.get(name, value), value)
        if cpp is not None:
            figures = edit_cpp_figures(program, stem)
            if figures is None:
                cpp = None
            else:
                for name, value in figures.items():
                    cpp[name] = min(cpp.get(name, value), value)
    print(f"edits:      {args.edits_file}: {len(text)} bytes kept")
    for name, label in (("set_attribute", "set_attribute transaction"),
                        ("erase_1000", "1,000-erase transaction")):
        if name not in best:
            print(f"{label:<34}not run")
            continue
        note = "C++ edit_bench not built or did not report"
        if cpp is not None and name in cpp:
            note = f"C++ {cpp[name] * 1e3:.1f} ms, Python costs {best[name] / cpp[name] - 1:+.1%}"
        print(f"{label:<34}{best[name] * 1e3:9.1f} ms  {note}")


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
    parser.add_argument("--edits-file", default=HANDLES_FILE,
                        help="input of the edit transaction figures")
    parser.add_argument("--edit-cpp", help="path of the C++ edit_bench program")
    parser.add_argument("--edits-only", action="store_true",
                        help="report only the edit transaction figures")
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
    if args.edits_only:
        report_edits(k, args)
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
    report_edits(k, args)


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
