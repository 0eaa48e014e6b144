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


@pytest.fixture
def corpus_dir():
    if not CORPUS_DIR.is_dir():
        pytest.skip("corpus directory absent")
    return CORPUS_DIR
