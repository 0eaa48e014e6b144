import os
import pathlib
import sys
import textwrap
import threading
import time

import pytest

import kavrel._kavrel as k
from conftest import run_python

LIMIT_NAMES = [
    "max_file_bytes",
    "max_tokens",
    "max_delimiter_depth",
    "max_payload_bytes",
    "max_numeric_literal_bytes",
    "max_attribute_depth",
    "max_alias_expansion_depth",
]

KEYWORDS = "registry=None, " + ", ".join(f"{name}=None" for name in LIMIT_NAMES)

SIGNATURES = [
    (k.parse_file, f"(path, *, {KEYWORDS})"),
    (k.parse_text, f"(text, *, {KEYWORDS})"),
    (k.parse_bytes, f"(data, *, {KEYWORDS})"),
]

DOCS = {
    "parse_file": "Reads and parses a path into a lossless syntax file.\n\n"
    "I/O failures raise `OSError`. Exceeding the file limit raises\n"
    "`ResourceLimitError`; recoverable syntax problems appear in\n"
    "`File.diagnostics`.",
    "parse_text": "Encodes a string as UTF-8 and parses it into a lossless syntax file.\n\n"
    "Recoverable syntax problems appear in `File.diagnostics`. Exceeding the file\n"
    "limit raises `ResourceLimitError`; other fatal construction errors raise\n"
    "`ValueError`.",
    "parse_bytes": "Parses arbitrary bytes into a lossless syntax file.\n\n"
    "Recoverable syntax problems appear in `File.diagnostics`. Exceeding the file\n"
    "limit raises `ResourceLimitError`; other fatal construction errors raise\n"
    "`ValueError`.",
}


@pytest.mark.parametrize("function,signature", SIGNATURES, ids=lambda x: getattr(x, "__name__", ""))
def test_text_signature_and_doc(function, signature):
    assert function.__text_signature__ == signature
    assert function.__doc__ == DOCS[function.__name__]
    assert function.__module__ == "kavrel._kavrel"
    assert type(function).__name__ == "builtin_function_or_method"


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    # The test ids show it: the same in every process that collects them.
    def __repr__(self):
        return f"Index({self.value!r})"


class PathLike:
    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        return self.value


ARGUMENT_ERRORS = [
    # (call, exception type, exact message or None for the interpreter's own)
    (lambda: k.parse_bytes(bytearray(b"x")), TypeError,
     "argument 'data': 'bytearray' object cannot be cast as 'bytes'"),
    (lambda: k.parse_bytes(memoryview(b"x")), TypeError,
     "argument 'data': 'memoryview' object cannot be cast as 'bytes'"),
    (lambda: k.parse_bytes("text"), TypeError,
     "argument 'data': 'str' object cannot be cast as 'bytes'"),
    (lambda: k.parse_text(b"x"), TypeError, "argument 'text': 'bytes' object cannot be cast as 'str'"),
    (lambda: k.parse_text(None), TypeError,
     "argument 'text': 'NoneType' object cannot be cast as 'str'"),
    (lambda: k.parse_text("\ud800"), UnicodeEncodeError, None),
    (lambda: k.parse_file(b"/tmp/x"), TypeError,
     "argument 'path': 'bytes' object cannot be cast as 'str'"),
    (lambda: k.parse_file(PathLike(b"/tmp/x")), TypeError,
     "argument 'path': 'bytes' object cannot be cast as 'str'"),
    (lambda: k.parse_file(3), TypeError, None),
    (lambda: k.parse_bytes(b"", registry="core"), TypeError,
     "argument 'registry': 'str' object cannot be cast as 'DialectRegistry'"),
    (lambda: k.parse_bytes(b"", registry=k.OperationShape.FUNC_LIKE), TypeError,
     "argument 'registry': 'OperationShape' object cannot be cast as 'DialectRegistry'"),
    (lambda: k.parse_bytes(b"", max_tokens=-1), OverflowError, None),
    (lambda: k.parse_bytes(b"", max_tokens=2**64), OverflowError, None),
    (lambda: k.parse_bytes(b"", max_payload_bytes=-(2**80)), OverflowError, None),
    (lambda: k.parse_bytes(b"", max_file_bytes=1.0), TypeError,
     "argument 'max_file_bytes': 'float' object cannot be cast as 'int'"),
    (lambda: k.parse_bytes(b"", max_delimiter_depth="64"), TypeError,
     "argument 'max_delimiter_depth': 'str' object cannot be cast as 'int'"),
    (lambda: k.parse_bytes(b"", max_alias_expansion_depth=Index(-1)), OverflowError, None),
    (lambda: k.parse_bytes(), TypeError, "parse_bytes() missing required argument 'data' (pos 1)"),
    (lambda: k.parse_bytes(b"", None), TypeError,
     "parse_bytes() takes exactly 1 positional argument (2 given)"),
    (lambda: k.parse_bytes(b"", registy=None), TypeError,
     "parse_bytes() got an unexpected keyword argument 'registy'"),
    (lambda: k.parse_bytes(b"", data=b""), TypeError,
     "parse_bytes() got multiple values for argument 'data'"),
    (lambda: k.parse_text(text="x", text2=1), TypeError,
     "parse_text() got an unexpected keyword argument 'text2'"),
    # The first failing argument in signature order is reported.
    (lambda: k.parse_bytes(1, registry=1, max_tokens=-1), TypeError,
     "argument 'data': 'int' object cannot be cast as 'bytes'"),
    (lambda: k.parse_bytes(b"", registry=1, max_tokens=-1), TypeError,
     "argument 'registry': 'int' object cannot be cast as 'DialectRegistry'"),
    (lambda: k.parse_bytes(b"", max_tokens=-1, max_file_bytes="x"), TypeError,
     "argument 'max_file_bytes': 'str' object cannot be cast as 'int'"),
]


