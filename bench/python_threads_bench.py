#!/usr/bin/env python3
"""Four large files parsed and lowered on four threads against the same work
in series.

    python3.14 bench/python_threads_bench.py [FILES...] [--repeat N] [--threads N]

FILES default to the 10 MB generic-form corpus input, four times. Each round
parses a file from bytes, lowers it best-effort and prints it canonically
(when it lowered completely);
the script reports the best of N rounds in series and on N threads, and the
ratio of the two. Parsing, lowering and printing release the interpreter lock,
so on a machine with free cores the threaded round is the faster one.
"""

import argparse
import os
import sys
import threading
import time

import kavrel._kavrel as k

DEFAULT = os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus", "big", "generic-10MB.mlir")


def work(data):
    result = k.parse_bytes(data).lower_best_effort("semantic")
    document = result.document
    if document is None or not result.semantically_complete:
        # An incomplete document cannot be printed; its size stands in.
        return -1 if document is None else document.statistics().operations
    return len(document.canonical_bytes())


def series(inputs):
    start = time.perf_counter()
    sizes = [work(data) for data in inputs]
    return time.perf_counter() - start, sizes


def threaded(inputs):
    sizes = [None] * len(inputs)

    def run(slot):
        sizes[slot] = work(inputs[slot])

    threads = [threading.Thread(target=run, args=(slot,)) for slot in range(len(inputs))]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start, sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", type=int, default=4)
    args = parser.parse_args()
    files = args.files or [DEFAULT] * args.threads
    inputs = []
    for index in range(args.threads):
        with open(files[index % len(files)], "rb") as handle:
            inputs.append(handle.read())
    best_series = best_threads = float("inf")
    for _ in range(args.repeat):
        took, expected = series(inputs)
        best_series = min(best_series, took)
        took, sizes = threaded(inputs)
        best_threads = min(best_threads, took)
        if sizes != expected:
            sys.exit("threaded results differ from the series")
    megabytes = sum(len(data) for data in inputs) / 1e6
    print(f"{len(inputs)} inputs, {megabytes:.1f} MB in all, best of {args.repeat}")
    print(f"series     {best_series:8.3f} s")
    print(f"{len(inputs)} threads  {best_threads:8.3f} s")
    print(f"speed-up   {best_series / best_threads:8.2f}x")


if __name__ == "__main__":
    main()
