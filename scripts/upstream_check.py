#!/usr/bin/env python3
"""Checks that LLVM's mlir-opt reads Kavrel's canonical output as it reads the original.

For each generic corpus file that lowers strictly under the empty registry, the
canonical output must be accepted by `mlir-opt --allow-unregistered-dialect`, and
mlir-opt's own generic printing (`--mlir-print-op-generic --mlir-print-local-scope`)
of our output must equal its printing of the original file.

    scripts/dev python3.14 scripts/upstream_check.py [--sample N] [--jobs J] [DIR]

DIR defaults to ../shared/corpus/generic. --sample N checks an even sample of N
files (the same on every run); without it every file is checked. Prints the count
per outcome and the first files of each failing outcome; exits 1 when a file fails
for a cause other than the generic form's own successor arguments, an original that
mlir-opt itself does not read, or a difference listed with its cause in
kavrel/tests/data/upstream_known_differences.tsv.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import kavrel._kavrel as kavrel

ORIGINAL_REJECTED = "the original itself rejected by mlir-opt"
# Outcomes that are not failures.
PASSING = {"same as the original", "not strict", ORIGINAL_REJECTED}
# Our generic form writes successor arguments with the successor
# (`^bb1(%x : i32)`); upstream passes them in the operand list and refuses it.
SUCCESSOR_ARGUMENTS = "successor arguments written with the successor"
KNOWN_DIFFERENCES = Path(__file__).resolve().parent.parent / "kavrel/tests/data/upstream_known_differences.tsv"
SUCCESSOR_WITH_ARGUMENTS = re.compile(rb"\[[^\]]*\^[\w$.-]+\(")


def find_mlir_opt():
    explicit = os.environ.get("MLIR_OPT")
    if explicit:
        return explicit
    versions = []
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        try:
            names = os.listdir(directory)
        except OSError:
            continue
        for name in names:
            match = re.fullmatch(r"mlir-opt-(\d+)", name)
            if match:
                versions.append((int(match.group(1)), name))
    return max(versions)[1] if versions else "mlir-opt"


def upstream_generic(mlir_opt, path):
    run = subprocess.run(
        [mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic",
         "--mlir-print-local-scope", str(path)],
        capture_output=True, timeout=120)
    return run.returncode, run.stdout, run.stderr


def check(job):
    mlir_opt, path = job
    try:
        lowered = kavrel.parse_file(str(path)).lower_strict("semantic")
    except Exception as error:  # a crash of the module is a finding too
        return path, "kavrel raised", repr(error)
    if lowered.document is None:
        return path, "not strict", ""
    ours = lowered.document.canonical_bytes()
    with tempfile.NamedTemporaryFile(suffix=".mlir") as output:
        output.write(ours)
        output.flush()
        code, printed_ours, errors = upstream_generic(mlir_opt, output.name)
    original_code, printed_original, original_errors = upstream_generic(mlir_opt, path)
    if original_code != 0:
        # mlir-opt does not read its own generic output of some operations
        # (spirv.ARM.Graph's function type): nothing to compare with.
        return path, ORIGINAL_REJECTED, original_errors.decode(errors="replace")[:300]
    if code != 0:
        cause = (SUCCESSOR_ARGUMENTS if SUCCESSOR_WITH_ARGUMENTS.search(ours)
                 else "rejected by mlir-opt")
        return path, cause, errors.decode(errors="replace").strip()[:300]
    if printed_ours != printed_original:
        return path, "printed differently", first_difference(printed_original, printed_ours)
    return path, "same as the original", ""


def first_difference(expected, actual):
    for number, (left, right) in enumerate(
            zip(expected.splitlines(), actual.splitlines()), start=1):
        if left != right:
            return f"line {number}: {left[:140]!r} vs {right[:140]!r}"
    return "one output is a prefix of the other"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory", nargs="?", default="../shared/corpus/generic")
    parser.add_argument("--sample", type=int, default=0)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--known", default=str(KNOWN_DIFFERENCES),
                        help="file listing the files whose difference is known, with its cause")
    parser.add_argument("--verbose", action="store_true",
                        help="list every file of a failing outcome, not only the first five")
    arguments = parser.parse_args()

    files = sorted(Path(arguments.directory).rglob("*.mlir"))
    if not files:
        print(f"upstream_check: no .mlir files under {arguments.directory}", file=sys.stderr)
        return 2
    if arguments.sample and arguments.sample < len(files):
        step = len(files) / arguments.sample
        files = [files[int(index * step)] for index in range(arguments.sample)]
    mlir_opt = find_mlir_opt()

    outcomes = {}
    with ProcessPoolExecutor(max_workers=arguments.jobs) as pool:
        for path, outcome, detail in pool.map(check, [(mlir_opt, f) for f in files],
                                              chunksize=8):
            outcomes.setdefault(outcome, []).append((path, detail))

    print(f"{len(files)} files checked with {mlir_opt}")
    for outcome, entries in sorted(outcomes.items(), key=lambda item: -len(item[1])):
        print(f"{len(entries):7d}  {outcome}")
        if outcome not in PASSING:
            for path, detail in entries if arguments.verbose else entries[:5]:
                print(f"           {path}: {detail}")
    known = read_known_differences(arguments.known)
    unexplained = [
        (outcome, path)
        for outcome, entries in outcomes.items()
        if outcome not in PASSING and outcome != SUCCESSOR_ARGUMENTS
        for path, _ in entries
        if Path(path).resolve().relative_to(Path(arguments.directory).resolve()).as_posix()
        not in known
    ]
    for outcome, path in unexplained:
        print(f"unexplained: {path}: {outcome}")
    return 1 if unexplained else 0


def read_known_differences(path):
    """Files (relative to the checked directory) whose difference is known,
    with its cause; lines starting with '#' are comments."""
    known = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as listing:
            for line in listing:
                if line.strip() and not line.startswith("#"):
                    name, _, cause = line.rstrip("\n").partition("\t")
                    known[name] = cause
    return known


if __name__ == "__main__":
    sys.exit(main())
