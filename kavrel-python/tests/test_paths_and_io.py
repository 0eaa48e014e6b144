"""Path arguments and file I/O shared by every class that takes a path:
embedded NUL bytes, the OSError of each failure (its subclass, errno and
filename, as Python's own file functions give them), reads and writes that
a signal interrupts, files replaced whole, symbolic links followed, the size
reported for files too large to parse, and parsing on threads with small
stacks."""

import errno
import json
import os
import pathlib
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import textwrap
import threading

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig

R = k.DialectRegistry
TEXT = b'"a.b"() : () -> ()\n'


class FsPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


def null_path_calls(tmp_path):
    real = tmp_path / "x.mlir"
    real.write_bytes(TEXT)
    config = tmp_path / "c.json"
    config.write_text("{}")
    file = k.parse_bytes(TEXT)
    target = tmp_path / "y.out"
    return [
        ("parse_file", lambda: k.parse_file(f"{real}\0junk")),
        ("parse_file path-like", lambda: k.parse_file(FsPath(f"{real}\0junk"))),
        ("write_original", lambda: file.write_original(f"{target}\0zzz")),
        ("from_file", lambda: R.from_file(f"{config}\0x")),
        ("from_file additional path", lambda: R.from_file(str(config), f"{config}\0x")),
    ]


@pytest.mark.parametrize("index", range(5))
def test_a_path_with_a_null_byte_is_refused(tmp_path, index):
    name, call = null_path_calls(tmp_path)[index]
    with pytest.raises(ValueError) as info:
        call()
    assert info.value.args == ("embedded null byte",), name
    # Nothing was created under the part of the name before the NUL.
    assert not (tmp_path / "y.out").exists()


class Interrupted(Exception):
    pass


def interrupt_until(done, delay=0.05):
    """Sends SIGUSR1 to the main thread every `delay` seconds until `done`."""

    def send():
        while not done.wait(delay):
            signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)

    thread = threading.Thread(target=send)
    thread.start()
    return thread


@pytest.fixture
def raising_handler():
    """The event that arms the handler: it raises once, at the first signal
    after the test sets the event right before the call the signal must
    interrupt. A signal that comes sooner (on a loaded machine the sender
    may send one before `Thread.start` returns) or while the test winds up
    does nothing, and the next one, sent every few milliseconds, comes once
    the call runs."""
    raised = []
    armed = threading.Event()

    def handler(signum, frame):
        if armed.is_set() and not raised:
            raised.append(signum)
            raise Interrupted()

    previous = signal.signal(signal.SIGUSR1, handler)
    yield armed
    signal.signal(signal.SIGUSR1, previous)


def release_after(fifo, seconds, released, keep_open):
    """The watchdog: opens the FIFO's write end after `seconds` (and closes it
    at once, ending any read), so that a read that no signal can stop still
    returns; `released` records that it had to."""

    def run():
        if keep_open.wait(seconds):
            return
        released.set()
        with open(fifo, "wb"):
            pass

    thread = threading.Thread(target=run)
    thread.start()
    return thread


@pytest.mark.parametrize("writer", ["no writer", "a writer that stays silent"])
def test_a_signal_interrupts_a_blocked_read(tmp_path, raising_handler, writer):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    done, released, finished = threading.Event(), threading.Event(), threading.Event()
    silent = None
    if writer != "no writer":
        # Opened without blocking once the reader is there: a helper thread
        # waits in open() for it, then keeps the pipe open without writing.
        opened = []
        opener = threading.Thread(target=lambda: opened.append(open(fifo, "wb")))
        opener.start()
    watchdog = release_after(fifo, 20, released, finished)
    sender = interrupt_until(done)
    try:
        with pytest.raises(Interrupted):
            raising_handler.set()
            k.parse_file(fifo)
        assert not released.is_set(), "the read returned only when the watchdog ended it"
    finally:
        done.set()
        finished.set()
        sender.join()
        if writer != "no writer":
            opener.join()
            silent = opened[0]
            silent.close()
        watchdog.join()


def test_a_signal_interrupts_reading_an_endless_device(raising_handler):
    done = threading.Event()
    sender = interrupt_until(done, delay=0.01)
    try:
        with pytest.raises(Interrupted):
            raising_handler.set()
            k.parse_file("/dev/zero", max_file_bytes=2**40)
    finally:
        done.set()
        sender.join()


