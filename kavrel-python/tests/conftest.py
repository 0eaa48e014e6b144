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