@pytest.mark.parametrize("call,error,message", ARGUMENT_ERRORS)
def test_argument_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message
    if error is TypeError and message is None:
        assert str(info.value).startswith("argument 'path': ")


ACCEPTED_INTEGERS = [True, 0, 2**64 - 1, Index(5), None]


@pytest.mark.parametrize("value", ACCEPTED_INTEGERS, ids=repr)
@pytest.mark.parametrize("name", LIMIT_NAMES[1:])
def test_limits_accept_index_objects_and_none(name, value):
    assert k.parse_bytes(b"", **{name: value}).token_count == 1


def test_bytes_subclass_and_str_subclass_accepted():
    class B(bytes):
        pass

    class S(str):
        pass

    assert k.parse_bytes(B(b"// c\n")).original_bytes() == b"// c\n"
    assert k.parse_text(S("// c\n")).original_bytes() == b"// c\n"


def test_path_like_and_keyword_argument(tmp_path):
    path = tmp_path / "a.mlir"
    path.write_bytes(b"// x\n")
    assert k.parse_file(path).original_bytes() == b"// x\n"
    assert k.parse_file(path=PathLike(str(path))).original_bytes() == b"// x\n"
    assert k.parse_bytes(data=b"").token_count == 1


def test_text_is_parsed_as_utf8():
    text = '"x.y"() {s = "\u00e9\u4e2d"} : () -> ()\n'
    file = k.parse_text(text)
    assert file.original_bytes() == text.encode("utf-8")
    assert file.diagnostics == []


FILE_LIMIT_CASES = [
    # (content, max_file_bytes, message or None for success)
    (b"x" * 11, 10, "file size 11 exceeds limit 10"),
    (b"x" * 10, 10, None),
    (b"", 0, None),
    (b"x", 0, "file size 1 exceeds limit 0"),
]


@pytest.mark.parametrize("content,limit,message", FILE_LIMIT_CASES)
@pytest.mark.parametrize("entry", ["bytes", "text", "file"])
def test_file_limit(tmp_path, entry, content, limit, message):
    def call():
        if entry == "bytes":
            return k.parse_bytes(content, max_file_bytes=limit)
        if entry == "text":
            return k.parse_text(content.decode(), max_file_bytes=limit)
        path = tmp_path / "in.mlir"
        path.write_bytes(content)
        return k.parse_file(str(path), max_file_bytes=limit)

    if message is None:
        assert call().original_bytes() == content
    else:
        with pytest.raises(k.ResourceLimitError) as info:
            call()
        assert info.value.args == (message,)


def test_file_limit_of_text_counts_utf8_bytes():
    with pytest.raises(k.ResourceLimitError, match=r"^file size 2 exceeds limit 1$"):
        k.parse_text("\u00e9", max_file_bytes=1)


def test_parse_file_reads_at_most_one_byte_past_the_limit(tmp_path):
    path = tmp_path / "big.mlir"
    path.write_bytes(b"y" * 100)
    with pytest.raises(k.ResourceLimitError) as info:
        k.parse_file(path, max_file_bytes=10)
    assert str(info.value) == "file size 11 exceeds limit 10"


