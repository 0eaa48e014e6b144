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


def find_mlir_opt():
    """LLVM's mlir-opt: $MLIR_OPT, else the newest mlir-opt-N on the path,
    else plain mlir-opt; None when there is none."""
    import re
    import shutil

    if os.environ.get("MLIR_OPT"):
        return shutil.which(os.environ["MLIR_OPT"])
    versions = []
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        try:
            names = os.listdir(directory)
        except OSError:
            continue
        versions += [(int(m.group(1)), name) for name in names
                     if (m := re.fullmatch(r"mlir-opt-(\d+)", name))]
    return shutil.which(max(versions)[1] if versions else "mlir-opt")


@pytest.fixture(scope="session")
def mlir_opt():
    found = find_mlir_opt()
    if found is None:
        pytest.skip("mlir-opt is not installed: what upstream MLIR reads is not checked")
    return found


def upstream_generic(mlir_opt, text):
    """mlir-opt's generic printing of `text` (bytes), with every attribute
    written out where it is used; raises AssertionError with mlir-opt's
    message when mlir-opt refuses the text."""
    run = subprocess.run(
        [mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic",
         "--mlir-print-local-scope", "-"],
        input=text, capture_output=True, timeout=120)
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    return run.stdout
