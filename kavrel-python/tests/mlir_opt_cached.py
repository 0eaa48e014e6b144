"""Runs mlir-opt for the tests, keeping what it answered for input it reads
from standard input, so that the same call made again (by another test, or
by the pytest run against the sanitizer build) gets the same answer without
running it. Most of the tests' time is mlir-opt starting up.

    python3 mlir_opt_cached.py MLIR_OPT CACHE_DIR ARGS...

A call is kept only when its input is standard input alone and it writes to
standard output or /dev/null: then its arguments, its input and the
mlir-opt binary (path, size and time) decide its answer. Any other call, and
one that mlir-opt ends by a signal, runs as it is."""

import hashlib
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

HEADER = struct.Struct("<iQ")


def cacheable(args):
    if "-" not in args:
        return False
    after_output = False
    for arg in args:
        if after_output:
            if arg != "/dev/null":
                return False
            after_output = False
        elif arg == "-o":
            after_output = True
        elif arg != "-" and not arg.startswith("-"):
            return False
    return not after_output


def key(binary, args, data):
    stat = os.stat(binary)
    digest = hashlib.sha256()
    for part in (binary, str(stat.st_size), str(stat.st_mtime_ns), *args):
        digest.update(part.encode() + b"\0")
    digest.update(data)
    return digest.hexdigest()


def answer(code, out, err):
    sys.stdout.buffer.write(out)
    sys.stdout.buffer.flush()
    sys.stderr.buffer.write(err)
    sys.stderr.buffer.flush()
    return code


def main():
    binary, cache, args = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3:]
    if not cacheable(args):
        os.execv(binary, [binary, *args])
    data = sys.stdin.buffer.read()
    entry = cache / key(binary, args, data)
    try:
        kept = entry.read_bytes()
    except OSError:
        kept = None
    if kept is not None and len(kept) >= HEADER.size:
        code, out_size = HEADER.unpack_from(kept)
        out = kept[HEADER.size:HEADER.size + out_size]
        return answer(code, out, kept[HEADER.size + out_size:])
    run = subprocess.run([binary, *args], input=data, capture_output=True)
    if run.returncode >= 0:
        cache.mkdir(parents=True, exist_ok=True)
        # Written whole under another name, then renamed: a reader in
        # another worker sees the whole entry or none.
        handle, temporary = tempfile.mkstemp(dir=cache)
        with os.fdopen(handle, "wb") as file:
            file.write(HEADER.pack(run.returncode, len(run.stdout)) + run.stdout + run.stderr)
        os.replace(temporary, entry)
    return answer(run.returncode if run.returncode >= 0 else 128 - run.returncode, run.stdout,
                  run.stderr)


if __name__ == "__main__":
    sys.exit(main())