def test_keyboard_interrupt_ends_a_blocked_open(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    done, released, finished = threading.Event(), threading.Event(), threading.Event()
    watchdog = release_after(fifo, 20, released, finished)

    def send():
        # One KeyboardInterrupt only: a second one would end the test run.
        while not done.wait(0.05):
            signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)

    interrupted = []
    # Armed right before the open, as raising_handler is.
    armed = threading.Event()

    def to_keyboard_interrupt(signum, frame):
        if armed.is_set() and not interrupted:
            interrupted.append(signum)
            signal.default_int_handler(signal.SIGINT, frame)

    previous = signal.signal(signal.SIGUSR1, to_keyboard_interrupt)

    sender = threading.Thread(target=send)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            armed.set()
            k.parse_file(fifo)
        assert not released.is_set()
    finally:
        done.set()
        signal.signal(signal.SIGUSR1, previous)
        finished.set()
        sender.join()
        watchdog.join()


# ---- writers ------------------------------------------------------------------

# Each writer of a file, called on a File and on the hybrid Document lowered
# from it.
WRITERS = {
    "write_original": lambda file, doc, path: file.write_original(path),
    "write_canonical": lambda file, doc, path: doc.write_canonical(path),
    "write_custom": lambda file, doc, path: doc.write_custom(path),
    "write_preserving": lambda file, doc, path: doc.write_preserving(path),
}


def drain_after(fifo, seconds, released, finished):
    """The watchdog of a writer: opens the FIFO's read end after `seconds` and
    reads it to its end, so that a writer that no signal can stop still
    returns; `released` records that it had to."""

    def run():
        if finished.wait(seconds):
            return
        released.set()
        with open(fifo, "rb") as reader:
            reader.read()

    thread = threading.Thread(target=run)
    thread.start()
    return thread


@pytest.mark.parametrize("name", WRITERS)
def test_a_signal_interrupts_a_writer_waiting_for_a_reader(tmp_path, raising_handler, name):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    file = k.parse_bytes(TEXT)
    doc = file.lower_strict(retention="hybrid").document
    operation = doc.operation_table().operation(0)
    printed = doc.canonical_bytes(), doc.preserving_bytes()
    done, released, finished = threading.Event(), threading.Event(), threading.Event()
    watchdog = drain_after(fifo, 20, released, finished)
    sender = interrupt_until(done)
    try:
        with pytest.raises(Interrupted):
            raising_handler.set()
            WRITERS[name](file, doc, fifo)
        assert not released.is_set(), "the write returned only when the watchdog read it"
    finally:
        done.set()
        finished.set()
        sender.join()
        watchdog.join()
    # The failed write changed nothing the document shows.
    assert (doc.canonical_bytes(), doc.preserving_bytes()) == printed
    assert operation.name == "a.b"
    assert os.listdir(tmp_path) == ["pipe"]


# ---- OSErrors that name the path ------------------------------------------------

def registry_config(imports=()):
    return json.dumps(RegistryConfig(imports=list(imports)).model_dump())


# Each entry point that takes a path, called on a path-like given as str,
# as pathlib.Path and as an object with __fspath__. The additional path of
# from_file follows `root`, a registry file that loads.
PATH_CALLS = {
    "parse_file": lambda file, doc, path, root: k.parse_file(path),
    "from_file": lambda file, doc, path, root: R.from_file(path),
    "from_file additional path": lambda file, doc, path, root: R.from_file(root, path),
    **{
        name: (lambda write: lambda file, doc, path, root: write(file, doc, path))(write)
        for name, write in WRITERS.items()
    },
}
READERS = {"parse_file", "from_file", "from_file additional path"}
PATH_FORMS = {"str": str, "pathlib": pathlib.Path, "fspath": lambda p: FsPath(str(p))}


@pytest.fixture
def config_root(tmp_path):
    """A directory that holds a registry file and nothing else."""
    (tmp_path / "root.json").write_text(registry_config())
    return tmp_path


def python_error(path, mode):
    """The OSError that Python's own open() raises for `path`."""
    try:
        open(path, mode).close()
    except OSError as error:
        return error
    raise AssertionError(f"open({path!r}, {mode!r}) succeeded")


