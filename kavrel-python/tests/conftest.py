import atexit
import functools
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile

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


def sanitized():
    """Whether the module runs under the sanitizer runtime (preloaded), which
    makes every call many times slower and maps terabytes of shadow memory."""
    return "asan" in os.environ.get("LD_PRELOAD", "")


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


@functools.cache
def find_mlir_opt():
    """LLVM's mlir-opt as the upstream check of the corpus
    (scripts/upstream_check.py) finds it, behind a script that keeps its
    answers (mlir_opt_cached.py) in build/mlir-opt-answers, shared by every
    worker and by the run against the sanitizer build; None when it is not
    installed. The script runs without the sanitizer runtime: preloaded into
    mlir-opt, it doubles the time of every run and checks nothing of this
    module."""
    import importlib.util
    import shutil

    top = pathlib.Path(__file__).resolve().parents[2]
    spec = importlib.util.spec_from_file_location("upstream_check",
                                                  top / "scripts" / "upstream_check.py")
    upstream_check = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(upstream_check)
    found = shutil.which(upstream_check.find_mlir_opt())
    if found is None:
        return None
    folder = tempfile.mkdtemp(prefix="kavrel-mlir-opt-")
    owner = os.getpid()
    # A forked child that exits normally runs the handlers too: only the
    # process that made the folder removes it.
    atexit.register(lambda: os.getpid() == owner and shutil.rmtree(folder, True))
    wrapper = pathlib.Path(folder) / "mlir-opt"
    command = [sys.executable, "-I", str(pathlib.Path(__file__).with_name("mlir_opt_cached.py")),
               found, str(top / "build" / "mlir-opt-answers")]
    wrapper.write_text("#!/bin/sh\nunset LD_PRELOAD ASAN_OPTIONS UBSAN_OPTIONS\n"
                       f"exec {shlex.join(command)} \"$@\"\n")
    wrapper.chmod(0o755)
    return str(wrapper)


@pytest.fixture(scope="session")
def mlir_opt():
    found = find_mlir_opt()
    if found is None:
        pytest.skip("mlir-opt is not installed: what upstream MLIR reads is not checked")
    return found


def strictly_lowered(file, retention="hybrid"):
    """The document of a parsed file that reads and lowers strictly without a
    single finding."""
    assert [d.message for d in file.diagnostics] == []
    result = file.lower_strict(retention)
    assert [d.message for d in result.diagnostics] == []
    assert result.document is not None
    return result.document


def all_operations(document):
    """Every operation, in the order lowering made them (the file's order)."""
    table = document.operation_table()
    return [table.operation(i) for i in range(table.count)]


def only_operation(document, name):
    """The one operation called `name`; fails unless there is exactly one."""
    (found,) = [op for op in all_operations(document) if op.name == name]
    return found


def case_named(cases, name):
    """The case of a table of cases (tuples led by their names) called `name`."""
    return next(c for c in cases if c[0] == name)


