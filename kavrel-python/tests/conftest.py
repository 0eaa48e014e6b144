import os
import pathlib
import subprocess
import sys

import pytest

# The tests run from the top of the checkout; the corpus lies beside it.
CORPUS_DIR = pathlib.Path("../shared/corpus")


def run_python(code, timeout=600):
    """Runs `code` in a fresh interpreter with this process's import path."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return subprocess.run(
        [sys.executable, "-c", code],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=env,
    )


def corpus_required():
    """In CI (the CI variable set) the corpus must be there: a run without it
    fails the corpus tests instead of skipping them."""
    return os.environ.get("CI", "") not in ("", "0", "false")


@pytest.fixture
def corpus_dir():
    if not CORPUS_DIR.is_dir():
        if corpus_required():
            pytest.fail(f"{CORPUS_DIR} is missing; CI runs need the corpus")
        pytest.skip("corpus directory absent")
    return CORPUS_DIR


def _upstream_check():
    """scripts/upstream_check.py, which knows how to find and run mlir-opt."""
    scripts = str(pathlib.Path(__file__).resolve().parents[2] / "scripts")
    if scripts not in sys.path:
        sys.path.append(scripts)
    import upstream_check

    return upstream_check


@pytest.fixture(scope="session")
def mlir_opt():
    import shutil

    found = shutil.which(_upstream_check().find_mlir_opt())
    if found is None:
        pytest.skip("mlir-opt is not installed: what upstream MLIR reads is not checked")
    return found


def upstream_generic(mlir_opt, text):
    """mlir-opt's generic printing of `text` (bytes), with every attribute
    written out where it is used; raises AssertionError with mlir-opt's
    message when mlir-opt refuses the text."""
    code, printed, errors = _upstream_check().upstream_generic(mlir_opt, text=text)
    assert code == 0, errors.decode(errors="replace")
    return printed