@pytest.mark.parametrize("form", PATH_FORMS)
@pytest.mark.parametrize("where", ["missing file", "missing directory", "directory"])
@pytest.mark.parametrize("name", PATH_CALLS)
def test_os_errors_name_the_path_as_python_does(config_root, name, where, form):
    root = config_root / "root.json"
    path = {
        "missing file": config_root / "missing.mlir",
        "missing directory": config_root / "no" / "x.mlir",
        "directory": config_root / "dir",
    }[where]
    (config_root / "dir").mkdir()
    given = PATH_FORMS[form](path)
    file = k.parse_bytes(TEXT)
    doc = file.lower_strict(retention="hybrid").document
    if name not in READERS and where == "missing file":
        PATH_CALLS[name](file, doc, given, root)
        assert path.read_bytes() in (TEXT, doc.canonical_bytes(), doc.custom_bytes())
        return
    expected = python_error(given, "rb" if name in READERS else "wb")
    with pytest.raises(OSError) as info:
        PATH_CALLS[name](file, doc, given, root)
    error = info.value
    assert type(error) is type(expected)
    assert (error.errno, error.strerror, error.filename) == (
        expected.errno, expected.strerror, os.fspath(given))
    assert str(error) == str(expected) == f"[Errno {error.errno}] {error.strerror}: {str(path)!r}"
    assert error.filename2 is None
    assert sorted(os.listdir(config_root)) == ["dir", "root.json"]


@pytest.mark.parametrize("name", WRITERS)
def test_a_pseudo_file_that_cannot_be_replaced_is_named(name):
    # A file of the process's own /proc directory exists, but no temporary
    # file can be made beside it: the error names the file asked for.
    target = "/proc/self/comm"
    if not os.path.isfile(target):
        pytest.skip("no /proc file system")
    before = pathlib.Path(target).read_bytes()
    file = k.parse_bytes(TEXT)
    doc = file.lower_strict(retention="hybrid").document
    with pytest.raises(OSError) as info:
        WRITERS[name](file, doc, target)
    assert info.value.filename == target
    assert info.value.errno is not None
    assert str(info.value) == f"[Errno {info.value.errno}] {os.strerror(info.value.errno)}: {target!r}"
    assert pathlib.Path(target).read_bytes() == before


IMPORT_ERRORS = [
    # (name, files to write: name -> imports, the file named, errno, the
    # import chain that the description shows; the first file is the root).
    # A missing import is named by the path tried for it, beside the file
    # that imports it, and the chain runs through that file to it.
    ("missing import", {"a.json": ["missing.json"]}, "TMP/missing.json", errno.ENOENT,
     ["a.json", "missing.json"]),
    ("missing import out of the directory", {"a.json": ["../nowhere/x.json"]},
     "TMP/../nowhere/x.json", errno.ENOENT, ["a.json", "../nowhere/x.json"]),
    ("missing import in a missing directory", {"a.json": ["no/x.json"]}, "TMP/no/x.json",
     errno.ENOENT, ["a.json", "no/x.json"]),
    ("import of a directory", {"a.json": ["sub"]}, "TMP/sub", errno.EISDIR, ["a.json", "sub"]),
    ("missing import two levels down", {"a.json": ["b.json"], "b.json": ["gone.json"]},
     "TMP/gone.json", errno.ENOENT, ["a.json", "b.json", "gone.json"]),
    ("directory two levels down", {"a.json": ["b.json"], "b.json": ["sub"]}, "TMP/sub",
     errno.EISDIR, ["a.json", "b.json", "sub"]),
]


@pytest.mark.parametrize("case", IMPORT_ERRORS, ids=[c[0] for c in IMPORT_ERRORS])
def test_a_registry_import_that_cannot_be_read_is_named(tmp_path, case):
    _, files, named, number, chain = case
    (tmp_path / "sub").mkdir()
    for file_name, imports in files.items():
        (tmp_path / file_name).write_text(registry_config(imports))
    with pytest.raises(OSError) as info:
        R.from_file(tmp_path / next(iter(files)))
    error = info.value
    assert type(error) is type(OSError(number, ""))
    assert error.errno == number
    assert error.filename == named.replace("TMP", str(tmp_path))
    # The description says which files led to the one that failed.
    shown = " -> ".join(str(tmp_path / name) for name in chain)
    assert error.strerror == os.strerror(number) + (f" (import chain: {shown})" if chain else "")
    assert str(error) == f"[Errno {number}] {error.strerror}: {error.filename!r}"