def test_parse_file_os_errors(tmp_path):
    # The subclass that matches the error number, with errno, strerror and
    # filename, as open() raises it.
    for path in (tmp_path / "missing.mlir", tmp_path, pathlib.Path(__file__) / "x"):
        with pytest.raises(OSError) as expected:
            open(path, "rb")
        with pytest.raises(OSError) as info:
            k.parse_file(path)
        assert type(info.value) is type(expected.value)
        assert type(info.value) in (FileNotFoundError, IsADirectoryError, NotADirectoryError)
        assert info.value.args == expected.value.args
        assert info.value.filename == expected.value.filename == str(path)
        assert str(info.value) == str(expected.value)


def kinds(file):
    return [d.kind for d in file.diagnostics]


def test_token_limit_is_a_diagnostic():
    text = b'"a.b"() : () -> ()\n' * 3
    file = k.parse_bytes(text, max_tokens=4)
    assert "lexer.TokenLimit" in kinds(file)
    assert file.original_bytes() == text
    assert b"".join(file.token(i).text() for i in range(file.token_count)) == text


def nested_regions(depth):
    text = '"a.b"() : () -> ()'
    for _ in range(depth):
        text = '"a.b"() ({\n' + text + "\n}) : () -> ()"
    return text + "\n"


def test_delimiter_depth_limit_is_a_diagnostic():
    text = nested_regions(3)
    assert k.parse_text(text, max_delimiter_depth=3).diagnostics == []
    limited = k.parse_text(text, max_delimiter_depth=2)
    assert kinds(limited) == ["parser.DepthLimit"]
    assert limited.original_bytes() == text.encode()


# Nesting 200,000 levels deep under the default delimiter depth of 64: the
# first opener past the limit gets the diagnostic (the attribute dictionary
# counts as the first level), nothing recurses further, and the bytes
# survive.
DEEP_NESTING = [
    ("arrays", '"a.b"() {x = ', "[", "]", "} : () -> ()", "parser.DepthLimit", 13 + 63, 1),
    ("dictionaries", '"a.b"() {x = ', "{a = ", "}", "} : () -> ()", "parser.DepthLimit",
     13 + 63 * 5, 1),
    ("regions", "", '"a.b"() ({\n', "}) : () -> ()\n", "", "parser.DepthLimit", 64 * 11 + 9, 1),
]


# Nesting past a bound on this thread's large stack: the parser's finding
# names the bound that stopped it, the configured delimiter depth or one of
# the grammar's own bounds that a raised limit does not lift. Lowering
# reports a limit too, never a syntax error of the refused group: the
# parser's finding, or the value lowering's own for a value it reads whole.
LIMIT = "delimiter nesting depth limit exceeded"
RAISED_LIMITS = {"max_delimiter_depth": 100_000, "max_attribute_depth": 100_000,
                 "max_alias_expansion_depth": 100_000}
BOUNDS = [
    ("65 regions", nested_regions(65), {}, LIMIT, LIMIT),
    ("1500 regions", nested_regions(1500), {}, LIMIT, LIMIT),
    ("1500 regions, raised limit", nested_regions(1500), {"max_delimiter_depth": 4096},
     "regions nest deeper than 1024 levels", "regions nest deeper than 1024 levels"),
    ("70 arrays", '"a.b"() {x = ' + "[" * 70 + "]" * 70 + "} : () -> ()\n", {}, LIMIT,
     "attribute nesting depth limit exceeded"),
    ("300 tensor encodings", "!t = " + "tensor<1xf32, " * 300 + "i32" + ">" * 300 + "\n", {},
     LIMIT, LIMIT),
    ("1000 arrays, raised limits", '"a.b"() {x = ' + "[" * 1000 + "]" * 1000 + "} : () -> ()\n",
     RAISED_LIMITS, "attributes and types nest deeper than 704 levels",
     "value nests deeper than 256 levels"),
]


@pytest.mark.parametrize("case", BOUNDS, ids=[c[0] for c in BOUNDS])
def test_a_depth_finding_names_its_bound(case):
    _, text, limits, parsed, lowered = case
    file = k.parse_text(text, **limits)
    assert [(d.kind, d.message) for d in file.diagnostics] == [("parser.DepthLimit", parsed)]
    result = file.lower_best_effort()
    assert [(d.kind, d.message) for d in result.diagnostics] == [
        ("semantic.ResourceLimit", lowered)]
    assert file.lower_strict().document is None


