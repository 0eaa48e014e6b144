#!/usr/bin/env python3
"""Counts the described operations whose custom form the parser refuses.

Reads every `// -----` chunk of the custom-syntax corpus (DIR, by default
../shared/corpus/mlir) under the registry of all presets and collects the
parser's shape and format mismatches (`parser.ShapeMismatch`,
`parser.FormatMismatch`): operations that a preset describes but whose text
the described grammar does not read. Only chunks that mlir-opt accepts
count, since a refused chunk may be refused on purpose: by default a chunk
counts when the generic corpus holds mlir-opt's printing of it (GENERIC, by
default ../shared/corpus/generic, made by the same mlir-opt from the same
chunks), or with --run-mlir-opt when mlir-opt accepts it here and now.

Prints, by operation name, the chunks holding a refused instance, the
instances, the grammar refused and an example (chunk, line and the line's
text), most chunks first.

    scripts/dev python3.14 scripts/described_mismatches.py [--run-mlir-opt]
        [--jobs J] [--most N] [--generic GENERIC] [DIR]
"""

import argparse
import collections
import os
import re
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import kavrel._kavrel as kavrel
from kavrel.config import RegistryConfig

from upstream_check import CHUNK_MARKER, find_mlir_opt

TOP = Path(__file__).resolve().parent.parent
CORPUS = TOP.parent / "shared" / "corpus"
MISMATCH = re.compile(r"custom operation `([^`]*)` does not match (registered shape `[^`]*`"
                      r"|its registered format)")
KINDS = {"parser.ShapeMismatch", "parser.FormatMismatch"}

_REGISTRY = None


def all_presets():
    global _REGISTRY
    if _REGISTRY is None:
        names = list(kavrel.DialectRegistry.preset_names())
        _REGISTRY = kavrel.DialectRegistry.from_config(RegistryConfig(presets=names))
    return _REGISTRY


def chunks_of(directory):
    """(name, text) of every chunk, named as the generic corpus names them:
    the file's path relative to the directory and the chunk's number."""
    root = Path(directory)
    for path in sorted(root.rglob("*.mlir")):
        relative = path.relative_to(root).as_posix()
        for index, text in enumerate(CHUNK_MARKER.split(path.read_bytes())):
            yield f"{relative}.{index:03d}", text


def mismatches(job):
    """The refused described operations of one chunk: (name, grammar, line,
    line text) each; None when mlir-opt refuses the chunk."""
    name, text, mlir_opt = job
    if mlir_opt is not None:
        run = subprocess.run([mlir_opt, "--allow-unregistered-dialect", "-o", os.devnull],
                             input=text, capture_output=True, check=False)
        if run.returncode != 0:
            return name, None
    file = kavrel.parse_bytes(text, registry=all_presets())
    found = []
    lines = text.splitlines()
    for diagnostic in file.diagnostics:
        if diagnostic.kind not in KINDS:
            continue
        match = MISMATCH.search(diagnostic.message)
        if match is None:
            continue
        line, _ = file.line_column(diagnostic.range[0])
        written = lines[line - 1].decode(errors="replace").strip() if line <= len(lines) else ""
        found.append((match.group(1), match.group(2), line, written))
    return name, found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory", nargs="?", default=str(CORPUS / "mlir"))
    parser.add_argument("--generic", default=str(CORPUS / "generic"),
                        help="the generic corpus that records which chunks mlir-opt accepts")
    parser.add_argument("--run-mlir-opt", action="store_true",
                        help="ask mlir-opt about every chunk instead of the generic corpus")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--most", type=int, default=60, help="rows of the table")
    arguments = parser.parse_args()

    chunks = list(chunks_of(arguments.directory))
    if not chunks:
        print(f"described_mismatches: no .mlir files under {arguments.directory}", file=sys.stderr)
        return 2
    mlir_opt = find_mlir_opt() if arguments.run_mlir_opt else None
    if mlir_opt is None:
        generic = Path(arguments.generic)
        if not generic.is_dir():
            print(f"described_mismatches: no generic corpus at {generic} (use --run-mlir-opt)",
                  file=sys.stderr)
            return 2
        chunks = [(name, text) for name, text in chunks if (generic / f"{name}.mlir").is_file()]
    jobs = [(name, text, mlir_opt) for name, text in chunks]

    chunk_counts = collections.Counter()
    instances = collections.Counter()
    grammars = {}
    examples = {}
    checked = refused_chunks = 0
    with ProcessPoolExecutor(max_workers=arguments.jobs) as pool:
        for name, found in pool.map(mismatches, jobs, chunksize=32):
            if found is None:
                continue
            checked += 1
            refused_chunks += bool(found)
            for operation in {entry[0] for entry in found}:
                chunk_counts[operation] += 1
            for operation, grammar, line, written in found:
                instances[operation] += 1
                grammars.setdefault(operation, grammar)
                examples.setdefault(operation, f"{name}:{line}: {written[:100]}")

    print(f"{checked} chunks that mlir-opt accepts; {refused_chunks} hold a described operation "
          f"whose custom form is refused ({len(chunk_counts)} operations)")
    print(f"{'chunks':>7} {'ops':>6}  operation (grammar): example")
    for operation, count in chunk_counts.most_common(arguments.most):
        print(f"{count:7d} {instances[operation]:6d}  {operation} ({grammars[operation]}): "
              f"{examples[operation]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
