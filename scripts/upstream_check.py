#!/usr/bin/env python3
"""Checks that LLVM's mlir-opt reads Kavrel's output as it reads the original.

Generic input (the default; DIR defaults to ../shared/corpus/generic): for each
file that lowers strictly under the empty registry, the canonical output must be
accepted by `mlir-opt --allow-unregistered-dialect`, and mlir-opt's own generic
printing (`--mlir-print-op-generic --mlir-print-local-scope`) of our output must
equal its printing of the original file. Exits 1 when a file fails for a cause
other than an original that mlir-opt itself does not read, or a difference
listed with its cause in kavrel/tests/data/upstream_known_differences.tsv.

Custom-syntax input (--custom; DIR defaults to ../shared/corpus/mlir): the
`// -----` chunks of each file. A chunk is checked when mlir-opt accepts it and
it lowers strictly under the registry of all presets
(`DialectRegistry.from_config(RegistryConfig(presets=DialectRegistry.preset_names()))`);
then mlir-opt must accept, and print as it prints the chunk edited the same
way, each of eight outputs: the canonical output, the custom output, the
source-preserving output after a no-op edit of every `func.func` (its first
attribute set to its own value), the source-preserving output after an
attribute is added to every `func.func` (`kavrel.note`, holding the function's
name; left out of mlir-opt's printing of that output before the comparison),
after the same attribute is added to every other operation that holds regions
("regions"), after it is added to every operation ("set"), after one
discardable attribute is removed from every operation that holds one
("removed": the first by name, taken out of mlir-opt's printing of the chunk
by hand for the expected program), and after the property `kavrel.note` is set
on every operation that upstream gives properties ("property"; upstream drops
a property that an operation does not define). A source-preserving output that
Kavrel refuses to write (ValueError "cannot preserve ...") is counted apart, by
operation. Prints the share of checked chunks that upstream reads the same,
per output and for all eight, the chunks that differ by cause, and the
mismatches and refusals by operation. Exits 1 when a checked chunk's outcome
differs from kavrel/tests/data/upstream_custom_differences.tsv (a chunk that
differs or is refused without being listed, listed with another cause or other
outputs, or listed but now read the same).

    scripts/dev python3.14 scripts/upstream_check.py [--custom] [--sample N [--seed S]]
        [--jobs J] [--write-table] [DIR]

--sample N checks N files (generic) or chunks (custom): an even sample, the
same on every run, or with --seed a random one (--seed random picks the seed
and prints it, so that a failing run can be repeated). --write-table rewrites
the table of the custom check from a full run.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import kavrel._kavrel as kavrel
from kavrel.config import RegistryConfig

DATA = Path(__file__).resolve().parent.parent / "kavrel/tests/data"
KNOWN_DIFFERENCES = DATA / "upstream_known_differences.tsv"
CUSTOM_DIFFERENCES = DATA / "upstream_custom_differences.tsv"

ORIGINAL_REJECTED = "the original itself rejected by mlir-opt"
SAME = "same as the original"
NOT_STRICT = "not strict"
# Outcomes of the generic check that are not failures.
PASSING = {SAME, NOT_STRICT, ORIGINAL_REJECTED}

# The outputs of the custom check, in the order their causes count.
FORMS = ("canonical", "custom", "preserving", "annotated", "regions", "set", "removed",
         "property")
# A chunk boundary of MLIR's split input files.
CHUNK_MARKER = re.compile(rb"^// -----.*$\n?", re.MULTILINE)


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


def upstream_generic(mlir_opt, path=None, text=None):
    """mlir-opt's exit code, generic printing and errors for a file or a text."""
    command = [mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic",
               "--mlir-print-local-scope"]
    try:
        run = subprocess.run(command + ([str(path)] if path is not None else ["-"]),
                             input=text, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return -1, b"", b"mlir-opt timed out"
    return run.returncode, run.stdout, run.stderr


# What mlir-opt writes between the printings of split inputs, and a
# diagnostic's position in its standard input.
SPLIT_MARKER = b"// -----"
SPLIT_LINE = re.compile(rb"^// -----\n?", re.MULTILINE)
STDIN_POSITION = re.compile(rb"^<stdin>:(\d+):\d+: error: ", re.MULTILINE)


def upstream_generic_batch(mlir_opt, texts):
    """upstream_generic of each text, from one run of mlir-opt over all of
    them as split input (starting it costs more than reading most texts).
    A refused text's errors are those positioned in its lines; one whose
    error stands elsewhere (a location the text writes) is run again alone,
    and so is every text when the run's printing does not split as its
    input does."""
    if len(texts) < 2:
        return [alone(mlir_opt, text) for text in texts]
    joined = (b"\n" + SPLIT_MARKER + b"\n").join(texts)
    command = [mlir_opt, "--allow-unregistered-dialect", "--split-input-file",
               "--mlir-print-op-generic", "--mlir-print-local-scope", "-"]
    try:
        run = subprocess.run(command, input=joined, capture_output=True, timeout=120 * len(texts))
    except subprocess.TimeoutExpired:
        return [alone(mlir_opt, text) for text in texts]
    # A text that mlir-opt refuses prints nothing between two markers.
    printed = SPLIT_LINE.split(run.stdout)
    if len(printed) != len(texts):
        return [alone(mlir_opt, text) for text in texts]
    # The first line of each text in the joined input, from 1.
    starts = []
    line = 1
    for text in texts:
        starts.append(line)
        line += text.count(b"\n") + 2
    errors = [[] for _ in texts]
    for match in STDIN_POSITION.finditer(run.stderr):
        at = int(match.group(1))
        index = max(i for i, start in enumerate(starts) if start <= at) if at >= 1 else 0
        end = run.stderr.find(b"\n", match.start())
        errors[index].append(run.stderr[match.start():end if end >= 0 else None])
    outcomes = []
    for text, output, own in zip(texts, printed, errors):
        if output.strip():
            outcomes.append((0, output.strip(b"\n") + b"\n", b""))
        elif own:
            outcomes.append((1, b"", b"\n".join(own)))
        else:
            outcomes.append(alone(mlir_opt, text))
    return outcomes


def alone(mlir_opt, text):
    """upstream_generic of one text, its printing ending in one line break
    as a split run's does."""
    code, printed, errors = upstream_generic(mlir_opt, text=text)
    return code, printed.strip(b"\n") + b"\n" if code == 0 else printed, errors


def first_difference(expected, actual):
    for number, (left, right) in enumerate(
            zip(expected.splitlines(), actual.splitlines()), start=1):
        if left != right:
            return f"line {number}: {left[:140]!r} vs {right[:140]!r}"
    return "one output is a prefix of the other"


def first_error(errors):
    """The first `error:` line of mlir-opt's diagnostics, without its position
    and without control characters (some of its messages hold a NUL byte)."""
    text = re.sub(r"[\x00-\x08\x0b-\x1f\x7f]", "", errors.decode(errors="replace"))
    text = text.replace("\t", " ")
    for line in text.splitlines():
        _, found, message = line.partition("error: ")
        if found:
            return message.strip()
    return text.strip().splitlines()[0] if text.strip() else "no message"


def even_sample(items, count):
    if not count or count >= len(items):
        return items
    step = len(items) / count
    return [items[int(index * step)] for index in range(count)]


def read_table(path):
    """Entries (relative names) of a cause table with their cause and detail;
    lines starting with '#' are comments."""
    table = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as listing:
            for line in listing:
                if line.strip() and not line.startswith("#"):
                    name, _, rest = line.rstrip("\n").partition("\t")
                    cause, _, detail = rest.partition("\t")
                    table[name] = (cause, detail)
    return table


# Generic input.

def check_generic(job):
    mlir_opt, path = job
    try:
        lowered = kavrel.parse_file(str(path)).lower_strict("semantic")
    except Exception as error:  # a crash of the module is a finding too
        return path, "kavrel raised", repr(error)
    if lowered.document is None:
        return path, NOT_STRICT, ""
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
        return path, "rejected by mlir-opt", errors.decode(errors="replace").strip()[:300]
    if printed_ours != printed_original:
        return path, "printed differently", first_difference(printed_original, printed_ours)
    return path, SAME, ""


def run_generic(arguments, mlir_opt):
    files = sorted(Path(arguments.directory).rglob("*.mlir"))
    if not files:
        print(f"upstream_check: no .mlir files under {arguments.directory}", file=sys.stderr)
        return 2
    files = pick_sample(files, arguments)
    outcomes = {}
    with ProcessPoolExecutor(max_workers=arguments.jobs) as pool:
        for path, outcome, detail in pool.map(check_generic, [(mlir_opt, f) for f in files],
                                              chunksize=8):
            outcomes.setdefault(outcome, []).append((path, detail))

    print(f"{len(files)} files checked with {mlir_opt}")
    for outcome, entries in sorted(outcomes.items(), key=lambda item: -len(item[1])):
        print(f"{len(entries):7d}  {outcome}")
        if outcome not in PASSING:
            for path, detail in entries if arguments.verbose else entries[:5]:
                print(f"           {path}: {detail}")
    known = read_table(arguments.known or KNOWN_DIFFERENCES)
    unexplained = [
        (outcome, path)
        for outcome, entries in outcomes.items()
        if outcome not in PASSING
        for path, _ in entries
        if Path(path).resolve().relative_to(Path(arguments.directory).resolve()).as_posix()
        not in known
    ]
    for outcome, path in unexplained:
        print(f"unexplained: {path}: {outcome}")
    return 1 if unexplained else 0


def pick_sample(items, arguments):
    if not arguments.sample:
        return items
    if arguments.seed is None:
        return even_sample(items, arguments.sample)
    seed = arguments.seed
    if seed == "random":
        seed = str(random.SystemRandom().randrange(1 << 30))
    print(f"random sample of {arguments.sample}, --seed {seed}")
    chosen = random.Random(seed).sample(range(len(items)), min(arguments.sample, len(items)))
    return [items[index] for index in sorted(chosen)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory", nargs="?")
    parser.add_argument("--custom", action="store_true",
                        help="check the `// -----` chunks of custom-syntax files")
    parser.add_argument("--sample", type=int, default=0)
    parser.add_argument("--seed", help="draw a random sample with this seed ('random': any)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--known",
                        help="the table of known differences (default: the check's own)")
    parser.add_argument("--write-table", action="store_true",
                        help="custom check: rewrite the table from this (full) run")
    parser.add_argument("--verbose", action="store_true",
                        help="list every failure of an outcome, not only the first five")
    arguments = parser.parse_args()
    mlir_opt = find_mlir_opt()
    if arguments.custom:
        # Imported here: it imports this module's helpers.
        import upstream_custom
        arguments.directory = arguments.directory or "../shared/corpus/mlir"
        return upstream_custom.run(arguments, mlir_opt)
    arguments.directory = arguments.directory or "../shared/corpus/generic"
    return run_generic(arguments, mlir_opt)


if __name__ == "__main__":
    sys.exit(main())