# ---- symbolic links --------------------------------------------------------------

LINKS = [
    # (name, links: name -> target, the file written or the errno expected)
    ("dangling", {"out.mlir": "new.mlir"}, "new.mlir"),
    ("dangling into a subdirectory", {"out.mlir": "sub/new.mlir"}, "sub/new.mlir"),
    ("chain with targets relative to each link",
     {"out.mlir": "sub/middle", "sub/middle": "../new.mlir"}, "new.mlir"),
    ("dangling absolute", {"out.mlir": "ABSOLUTE/sub/new.mlir"}, "sub/new.mlir"),
    ("loop", {"out.mlir": "middle", "middle": "out.mlir"}, errno.ELOOP),
    ("link to itself", {"out.mlir": "out.mlir"}, errno.ELOOP),
]


@pytest.mark.parametrize("case", LINKS, ids=[c[0] for c in LINKS])
@pytest.mark.parametrize("name", WRITERS)
def test_writers_follow_symbolic_links(tmp_path, name, case):
    _, links, outcome = case
    (tmp_path / "sub").mkdir()
    for link, target in links.items():
        os.symlink(target.replace("ABSOLUTE", str(tmp_path)), tmp_path / link)
    file = k.parse_bytes(TEXT)
    doc = file.lower_strict(retention="hybrid").document
    expected = {
        "write_original": TEXT,
        "write_canonical": doc.canonical_bytes(),
        "write_custom": doc.custom_bytes(),
        "write_preserving": doc.preserving_bytes(),
    }[name]
    if isinstance(outcome, int):
        with pytest.raises(OSError) as info:
            WRITERS[name](file, doc, tmp_path / "out.mlir")
        assert info.value.errno == outcome
        assert info.value.filename == str(tmp_path / "out.mlir")
    else:
        WRITERS[name](file, doc, tmp_path / "out.mlir")
        assert (tmp_path / outcome).read_bytes() == expected
        assert not (tmp_path / outcome).is_symlink()
    # Every link is still the link it was, and nothing else was made.
    for link, target in links.items():
        assert os.readlink(tmp_path / link) == target.replace("ABSOLUTE", str(tmp_path))
    made = {str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*")}
    assert made == {"sub", *links} | ({outcome} if isinstance(outcome, str) else set())


def write_as_unprivileged(name, path):
    """The OSError subclass name of WRITERS[name] on `path`, or None, written as
    an unprivileged user: a privileged process may write any file, so then a
    child process drops its privileges first."""
    code = textwrap.dedent(
        f"""
        import os, sys
        if os.geteuid() == 0:
            os.setgid(65534)
            os.setuid(65534)
        import kavrel._kavrel as k
        sys.path.insert(0, {str(pathlib.Path(__file__).parent)!r})
        from test_paths_and_io import TEXT, WRITERS
        file = k.parse_bytes(TEXT)
        doc = file.lower_strict(retention="hybrid").document
        try:
            WRITERS[{name!r}](file, doc, {str(path)!r})
            print("None")
        except OSError as error:
            print(type(error).__name__)
        """
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


@pytest.mark.parametrize("name", WRITERS)
def test_replacing_a_file_keeps_its_mode_and_leaves_other_links(tmp_path, name):
    file = k.parse_bytes(TEXT)
    doc = file.lower_strict(retention="hybrid").document
    old = b"// old\n"
    target = tmp_path / "out.mlir"
    target.write_bytes(old)
    target.chmod(0o640)
    os.link(target, tmp_path / "other.mlir")
    WRITERS[name](file, doc, target)
    # A new file in the old one's place, with its mode; the other link keeps
    # what it had.
    assert target.read_bytes() == TEXT
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert (tmp_path / "other.mlir").read_bytes() == old
    assert target.stat().st_ino != (tmp_path / "other.mlir").stat().st_ino


@pytest.fixture
def open_directory():
    """A directory in which anyone may make and replace files, reachable by
    any user (the test's own directory lies in one only its owner enters)."""
    directory = pathlib.Path(tempfile.mkdtemp())
    directory.chmod(0o777)
    yield directory
    shutil.rmtree(directory)


@pytest.mark.parametrize("name", WRITERS)
def test_a_file_that_may_not_be_written_is_refused(open_directory, name):
    # The file's own permission decides, as it would for writing in place,
    # although the directory would allow renaming a new file over it.
    old = b"// old\n"
    read_only = open_directory / "read-only.mlir"
    read_only.write_bytes(old)
    read_only.chmod(0o444)
    writable = open_directory / "writable.mlir"
    writable.write_bytes(old)
    writable.chmod(0o666)
    assert write_as_unprivileged(name, read_only) == "PermissionError"
    assert read_only.read_bytes() == old
    assert write_as_unprivileged(name, writable) == "None"
    assert writable.read_bytes() == TEXT
    assert sorted(os.listdir(open_directory)) == ["read-only.mlir", "writable.mlir"]


# ---- files too large to parse ----------------------------------------------------

SOURCE_LIMIT = 2**32

# A sparse file of `size` bytes read with `max_file_bytes`: the exception and
# message, which name the file's real size, or the limit's size plus one.
OVERSIZED_FILES = [
    ("past 4 GiB, within the file limit", SOURCE_LIMIT + 100, 2**33, ValueError,
     f"invalid source: source length {SOURCE_LIMIT + 100} exceeds the 4 GiB limit"),
    ("exactly 4 GiB, within the file limit", SOURCE_LIMIT, 2**40, ValueError,
     f"invalid source: source length {SOURCE_LIMIT} exceeds the 4 GiB limit"),
    ("past a file limit beyond 4 GiB", SOURCE_LIMIT + 100, SOURCE_LIMIT + 10,
     k.ResourceLimitError, f"file size {SOURCE_LIMIT + 11} exceeds limit {SOURCE_LIMIT + 10}"),
    ("past the default file limit", SOURCE_LIMIT + 100, None, k.ResourceLimitError,
     f"file size {SOURCE_LIMIT} exceeds limit {SOURCE_LIMIT - 1}"),
    ("past the largest file limit", SOURCE_LIMIT * 4, 2**64 - 1, ValueError,
     f"invalid source: source length {SOURCE_LIMIT * 4} exceeds the 4 GiB limit"),
]


@pytest.mark.parametrize("case", OVERSIZED_FILES, ids=[c[0] for c in OVERSIZED_FILES])
def test_a_file_too_large_to_parse_reports_its_size(tmp_path, case):
    _, size, limit, kind, message = case
    path = tmp_path / "huge.mlir"
    try:
        with open(path, "wb") as out:
            out.truncate(size)
    except OSError as error:
        pytest.skip(f"no sparse file of {size} bytes here: {error}")
    with pytest.raises(kind) as info:
        k.parse_file(path, max_file_bytes=limit)
    assert type(info.value) is kind
    assert info.value.args == (message,)


def nested_regions(depth):
    return '"t.r"() ({\n' * depth + '"t.leaf"() : () -> ()\n' + "}) : () -> ()\n" * depth


def nested_encodings(depth):
    return '"t.typed"() : () -> ' + "tensor<4xf32, " * depth + "i32" + ">" * depth + "\n"


# The finding names the bound that stopped the nesting: the grammar's own
# (1024 regions, whatever the limit passed), the configured limit, or the
# thread's stack where it runs short first (as it may in a build with larger
# frames).
STACK_MESSAGE = "nesting too deep for the thread's stack"
STACK_CASES = [
    ("1,100 regions with a raised limit", nested_regions(1100), {"max_delimiter_depth": 5000},
     512 * 1024, "regions nest deeper than 1024 levels"),
    ("63 regions around 300 tensor encodings", '"t.r"() ({\n' * 63 + nested_encodings(300)
     + "}) : () -> ()\n" * 63, {}, 64 * 1024, "delimiter nesting depth limit exceeded"),
]


@pytest.mark.parametrize("case", STACK_CASES, ids=[c[0] for c in STACK_CASES])
def test_deep_input_on_a_small_thread_stack_is_a_depth_diagnostic(case):
    _, text, limits, stack, message = case
    results = []
    previous = threading.stack_size(stack)
    try:
        thread = threading.Thread(target=lambda: results.append(k.parse_text(text, **limits)))
        thread.start()
        thread.join()
    finally:
        threading.stack_size(previous)
    [file] = results
    assert file.original_bytes() == text.encode()
    assert file.diagnostics[0].kind == "parser.DepthLimit"
    assert file.diagnostics[0].message in {message, STACK_MESSAGE}
