"""The script that keeps mlir-opt's answers for the tests: a call made again
gets the first answer without running mlir-opt, and only calls whose answer
follows from their arguments and standard input are kept."""

import os
import pathlib
import subprocess
import sys

import pytest

import mlir_opt_cached

HELPER = pathlib.Path(mlir_opt_cached.__file__)


@pytest.fixture
def fake(tmp_path):
    """A stand-in for mlir-opt that counts its runs, echoes its input and
    arguments, writes to standard error and exits with 3."""
    binary = tmp_path / "fake-opt"
    binary.write_text("#!/bin/sh\n"
                      f"echo run >> {tmp_path / 'runs'}\n"
                      "cat\n"
                      "echo \"args: $*\"\n"
                      "echo complaint >&2\n"
                      "exit 3\n")
    binary.chmod(0o755)
    return binary


def call(fake, tmp_path, args, data=b"module {}\n"):
    return subprocess.run([sys.executable, str(HELPER), str(fake), str(tmp_path / "answers"), *args],
                          input=data, capture_output=True, timeout=60)


def runs(tmp_path):
    path = tmp_path / "runs"
    return len(path.read_text().splitlines()) if path.exists() else 0


def test_a_call_made_again_gets_the_first_answer_without_a_run(fake, tmp_path):
    first = call(fake, tmp_path, ["--flag", "-"])
    again = call(fake, tmp_path, ["--flag", "-"])
    assert (first.returncode, first.stdout, first.stderr) == (
        3, b"module {}\nargs: --flag -\n", b"complaint\n")
    assert (again.returncode, again.stdout, again.stderr) == (
        first.returncode, first.stdout, first.stderr)
    assert runs(tmp_path) == 1


@pytest.mark.parametrize("args, data", [
    (["--other", "-"], b"module {}\n"),
    (["--flag", "-"], b"module {} // other input\n"),
])
def test_other_arguments_or_input_run_again(fake, tmp_path, args, data):
    call(fake, tmp_path, ["--flag", "-"])
    assert call(fake, tmp_path, args, data).stdout.startswith(data)
    assert runs(tmp_path) == 2


def test_a_changed_binary_runs_again(fake, tmp_path):
    call(fake, tmp_path, ["-"])
    stat = fake.stat()
    os.utime(fake, ns=(stat.st_atime_ns, stat.st_mtime_ns + 1_000_000_000))
    call(fake, tmp_path, ["-"])
    assert runs(tmp_path) == 2


@pytest.mark.parametrize("args, kept", [
    (["-"], True),
    (["--split-input-file", "-o", "/dev/null", "-"], True),
    (["--mlir-print-op-generic"], False),
    (["file.mlir"], False),
    (["-o", "out.mlir", "-"], False),
    (["-", "-o"], False),
])
def test_only_calls_read_from_standard_input_are_kept(args, kept):
    assert mlir_opt_cached.cacheable(args) is kept


def test_a_call_not_kept_runs_every_time(fake, tmp_path):
    for _ in range(2):
        assert call(fake, tmp_path, ["--flag"]).returncode == 3
    assert runs(tmp_path) == 2
