"""The README's Python examples and the example programs beside it, run as
written and type-checked, so that they cannot drift from the module."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

TOP = pathlib.Path(__file__).resolve().parents[2]
SECTION = "## Using it from Python\n"


def python_blocks():
    """The ```python blocks of the README's usage section, in order."""
    text = (TOP / "README.md").read_text()
    start = text.index(SECTION)
    following = text.find("\n## ", start + len(SECTION))
    section = text[start : following if following != -1 else len(text)]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def examples_up_to(count):
    return "\n".join(python_blocks()[:count])


def test_the_usage_section_shows_one_example_per_capability():
    blocks = python_blocks()
    assert len(blocks) >= 6
    joined = "\n".join(blocks)
    for call in ("parse_text(", "lower_best_effort(", "verify_semantics()", "canonical_bytes()",
                 "custom_bytes()", ".edit()", "preserving_bytes()", ".query("):
        assert call in joined, call


def run_examples(count, cwd, temporary):
    """Runs the first `count` blocks from `cwd`, with `temporary` as the
    folder for temporary files."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p),
               TMPDIR=str(temporary))
    result = subprocess.run([sys.executable, "-c", examples_up_to(count)], cwd=cwd,
                            capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip()


@pytest.mark.parametrize("count", range(1, len(python_blocks()) + 1))
def test_readme_examples_run(count, tmp_path):
    # Every example continues the ones before it, so the n-th test runs the
    # first n blocks. They write their files into a temporary folder, never
    # into the directory they run from (the checkout, under scripts/dev).
    here = tmp_path / "here"
    here.mkdir()
    run_examples(count, here, tmp_path)
    assert list(here.iterdir()) == []


def test_readme_examples_write_into_a_temporary_folder(tmp_path):
    run_examples(len(python_blocks()), tmp_path, tmp_path)
    # Both files land in one folder of their own under the temporary folder.
    written = sorted(tmp_path.rglob("*.mlir"))
    assert [path.name for path in written] == ["double.edited.mlir", "double.mlir"]
    assert {path.parent.parent for path in written} == {tmp_path}
    for path in written:
        assert "@double" in path.read_text()


def run_mypy(cwd, *arguments):
    mypy = shutil.which("mypy")
    if mypy is None:
        pytest.skip("mypy is not installed")
    # The type checker reads the stubs and never loads the module, so a run
    # against the sanitizer build of the module would only repeat it.
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("type checking does not load the module; the run without sanitizers does it")
    env = dict(os.environ, MYPYPATH=str(TOP / "kavrel-python" / "python"))
    return subprocess.run(
        [mypy, "--strict", "--no-incremental", "--cache-dir", os.devnull, *arguments],
        cwd=cwd, capture_output=True, text=True, env=env, timeout=300,
    )


def test_readme_examples_type_check(tmp_path):
    example = tmp_path / "readme_examples.py"
    example.write_text(examples_up_to(len(python_blocks())))
    result = run_mypy(tmp_path, "--follow-imports=silent", str(example))
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("example", sorted((TOP / "examples").glob("*.py")), ids=lambda p: p.name)
def test_example_programs_type_check(example, tmp_path):
    result = run_mypy(tmp_path, str(example))
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_package_and_its_stubs_type_check_strictly(tmp_path):
    # The pure-Python modules are checked together with the module's stubs
    # they import from.
    result = run_mypy(tmp_path, "-p", "kavrel")
    assert result.returncode == 0, result.stdout + result.stderr