def upstream_generic(mlir_opt, text, local_scope=True):
    """mlir-opt's generic printing of `text` (bytes), which names the program
    it read; with `local_scope` it writes no aliases and no resources. Raises
    AssertionError with mlir-opt's message when mlir-opt refuses the text."""
    scope = ["--mlir-print-local-scope"] if local_scope else []
    run = subprocess.run(
        [mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic", *scope, "-"],
        input=text, capture_output=True, timeout=120)
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    return run.stdout


def upstream_chunk_lines(mlir_opt, texts, *flags):
    """mlir-opt's generic printing of each text (str), from one run over all
    of them as `// -----` chunks: the printed lines of each, none where
    mlir-opt refuses the text."""
    run = subprocess.run(
        [mlir_opt, "--allow-unregistered-dialect", "--split-input-file",
         "--mlir-print-op-generic", *flags, "-"],
        input="\n// -----\n".join(texts).encode(), capture_output=True, timeout=300)
    chunks = [[]]
    for line in run.stdout.decode().splitlines():
        if line.strip() == "// -----":
            chunks.append([])
        else:
            chunks[-1].append(line)
    assert len(chunks) == len(texts), run.stderr.decode(errors="replace")
    return chunks


def upstream_first_errors(mlir_opt, texts):
    """mlir-opt's first error on each text (str), from one run over all of
    them as `// -----` chunks: the message, None for a text it reads."""
    import re
    starts, line = [], 1
    for text in texts:
        starts.append(line)
        line += text.count("\n") + 2
    chunks = upstream_chunk_lines(mlir_opt, texts)
    run = subprocess.run(
        [mlir_opt, "--allow-unregistered-dialect", "--split-input-file", "-o", "/dev/null", "-"],
        input="\n// -----\n".join(texts).encode(), capture_output=True, timeout=300)
    errors = [None] * len(texts)
    for match in re.finditer(r"^<stdin>:(\d+):\d+: error: (.*)$", run.stderr.decode(), re.M):
        number = max(i for i, start in enumerate(starts) if start <= int(match.group(1)))
        if errors[number] is None:
            errors[number] = match.group(2)
    for number, chunk in enumerate(chunks):
        assert (errors[number] is None) == any(line.strip() for line in chunk), texts[number]
    return dict(zip(texts, errors))


def upstream_verdicts(mlir_opt, texts):
    """Whether mlir-opt accepts each text, from one run over all of them as
    `// -----` chunks: it prints an accepted chunk's program and nothing for
    a refused one."""
    chunks = upstream_chunk_lines(mlir_opt, texts)
    return {text: any(line.strip() for line in chunk) for text, chunk in zip(texts, chunks)}


def upstream_generic_chunks(mlir_opt, texts):
    """mlir-opt's generic printing (without aliases) of each text, from one
    run over all of them as `// -----` chunks; None for a text it refuses."""
    chunks = upstream_chunk_lines(mlir_opt, texts, "--mlir-print-local-scope")
    return ["\n".join(chunk) if any(line.strip() for line in chunk) else None
            for chunk in chunks]


def upstream_output_readings(mlir_opt, texts, registry):
    """For each text, mlir-opt's generic printing of it, of Kavrel's canonical
    output and of its custom output (the text lowered strictly under
    `registry`), from one mlir-opt run per column."""
    import kavrel._kavrel as k
    documents = [strictly_lowered(k.parse_text(text, registry=registry)) for text in texts]
    columns = [upstream_generic_chunks(mlir_opt, texts)]
    for output in (k.Document.canonical_bytes, k.Document.custom_bytes):
        columns.append(upstream_generic_chunks(
            mlir_opt, [output(document).decode() for document in documents]))
    return dict(zip(texts, zip(*columns)))


def kavrel_message(verdict):
    """Kavrel's message in a table of verdicts: the text, or the first of a
    pair of texts where mlir-opt words it otherwise."""
    return verdict[0] if isinstance(verdict, tuple) else verdict


def upstream_message(verdict):
    """mlir-opt's wording of a verdict: the second of a pair, else the text
    with its spellings in single quotes, and `provided type:`."""
    import re
    if isinstance(verdict, tuple):
        return verdict[1]
    text = re.sub(r"\(`([^`]*)`\)", r"('\1')", verdict)
    text = re.sub(r"type=`([^`]*)`", r"type='\1'", text)
    return re.sub(r"provided type `([^`]*)`", r"provided type: '\1'", text)


# Where a value stands in the tests of values: id: a text holding the
# value `v` (its operation unregistered, so that nothing but the value is
# judged).
VALUE_PLACES = {
    "dictionary": lambda v: f'"t.x"() {{v = {v}}} : () -> ()\n',
    "property": lambda v: f'"t.x"() <{{v = {v}}}> : () -> ()\n',
    "in an array": lambda v: f'"t.x"() {{v = [1 : i32, {v}]}} : () -> ()\n',
    "in a dictionary": lambda v: f'"t.x"() {{v = {{w = {v}}}}} : () -> ()\n',
    "behind an alias": lambda v: f'#a = {v}\n"t.x"() {{v = #a}} : () -> ()\n',
    "a tensor's encoding": lambda v: f'"t.x"() : () -> tensor<2xi32, {v}>\n',
}