@pytest.mark.parametrize("case", DEEP_NESTING, ids=[c[0] for c in DEEP_NESTING])
def test_deep_nesting_reaches_the_default_depth_limit(case):
    _, prefix, opener, closer, suffix, kind, offset, refused = case
    depth = 200_000
    text = prefix + opener * depth + closer * depth + suffix
    file = k.parse_text(text)
    assert file.original_bytes() == text.encode()
    first = file.diagnostics[0]
    assert (first.kind, first.range) == (kind, (offset, offset + 1))
    assert sum(d.kind == kind for d in file.diagnostics) == refused
    assert file.root.has_error


def test_deep_brackets_in_a_dialect_body_are_its_text():
    # The body of a dialect attribute is one token that only its dialect
    # reads: its brackets are balanced, not parsed, so no depth limit
    # applies to them (MLIR reads this file too).
    depth = 200_000
    body = "<" * depth + ">" * depth
    text = '"a.b"() {x = #d.a<' + body + '>} : () -> ()\n'
    file = k.parse_text(text)
    assert file.diagnostics == []
    assert file.original_bytes() == text.encode()
    result = file.lower_strict()
    assert result.diagnostics == []
    assert ("#d.a<" + body + ">").encode() in result.document.canonical_bytes()


def innermost_flagged(file):
    """The flagged nodes none of whose children is flagged: where the error
    sits rather than the ancestors that carry it up."""
    nodes = [file.node(i) for i in range(file.node_count)]
    return [
        (n.kind, n.range)
        for n in nodes
        if n.has_error
        and not any(file.node(c).has_error for c in memoryview(n.child_indices()).cast("I"))
    ]


# The malformed literal is diagnosed over exactly its own bytes, with a
# message that names the limit and its value, and the node that holds it is
# the one flagged.
LITERAL_LIMITS = [
    ("wide number", '"a.b"() {v = 123456789 : i64} : () -> ()\n', "max_numeric_literal_bytes", 9,
     (13, 22), ("WideNumber", (13, 28)),
     "numeric literal exceeds max_numeric_literal_bytes limit of 8 bytes"),
    ("payload string",
     '"a.b"() {v = dense<"0x0102030405060708"> : tensor<2xi32>} : () -> ()\n',
     "max_payload_bytes", 20, (19, 39), ("DenseElementsAttribute", (13, 56)),
     "payload exceeds max_payload_bytes limit of 19 bytes"),
]


@pytest.mark.parametrize("case", LITERAL_LIMITS, ids=[c[0] for c in LITERAL_LIMITS])
def test_literal_limits_are_exact_diagnostics(case):
    _, text, limit, largest, diagnosed, flagged, message = case
    assert k.parse_text(text, **{limit: largest}).diagnostics == []
    limited = k.parse_text(text, **{limit: largest - 1})
    assert [(d.kind, d.range, d.message) for d in limited.diagnostics] == [
        ("parser.Syntax", diagnosed, message)
    ]
    assert innermost_flagged(limited) == [flagged]
    assert limited.original_bytes() == text.encode()


def nested_type(levels):
    """A type of `levels` levels: tensors around an i32."""
    return "tensor<" * (levels - 1) + "i32" + ">" * (levels - 1)


# (text, limits, the messages of the file's first findings, that of the
# lowering or None where another finding explains it). Each text passes
# with the limit one larger, or one level less deep.
NAMED_LIMITS = {
    "a dialect type body": (
        '"a.b"() : () -> !t.x<abcdefgh>\n', {"max_payload_bytes": 7},
        ["payload exceeds max_payload_bytes limit of 7 bytes"],
        "payload exceeds max_payload_bytes limit of 7 bytes"),
    "a dialect attribute body": (
        '"a.b"() {v = #t.x<abcdefgh>} : () -> ()\n', {"max_payload_bytes": 7},
        ["payload exceeds max_payload_bytes limit of 7 bytes"], None),
    "a dense array": (
        '"a.b"() {v = array<i8: 1, 2, 3>} : () -> ()\n', {"max_payload_bytes": 10},
        ["payload exceeds max_payload_bytes limit of 10 bytes"], None),
    "a payload nested past the delimiter depth": (
        '"a.b"() {v = dense<[[1]]> : tensor<1x1xi32>} : () -> ()\n', {"max_delimiter_depth": 2},
        ["payload nesting exceeds max_delimiter_depth limit of 2"], None),
    "a type of 65 levels": (
        '"a.b"() : () -> ' + nested_type(65) + "\n", {},
        ["types nest deeper than 64 levels"], "types nest deeper than 64 levels"),
}


