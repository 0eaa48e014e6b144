"""The README's Python examples, run as written and type-checked, so that
they cannot drift from the module."""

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


@pytest.mark.parametrize("count", range(1, len(python_blocks()) + 1))
def test_readme_examples_run(count, tmp_path):
    # Every example continues the ones before it, so the n-th test runs the
    # first n blocks, in an empty directory for the files they write.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    result = subprocess.run([sys.executable, "-c", examples_up_to(count)], cwd=tmp_path,
                            capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip()


def run_mypy(cwd, *arguments):
    mypy = shutil.which("mypy")
    if mypy is None:
        pytest.skip("mypy is not installed")
    env = dict(os.environ, MYPYPATH=str(TOP / "kavrel-python" / "python"))
    # The type checker is a program of its own: no sanitizer runtime for it.
    env.pop("LD_PRELOAD", None)
    return subprocess.run(
        [mypy, "--strict", "--no-incremental", "--cache-dir", os.devnull, *arguments],
        cwd=cwd, capture_output=True, text=True, env=env, timeout=300,
    )


def test_readme_examples_type_check(tmp_path):
    example = tmp_path / "readme_examples.py"
    example.write_text(examples_up_to(len(python_blocks())))
    result = run_mypy(tmp_path, "--follow-imports=silent", str(example))
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_package_and_its_stubs_type_check_strictly(tmp_path):
    # The pure-Python modules are checked together with the module's stubs
    # they import from.
    result = run_mypy(tmp_path, "-p", "kavrel")
    assert result.returncode == 0, result.stdout + result.stderr
