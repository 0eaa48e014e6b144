#!/usr/bin/env python3
"""Speed of the Python parse functions and the packed syntax tables.

    python3.14 bench/python_parse_bench.py [FILE] [--repeat N] [--cpp PATH]

FILE defaults to the 50 MB generic-form corpus input. Reports the best of N
runs for parse_file and parse_bytes (MB/s), for File.syntax_table() and
File.operation_table(), and, when the C++ benchmark program parse_bench is
found (--cpp, or build/*/parse_bench), its lex-and-parse throughput on the
same file, for one cold parse (comparable with a Python call) and for
repeated warm parses.
"""

import argparse
import glob
import json
import os
import subprocess
import sys
import time

import kavrel._kavrel as k

DEFAULT_FILE = os.path.join("..", "shared", "corpus", "big", "generic-50MB.mlir")


def best_of(repeat, work):
    best = float("inf")
    result = None
    for _ in range(repeat):
        # Free the previous result outside the timed region.
        result = None
        start = time.perf_counter()
        result = work()
        best = min(best, time.perf_counter() - start)
    return best, result


def cpp_throughput(program, path, cold):
    """MB/s of the C++ lex-and-parse benchmark, or None when it cannot run.
    Cold is one parse in a fresh process, like each Python call, whose tree
    lands in newly mapped memory; warm is the steady state of repeated parses
    that reuse the memory of the previous one."""
    extra = ["--benchmark_min_time=1x"] if cold else []
    try:
        run = subprocess.run(
            [program, path, "--benchmark_format=json", *extra],
            capture_output=True, text=True, timeout=600, check=True)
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
    for entry in report.get("benchmarks", []):
        if "bytes_per_second" in entry:
            return entry["bytes_per_second"] / 1e6
    return None


def find_cpp(explicit):
    if explicit:
        return explicit
    found = sorted(glob.glob(os.path.join("build", "*", "parse_bench")))
    return found[0] if found else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", nargs="?", default=DEFAULT_FILE)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--cpp", help="path of the C++ parse_bench program")
    args = parser.parse_args()
    if not os.path.exists(args.file):
        sys.exit(f"input {args.file} not found")

    size = os.path.getsize(args.file)
    megabytes = size / 1e6
    with open(args.file, "rb") as handle:
        data = handle.read()

    file_time, file = best_of(args.repeat, lambda: k.parse_file(args.file))
    bytes_time, _ = best_of(args.repeat, lambda: k.parse_bytes(data))
    table_time, table = best_of(args.repeat, file.syntax_table)
    ops_time, ops = best_of(args.repeat, file.operation_table)
    column_bytes = sum(len(getattr(table, name)) for name in (
        "node_kind", "node_start", "node_end", "node_subtree_end", "node_flags",
        "token_kind", "token_start", "token_end"))

    print(f"input:                     {args.file} ({size} bytes)")
    print(f"tokens / nodes / ops:      {file.token_count} / {file.node_count} / "
          f"{file.operation_count}")
    print(f"diagnostics:               {len(file.diagnostics)}")
    print(f"parse_file:                {file_time * 1e3:9.1f} ms  {megabytes / file_time:8.1f} MB/s")
    print(f"parse_bytes:               {bytes_time * 1e3:9.1f} ms  {megabytes / bytes_time:8.1f} MB/s")
    print(f"syntax_table():            {table_time * 1e3:9.1f} ms  "
          f"({column_bytes / 1e6:.1f} MB of columns)")
    print(f"operation_table():         {ops_time * 1e3:9.1f} ms  "
          f"({len(ops.operation_node) // 4} operations)")

    program = find_cpp(args.cpp)
    if not program:
        print("C++ parse_bench:           not built")
        return
    for label, cold in (("cold", True), ("warm", False)):
        cpp = cpp_throughput(program, args.file, cold)
        if cpp is None:
            print(f"C++ parse_bench ({label}):    {program} did not report a throughput")
            continue
        print(f"C++ parse_bench ({label}):    {megabytes / cpp * 1e3:9.1f} ms  {cpp:8.1f} MB/s")


if __name__ == "__main__":
    main()