def relaxed(limits):
    return {name: value + 1 for name, value in limits.items()}


@pytest.mark.parametrize("text, limits, found, lowered", NAMED_LIMITS.values(), ids=NAMED_LIMITS)
def test_an_exceeded_limit_is_named(text, limits, found, lowered):
    file = k.parse_text(text, **limits)
    assert [(d.kind, d.message) for d in file.diagnostics] == [
        ("parser.Syntax", message) for message in found]
    messages = [d.message for d in file.lower_best_effort().diagnostics]
    if lowered is not None:
        assert lowered in messages
    relaxed_text = text.replace(nested_type(65), nested_type(64))
    assert k.parse_text(relaxed_text, **relaxed(limits)).diagnostics == []


def test_max_file_bytes_over_4gib_is_accepted():
    assert k.parse_bytes(b"", max_file_bytes=2**64 - 1).token_count == 1


def test_registry_none_means_empty_registry():
    text = "func.func @f() {\n  return\n}\n"
    for file in (k.parse_text(text), k.parse_text(text, registry=None),
                 k.parse_text(text, registry=k.DialectRegistry.empty())):
        assert "parser.UnknownCustomOperation" in kinds(file)
    core = k.parse_text(text, registry=k.DialectRegistry.core())
    assert core.diagnostics == []
    assert core.operation(0).syntax().kind == "DialectOperation"


@pytest.mark.parametrize("group", ["mlir", "generic"])
def test_corpus_round_trips(corpus_dir, group):
    paths = sorted(p for p in (corpus_dir / group).rglob("*") if p.is_file())
    assert paths, f"no files under {group}"
    # Token texts are checked on a sample; the written-back bytes on all.
    failures = []
    for index, path in enumerate(paths):
        data = path.read_bytes()
        file = k.parse_file(str(path))
        if file.original_bytes() != data:
            failures.append(str(path))
        elif index % 50 == 0:
            if b"".join(file.token(i).text() for i in range(file.token_count)) != data:
                failures.append(f"{path} (tokens)")
    assert failures == []


def _uncovered_generic_files():
    # Files using a construct the grammar does not read; shared with the C++ test.
    listing = pathlib.Path(__file__).parents[2] / "kavrel/tests/data/generic_uncovered.tsv"
    lines = listing.read_text(encoding="utf-8").splitlines()
    return {line.split("\t")[0] for line in lines if line and not line.startswith("#")}


def test_corpus_generic_files_parse_cleanly(corpus_dir):
    generic = corpus_dir / "generic"
    uncovered = _uncovered_generic_files()
    paths = sorted(p for p in generic.rglob("*") if p.is_file())
    failures = [
        str(p)
        for p in paths
        if p.relative_to(generic).as_posix() not in uncovered and k.parse_file(str(p)).diagnostics
    ]
    assert failures == [], f"{len(failures)} of {len(paths)} files have diagnostics"
    # A listed file that parses cleanly no longer belongs on the list.
    stale = [name for name in uncovered if not k.parse_file(str(generic / name)).diagnostics]
    assert stale == []


def test_corpus_big_round_trip(corpus_dir, tmp_path):
    paths = sorted((corpus_dir / "big").glob("*.mlir"))
    assert paths, "the corpus has no big/ inputs"
    for path in paths:
        file = k.parse_file(path)
        out = tmp_path / "out.mlir"
        file.write_original(out)
        assert out.read_bytes() == path.read_bytes(), str(path)
        del file


def test_random_inputs_never_crash():
    code = textwrap.dedent(
        """
        import random
        import kavrel._kavrel as k
        from random_inputs import random_input
        rng = random.Random(1234)
        seeds = [
            b'"a.b"(%0) ({^bb0(%x: i32): "c.d"() : () -> ()}) {k = dense<1> : tensor<2xi32>} : (i32) -> i32 loc(unknown)',
            b'%0:2 = "x.y"() <{p = 1}> [^bb1] : () -> (i32, f32)',
            b'#map = affine_map<(d0)[s0] -> (d0 floordiv 2 + s0)>\\n!t = tensor<?x4xf32>',
            b'func.func @f(%a: i32) -> i32 { return %a : i32 }',
            b'{-# dialect_resources: { builtin: { r: "0x0400" } } #-}',
        ]
        registries = [None, k.DialectRegistry.core(), k.DialectRegistry.baseline()]
        count = 0
        for i in range(3000):
            data = random_input(rng, i, seeds)
            limits = {}
            if i % 7 == 0:
                limits = dict(max_tokens=rng.randrange(8), max_delimiter_depth=rng.randrange(4),
                              max_payload_bytes=rng.randrange(4),
                              max_numeric_literal_bytes=rng.randrange(4))
            f = k.parse_bytes(data, registry=registries[i % 3], **limits)
            assert f.original_bytes() == data
            t = f.syntax_table(); f.operation_table()
            assert len(t.token_kind) == 2 * f.token_count
            for d in f.diagnostics:
                f.line_column(min(d.range[0], len(data)))
            for j in range(f.node_count):
                n = f.node(j); n.text(); n.range; n.child_indices()
            for j in range(f.operation_count):
                o = f.operation(j); o.attributes(); o.properties(); o.trailing_location()
            count += 1
        print(count)
        """
    )
    result = run_python(code)
    assert result.returncode == 0, result.stderr[-4000:]
    assert result.stdout.strip() == "3000"


def test_wrong_arguments_never_crash():
    code = textwrap.dedent(
        """
        import kavrel._kavrel as k
        values = [None, True, -1, 0, 1, 2**32, 2**64, 2**200, -(2**200), 1.5, "s", "\\ud800",
                  b"b", bytearray(b"x"), object(), [], {}, ("a", 1), {"a": 1},
                  k.DialectRegistry.core(), k.OperationShape.UNARY_OPERAND]
        names = ["registry", "max_file_bytes", "max_tokens", "max_delimiter_depth",
                 "max_payload_bytes", "max_numeric_literal_bytes", "max_attribute_depth",
                 "max_alias_expansion_depth", "bogus"]
        expected = (TypeError, OverflowError, ValueError, OSError, UnicodeError, IndexError,
                    k.ResourceLimitError)
        n = 0
        for fn in (k.parse_bytes, k.parse_text, k.parse_file):
            for first in values:
                for name in names:
                    for value in values:
                        try:
                            fn(first, **{name: value})
                        except expected:
                            pass
                        n += 1
        file = k.parse_text('%0 = "a.b"() {x = 1} : () -> i32')
        table = file.syntax_table()
        targets = [file, file.root, file.token(0), file.operation(0), table,
                   k.DialectRegistry.core(), k.DialectRegistry]
        for target in targets:
            for attribute in dir(target):
                if attribute.startswith("_") or attribute in ("write_original", "from_file"):
                    continue
                member = getattr(target, attribute)
                if not callable(member):
                    continue
                for args in [(), *[(v,) for v in values], (values[0], values[1], values[2])]:
                    for kwargs in [{}, {"name": "x"}, {"index": 1}]:
                        try:
                            member(*args, **kwargs)
                        except expected:
                            pass
                        n += 1
        print(n)
        """
    )
    result = run_python(code)
    assert result.returncode == 0, result.stderr[-4000:]
    assert int(result.stdout) > 0


@pytest.mark.parametrize("entry", ["parse_bytes", "parse_file"])
def test_other_thread_runs_while_a_large_input_parses(tmp_path, entry):
    # Large enough that the parse takes a good fraction of a second.
    line = b'%0 = "a.b"(%x, %y) {k = [1, 2, "s"]} : (i32, i32) -> i32\n'
    data = line * 100000
    path = tmp_path / "large.mlir"
    path.write_bytes(data)
    main = threading.get_ident()
    inside = threading.Event()
    seen = threading.Event()
    stop = threading.Event()

    def parse():
        inside.set()
        try:
            return k.parse_bytes(data) if entry == "parse_bytes" else k.parse_file(path)
        finally:
            inside.clear()

    # Running Python code needs the interpreter lock: the watcher can see the
    # main thread inside parse() only while the parse has released it.
    def watch():
        while not stop.is_set() and not seen.is_set():
            frame = sys._current_frames().get(main)
            if inside.is_set() and frame is not None and frame.f_code is parse.__code__:
                seen.set()
            time.sleep(0.0002)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        # However busy the machine, some parse leaves the watcher a turn.
        for _ in range(50):
            file = parse()
            if seen.is_set():
                break
    finally:
        stop.set()
        watcher.join()
    assert file.original_bytes() == data
    assert seen.is_set()


def test_parse_file_stops_reading_an_endless_file():
    # An endless device proves that reading stops one byte past the limit.
    with pytest.raises(k.ResourceLimitError) as info:
        k.parse_file("/dev/zero", max_file_bytes=1000)
    assert str(info.value) == "file size 1001 exceeds limit 1000"
