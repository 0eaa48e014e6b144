import errno
import os
import sys
import threading
import time

import pytest

import kavrel._kavrel as k
from conftest import sanitized

# A complete program in generic form: every name defined before its use.
CLEAN = (
    '"builtin.module"() ({\n'
    '  %0 = "arith.constant"() {value = 1 : i32} : () -> i32\n'
    '  %1 = "arith.addi"(%0, %0) : (i32, i32) -> i32\n'
    '  "test.use"(%1) : (i32) -> ()\n'
    "}) : () -> ()\n"
)
# The same program written apart: other value names, other layout, a comment.
CLEAN_RESPELLED = (
    '"builtin.module"() ({ // one module\n'
    '  %c = "arith.constant"() {value = 1 : i32} : () -> i32\n'
    '  %sum = "arith.addi"(%c, %c) : (i32, i32) -> i32 "test.use"(%sum) : (i32) -> ()\n'
    "}) : () -> ()"
)
# One constant differs.
CLEAN_CHANGED = CLEAN.replace("value = 1", "value = 2")
# %x is never defined.
UNDEFINED = '"test.use"(%x) : (i32) -> ()\n'


def lower(text, best_effort=False, retention=None, registry=None):
    file = k.parse_text(text, registry=registry)
    if best_effort:
        return file.lower_best_effort(retention)
    return file.lower_strict(retention)


def document(text, retention=None, registry=None):
    result = lower(text, True, retention, registry)
    assert result.document is not None
    return result.document


def diagnostic_tuples(diagnostics):
    return [(d.kind, d.code, d.range, d.message) for d in diagnostics]


# ---- class conventions -------------------------------------------------------

DOCUMENT_DOC = (
    "A mutable semantic document that owns all handles returned from it.\n"
    "\n"
    "Queries return Python values or document-scoped wrappers. Edits are buffered\n"
    "by `edit()` and become visible atomically when its context exits normally.\n"
    "Handles for surviving entities keep their identity; erased handles raise\n"
    "`StaleHandleError`, and cross-document use raises `ForeignHandleError`."
)

OPERATION_DOC = (
    "A generation-checked operation handle owned by one `Document`.\n"
    "\n"
    "Repeated lookup of the same live operation compares equal and hashes alike.\n"
    "Surviving handles reflect committed edits. Reading an erased operation raises\n"
    "`StaleHandleError`; cross-document edits raise `ForeignHandleError`."
)

CLASS_DOCS = [
    ("Document", DOCUMENT_DOC),
    ("LoweringResult", None),
    ("SemanticDiagnostic", None),
    ("SemanticStatistics", None),
    ("OperationTable", None),
    ("SemanticOperation", OPERATION_DOC),
    ("SemanticBlock", None),
    ("SemanticRegion", None),
    ("SemanticValue", None),
    ("SemanticType", None),
    ("SemanticAttribute", None),
    ("SemanticUse", None),
]


@pytest.mark.parametrize(("name", "doc"), CLASS_DOCS)
def test_class_conventions(name, doc):
    cls = getattr(k, name)
    assert cls.__module__ == "kavrel._kavrel"
    assert cls.__name__ == name
    assert cls.__doc__ == doc
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises((TypeError, AttributeError)):
        cls.extra = 1


def test_document_classes_are_registered_after_the_query_classes_and_functions():
    names = k.__all__
    at = names.index("always") + 1
    assert names.index("OperationShape") < names.index("OpQuery") < at
    assert names[at : at + 15] == [
        "Document",
        "OperationTable",
        "LoweringResult",
        "SemanticDiagnostic",
        "SemanticStatistics",
        "SemanticEdit",
        "OperationSpec",
        "AttributeSpecHandle",
        "SemanticUse",
        "SemanticOperation",
        "SemanticRegion",
        "SemanticBlock",
        "SemanticValue",
        "SemanticType",
        "SemanticAttribute",
    ]


METHOD_SIGNATURES = [
    ("File", "lower_strict", "($self, retention=None)"),
    ("File", "lower_best_effort", "($self, retention=None)"),
    ("Document", "statistics", "($self)"),
    ("Document", "validate_structure", "($self)"),
    ("Document", "verify_semantics", "($self)"),
    ("Document", "custom_bytes", "($self, compact=False)"),
    ("Document", "canonical_bytes", "($self, compact=False)"),
    ("Document", "preserving_bytes", "($self, compact=False)"),
    ("Document", "structurally_equal", "($self, other)"),
]


# The methods that write a file say what they write and what replacing the
# file does; the others carry no docstring.
REPLACEMENT_DOC = (
    "The file is replaced whole: the bytes go to a temporary file in the same\n"
    "directory, which is flushed to disk and renamed over `path`, so a failed\n"
    "write leaves the old file as it was. The new file keeps the old one's\n"
    "permission bits, and its owner and group as far as the process may set\n"
    "them; other hard links to the old file keep the old content. A file the\n"
    "process may not write raises `PermissionError`. A symbolic link is\n"
    "followed, through any chain of links, to the file it names (created when\n"
    "the last link dangles), and the links are kept; a FIFO or device is\n"
    "written in place."
)
WRITTEN = {
    ("File", "write_original"): ("($self, path)", "the input bytes"),
    ("Document", "write_custom"): ("($self, path, compact=False)", "the custom form"),
    ("Document", "write_canonical"): ("($self, path, compact=False)", "the canonical form"),
    ("Document", "write_preserving"): ("($self, path, compact=False)",
                                       "the source-preserving form"),
}


@pytest.mark.parametrize(("cls", "method", "signature"), METHOD_SIGNATURES)
def test_method_signatures_and_docstrings(cls, method, signature):
    function = getattr(getattr(k, cls), method)
    assert function.__text_signature__ == signature
    assert function.__doc__ is None
    assert function.__qualname__ == f"{cls}.{method}"


@pytest.mark.parametrize(("cls", "method"), WRITTEN, ids=[m for _, m in WRITTEN])
def test_file_writers_say_what_replacing_the_file_does(cls, method):
    function = getattr(getattr(k, cls), method)
    signature, written = WRITTEN[(cls, method)]
    assert function.__text_signature__ == signature
    assert function.__doc__ == f"Writes {written} to `path`.\n\n{REPLACEMENT_DOC}"
    assert function.__qualname__ == f"{cls}.{method}"


PROPERTIES = [
    ("Document", ["retention", "diagnostics", "semantically_complete"]),
    ("LoweringResult", ["document", "diagnostics", "semantically_complete"]),
    ("SemanticDiagnostic", ["kind", "code", "range", "message"]),
]


@pytest.mark.parametrize(("cls", "names"), PROPERTIES)
def test_properties_are_read_only_and_undocumented(cls, names):
    for name in names:
        prop = getattr(k, cls).__dict__[name]
        assert prop.__doc__ is None
        assert prop.__set__ is not None


def test_record_fields_cannot_be_assigned():
    result = lower(UNDEFINED, best_effort=True)
    with pytest.raises(AttributeError):
        result.document = None
    with pytest.raises(AttributeError):
        result.diagnostics[0].message = "x"
    with pytest.raises(AttributeError):
        result.document.statistics().operations = 0
    with pytest.raises(AttributeError):
        result.document.retention = "syntax"


# ---- lowering ----------------------------------------------------------------

RETENTION_NAMES = [
    (None, "semantic"),
    ("Semantic-Only", "semantic"),
    ("SEMANTIC", "semantic"),
    ("semantic_only", "semantic"),
    ("syntax_only", "syntax"),
    ("Syntax", "syntax"),
    ("s-y-n-t-a-x", "syntax"),
    ("Hybrid", "hybrid"),
    ("_HYBRID_", "hybrid"),
]


@pytest.mark.parametrize(("name", "mode"), RETENTION_NAMES)
@pytest.mark.parametrize("best_effort", [False, True])
def test_retention_names(name, mode, best_effort):
    result = lower(CLEAN, best_effort, name)
    assert result.semantically_complete
    assert result.diagnostics == []
    assert result.document.retention == mode
    assert result.document.semantically_complete


@pytest.mark.parametrize(
    ("value", "error", "message"),
    [
        ("full", ValueError, "retention must be 'semantic', 'syntax', or 'hybrid'"),
        ("", ValueError, "retention must be 'semantic', 'syntax', or 'hybrid'"),
        ("hybrid ", ValueError, "retention must be 'semantic', 'syntax', or 'hybrid'"),
        # Only ASCII letters are lowered: the dotless capital I stays as it is.
        ("HYBR\u0130D", ValueError, "retention must be 'semantic', 'syntax', or 'hybrid'"),
        (1, TypeError, "argument 'retention': 'int' object cannot be cast as 'str'"),
        (b"hybrid", TypeError, "argument 'retention': 'bytes' object cannot be cast as 'str'"),
    ],
)
@pytest.mark.parametrize("method", ["lower_strict", "lower_best_effort"])
def test_bad_retention(value, error, message, method):
    file = k.parse_text(UNDEFINED)
    with pytest.raises(error) as info:
        getattr(file, method)(value)
    assert str(info.value) == message
    with pytest.raises(error):
        getattr(file, method)(retention=value)


def test_lowering_arguments_are_matched_by_name():
    file = k.parse_text(CLEAN)
    assert file.lower_strict(retention="hybrid").document.retention == "hybrid"
    with pytest.raises(TypeError):
        file.lower_strict("hybrid", "semantic")
    with pytest.raises(TypeError):
        file.lower_best_effort(mode="hybrid")


def test_strict_withholds_an_incomplete_document_and_best_effort_returns_it():
    strict = lower(UNDEFINED)
    assert strict.document is None
    assert strict.semantically_complete is False
    assert len(strict.diagnostics) >= 1
    best = lower(UNDEFINED, best_effort=True)
    assert best.semantically_complete is False
    assert diagnostic_tuples(best.diagnostics) == diagnostic_tuples(strict.diagnostics)
    d = best.document
    assert d.semantically_complete is False
    assert diagnostic_tuples(d.diagnostics) == diagnostic_tuples(best.diagnostics)


def test_semantic_diagnostic_record():
    (diagnostic,) = lower(UNDEFINED).diagnostics
    assert diagnostic.kind == diagnostic.code == "semantic.UnresolvedReference"
    start = UNDEFINED.index("%x")
    assert diagnostic.range == (start, start + 2)
    assert isinstance(diagnostic.message, str) and "%x" in diagnostic.message
    # Copies on every read.
    result = lower(UNDEFINED)
    assert result.diagnostics is not result.diagnostics
    assert result.diagnostics[0] is not result.diagnostics[0]


@pytest.mark.parametrize(
    ("text", "code"),
    [
        (UNDEFINED, "semantic.UnresolvedReference"),
        ('%0 = "a.b"() : () -> tensor<3x?xbad>\n', "semantic.Type"),
    ],
)
def test_diagnostic_kind_and_code_are_the_code_text(text, code):
    diagnostics = lower(text).diagnostics
    assert diagnostics
    for diagnostic in diagnostics:
        assert diagnostic.kind == diagnostic.code == code


def test_every_read_of_the_document_is_a_new_wrapper_of_one_document():
    result = lower(CLEAN)
    first, second = result.document, result.document
    assert first is not second
    assert first != second
    assert first.structurally_equal(second)
    # Both wrappers share the core document: an incomplete one equals
    # nothing, itself included, whichever wrapper asks.
    incomplete = lower(UNDEFINED, best_effort=True)
    assert not incomplete.document.structurally_equal(incomplete.document)


FUNCTION = (
    '"func.func"() ({\n'
    "^bb0(%a: i32):\n"
    '  "func.return"(%a) : (i32) -> ()\n'
    '}) {sym_name = "f", function_type = (i32) -> RESULT} : () -> ()\n'
)


def test_a_file_lowers_with_its_own_registry():
    # A return that does not match its function's result type is wrong only
    # under a registry that knows the two operations.
    bad = FUNCTION.replace("RESULT", "i64")
    document(bad).verify_semantics()
    registered = document(bad, registry=k.DialectRegistry.baseline())
    with pytest.raises(k.SemanticVerificationError) as info:
        registered.verify_semantics()
    assert str(info.value).endswith("func.return operand type does not match function result")
    # Every wrapper of the lowering keeps the registry.
    result = lower(bad, registry=k.DialectRegistry.baseline())
    for wrapper in (result.document, result.document):
        with pytest.raises(k.SemanticVerificationError):
            wrapper.verify_semantics()
    document(FUNCTION.replace("RESULT", "i32"), registry=k.DialectRegistry.baseline()).verify_semantics()


# ---- statistics --------------------------------------------------------------

STATISTICS_FIELDS = [
    "operations",
    "regions",
    "blocks",
    "local_types",
    "local_attributes",
    "payload_blobs",
    "payload_blob_bytes",
    "retained_source_bytes",
    "direct_owned_bytes",
    "document_index_bytes",
    "retained_cst_bytes",
    "source_storage_shared",
    "cst_storage_shared",
    "pooled_list_entries",
    "use_index_entries",
    "symbol_index_entries",
    "dominance_index_entries",
]


def test_statistics_fields_in_order():
    names = [n for n, v in vars(k.SemanticStatistics).items() if type(v).__name__ == "getset_descriptor"]
    assert names == STATISTICS_FIELDS


@pytest.mark.parametrize(
    ("retention", "source_bytes"),
    [("semantic", 0), ("syntax", len(CLEAN)), ("hybrid", len(CLEAN))],
)
def test_statistics_count_the_document(retention, source_bytes):
    file = k.parse_text(CLEAN)
    d = file.lower_strict(retention).document
    stats = d.statistics()
    assert (stats.operations, stats.regions, stats.blocks) == (4, 1, 1)
    assert stats.retained_source_bytes == source_bytes
    assert stats.local_types >= 1 and stats.local_attributes >= 1
    assert stats.payload_blobs == stats.payload_blob_bytes == 0
    assert stats.direct_owned_bytes > 0
    assert (stats.retained_cst_bytes > 0) == (retention != "semantic")
    # The file still holds the source and the tree the document retains...
    assert stats.source_storage_shared is (retention != "semantic")
    assert stats.cst_storage_shared is (retention != "semantic")
    # ...until it is gone.
    del file
    assert not d.statistics().source_storage_shared
    assert not d.statistics().cst_storage_shared
    for name in STATISTICS_FIELDS:
        value = getattr(stats, name)
        assert type(value) is (bool if name.endswith("_shared") else int)


def test_statistics_is_a_snapshot():
    d = document(CLEAN)
    first = d.statistics()
    assert first is not d.statistics()
    d.verify_semantics()  # builds the dominance index
    assert d.statistics().dominance_index_entries >= first.dominance_index_entries


# ---- validation and verification ---------------------------------------------


def test_validate_and_verify_a_clean_document():
    d = document(CLEAN)
    assert d.validate_structure() is None
    assert d.verify_semantics() is None


def test_verify_an_incomplete_document():
    d = document(UNDEFINED)
    # Best-effort documents keep a valid structure...
    assert d.validate_structure() is None
    # ...but hold values that never resolved.
    with pytest.raises(k.SemanticVerificationError) as info:
        d.verify_semantics()
    assert type(info.value) is k.SemanticVerificationError
    assert not isinstance(info.value, k.StructuralVerificationError)
    assert info.value.args == (str(info.value),)
    assert str(info.value)


def test_semantic_failure_text():
    text = (
        '"builtin.module"() ({\n'
        '  "test.use"(%0) : (i32) -> ()\n'
        '  %0 = "arith.constant"() {value = 1 : i32} : () -> i32\n'
        "}) : () -> ()\n"
    )
    d = document(text)
    assert d.semantically_complete
    with pytest.raises(k.SemanticVerificationError) as info:
        d.verify_semantics()
    assert "dominate" in str(info.value)


# ---- printing ----------------------------------------------------------------


def test_canonical_and_custom_bytes():
    d = document(CLEAN)
    canonical = d.canonical_bytes()
    assert isinstance(canonical, bytes)
    assert canonical.endswith(b"\n")
    # The canonical text reads back into the same program.
    again = document(canonical.decode())
    assert again.structurally_equal(d)
    assert again.canonical_bytes() == canonical
    compact = d.canonical_bytes(compact=True)
    assert b"\n" not in compact
    assert document(compact.decode()).structurally_equal(d)
    assert d.canonical_bytes(True) == compact
    # Without a registry, the custom form knows no custom syntax.
    assert d.custom_bytes() == canonical
    assert d.custom_bytes(compact=True) == compact


def test_custom_form_under_a_registry_reads_back():
    baseline = k.DialectRegistry.baseline()
    d = document(FUNCTION.replace("RESULT", "i32"), registry=baseline)
    custom = d.custom_bytes()
    again = k.parse_bytes(custom, registry=baseline).lower_strict()
    assert again.semantically_complete, custom
    assert again.document.structurally_equal(d)


@pytest.mark.parametrize("method", ["canonical_bytes", "custom_bytes", "preserving_bytes"])
@pytest.mark.parametrize("value", [None, 0, 1, "yes"])
def test_compact_accepts_only_bool(method, value):
    d = document(CLEAN)
    with pytest.raises(TypeError) as info:
        getattr(d, method)(compact=value)
    assert str(info.value).startswith("argument 'compact': ")
    with pytest.raises(TypeError):
        getattr(d, method)(value)


@pytest.mark.parametrize("method", ["canonical_bytes", "custom_bytes"])
def test_printing_an_incomplete_document_is_refused(method):
    d = document(UNDEFINED)
    with pytest.raises(ValueError) as info:
        getattr(d, method)()
    assert str(info.value) == "cannot print an incomplete semantic document"
    assert type(info.value) is ValueError


@pytest.mark.parametrize("method", ["write_canonical", "write_custom"])
def test_writing_an_incomplete_document_leaves_the_path_alone(tmp_path, method):
    d = document(UNDEFINED)
    missing = tmp_path / "missing.mlir"
    with pytest.raises(ValueError) as info:
        getattr(d, method)(missing)
    assert str(info.value) == "cannot print an incomplete semantic document"
    assert not missing.exists()
    existing = tmp_path / "existing.mlir"
    existing.write_bytes(b"keep me")
    before = existing.stat().st_mtime_ns
    with pytest.raises(ValueError):
        getattr(d, method)(str(existing), compact=True)
    assert existing.read_bytes() == b"keep me"
    assert existing.stat().st_mtime_ns == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["existing.mlir"]


@pytest.mark.parametrize(
    ("method", "printed"), [("write_canonical", "canonical_bytes"), ("write_custom", "custom_bytes")]
)
@pytest.mark.parametrize("compact", [False, True])
def test_written_files_hold_the_printed_bytes(tmp_path, method, printed, compact):
    d = document(CLEAN)
    path = tmp_path / "out.mlir"
    path.write_bytes(b"x" * 100000)  # replaced whole
    assert getattr(d, method)(path, compact) is None
    assert path.read_bytes() == getattr(d, printed)(compact)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.mlir"]
    os_path = tmp_path / "os.mlir"
    getattr(d, method)(path=os.fspath(os_path), compact=compact)
    assert os_path.read_bytes() == path.read_bytes()


@pytest.mark.parametrize("method", ["write_canonical", "write_custom"])
def test_write_failures(tmp_path, method):
    d = document(CLEAN)
    target = tmp_path / "no" / "such" / "dir.mlir"
    with pytest.raises(OSError) as info:
        getattr(d, method)(target)
    assert isinstance(info.value, FileNotFoundError)
    # Made as Python's own file functions make it: errno, strerror, filename.
    assert info.value.args == (errno.ENOENT, os.strerror(errno.ENOENT))
    assert info.value.filename == str(target)
    assert str(info.value) == f"[Errno 2] {os.strerror(errno.ENOENT)}: {str(target)!r}"
    with pytest.raises(OSError):
        getattr(d, method)(tmp_path)
    with pytest.raises(TypeError) as type_info:
        getattr(d, method)(b"/tmp/x.mlir")
    assert str(type_info.value).startswith("argument 'path': ")
    with pytest.raises(ValueError):
        getattr(d, method)(str(tmp_path / "a\0b"))
    with pytest.raises(TypeError):
        getattr(d, method)(tmp_path / "ok.mlir", compact=None)
    assert not (tmp_path / "ok.mlir").exists()


# ---- source-preserving output ----------------------------------------------


@pytest.mark.parametrize("text", [CLEAN, CLEAN_RESPELLED, UNDEFINED, "", "// only a comment\n"])
@pytest.mark.parametrize("compact", [False, True])
def test_an_unedited_hybrid_document_preserves_its_source(text, compact):
    # Even an incomplete document gives its source back unchanged.
    d = document(text, retention="hybrid")
    assert d.preserving_bytes(compact) == text.encode()
    assert d.preserving_bytes(compact=compact) == text.encode()


def test_incomplete_hybrid_document_preserves_but_does_not_print():
    d = document(UNDEFINED, retention="Hybrid")
    assert not d.semantically_complete
    assert d.preserving_bytes() == UNDEFINED.encode()
    with pytest.raises(ValueError, match="^cannot print an incomplete semantic document$"):
        d.canonical_bytes()


@pytest.mark.parametrize("retention", ["semantic", "syntax"])
def test_preserving_output_needs_a_hybrid_document(tmp_path, retention):
    d = document(CLEAN, retention=retention)
    with pytest.raises(ValueError) as info:
        d.preserving_bytes()
    assert str(info.value) == "source-preserving output requires a hybrid document"
    assert type(info.value) is ValueError
    path = tmp_path / "kept.mlir"
    path.write_bytes(b"keep me")
    with pytest.raises(ValueError):
        d.write_preserving(path)
    assert path.read_bytes() == b"keep me"
    with pytest.raises(ValueError):
        d.write_preserving(tmp_path / "new.mlir")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.mlir"]


def test_write_preserving(tmp_path):
    d = document(UNDEFINED, retention="hybrid")
    path = tmp_path / "out.mlir"
    assert d.write_preserving(path) is None
    assert path.read_bytes() == UNDEFINED.encode()
    d.write_preserving(str(path), compact=True)
    assert path.read_bytes() == UNDEFINED.encode()
    with pytest.raises(FileNotFoundError):
        d.write_preserving(tmp_path / "missing" / "out.mlir")
    with pytest.raises(TypeError):
        d.write_preserving(path, compact=None)
    with pytest.raises(TypeError):
        d.write_preserving(None)


# ---- comparison --------------------------------------------------------------


def test_structural_equality():
    d = document(CLEAN)
    assert d.structurally_equal(d)
    assert d.structurally_equal(document(CLEAN))
    assert d.structurally_equal(document(CLEAN_RESPELLED))
    assert document(CLEAN_RESPELLED).structurally_equal(d)
    assert d.structurally_equal(document(CLEAN, retention="hybrid"))
    assert not d.structurally_equal(document(CLEAN_CHANGED))
    assert not document(CLEAN_CHANGED).structurally_equal(d)
    incomplete = document(UNDEFINED)
    assert not incomplete.structurally_equal(incomplete)
    assert not d.structurally_equal(incomplete)
    assert not incomplete.structurally_equal(document(UNDEFINED))


@pytest.mark.parametrize("other", [None, 1, "doc", k.parse_text(CLEAN)])
def test_structurally_equal_needs_a_document(other):
    with pytest.raises(TypeError) as info:
        document(CLEAN).structurally_equal(other)
    assert str(info.value) == (
        f"argument 'other': '{type(other).__name__}' object cannot be cast as 'Document'"
    )


def test_structurally_equal_argument_by_name():
    d = document(CLEAN)
    assert d.structurally_equal(other=document(CLEAN))
    with pytest.raises(TypeError):
        d.structurally_equal()


def test_comparison_from_both_sides_at_once_while_others_wait():
    # Opposite comparisons of one pair, on many threads, finish.
    a, b = document(CLEAN), document(CLEAN_RESPELLED)
    results = []
    errors = []

    def compare(first, second):
        try:
            for _ in range(200):
                results.append(first.structurally_equal(second))
        except BaseException as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=compare, args=(a, b) if i % 2 else (b, a)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
        assert not thread.is_alive()
    assert errors == []
    assert results == [True] * 1600


# ---- the interpreter lock ----------------------------------------------------


@pytest.fixture(scope="module")
def big_file():
    name = "generic-1MB.mlir" if sanitized() else "generic-10MB.mlir"
    path = os.path.join("..", "shared", "corpus", "big", name)
    if not os.path.exists(path):
        from conftest import corpus_required

        if corpus_required():
            pytest.fail(f"{path} is missing; CI runs need the corpus")
        pytest.skip("corpus directory absent")
    return k.parse_file(path)


@pytest.fixture(scope="module")
def big_document():
    """A complete document of about 10 MB of text: a chain of 150,000
    operations, each using the one before."""
    count = 5000 if sanitized() else 150000
    lines = ['"builtin.module"() ({', '  %v0 = "arith.constant"() {value = 1 : i32} : () -> i32']
    for i in range(1, count):
        lines.append(f'  %v{i} = "arith.addi"(%v{i - 1}, %v0) {{tag = "n{i}"}} : (i32, i32) -> i32')
    lines.append("}) : () -> ()")
    file = k.parse_text("\n".join(lines) + "\n")
    result = file.lower_strict()
    assert result.semantically_complete, diagnostic_tuples(result.diagnostics[:3])
    return file, result


def runs_with_the_lock_released(work, code, attempts=10):
    """Whether a watcher thread saw the main thread inside `work`'s frame,
    which it can only while the call has released the interpreter lock."""
    main = threading.get_ident()
    inside = threading.Event()
    seen = threading.Event()
    stop = threading.Event()

    def call():
        inside.set()
        try:
            return work()
        finally:
            inside.clear()

    def watch():
        while not stop.is_set() and not seen.is_set():
            frame = sys._current_frames().get(main)
            while inside.is_set() and frame is not None:
                if frame.f_code is call.__code__:
                    seen.set()
                    break
                frame = frame.f_back
            time.sleep(0.0002)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        for _ in range(attempts):
            call()
            if seen.is_set():
                break
    finally:
        stop.set()
        watcher.join()
    return seen.is_set()


@pytest.mark.parametrize("retention", ["semantic", "hybrid"])
@pytest.mark.parametrize("method", ["lower_strict", "lower_best_effort"])
def test_lowering_releases_the_interpreter_lock(big_file, method, retention):
    work = lambda: getattr(big_file, method)(retention)  # noqa: E731
    assert runs_with_the_lock_released(work, method)


def test_corpus_document_work_releases_the_interpreter_lock(big_file):
    d = big_file.lower_best_effort().document
    assert runs_with_the_lock_released(d.validate_structure, "validate_structure")


RELEASING_WORK = {
    "lower_strict": lambda file, d: file.lower_strict(),
    "validate_structure": lambda file, d: d.validate_structure(),
    "verify_semantics": lambda file, d: d.verify_semantics(),
    "canonical_bytes": lambda file, d: d.canonical_bytes(),
    "custom_bytes": lambda file, d: d.custom_bytes(compact=True),
    "structurally_equal": lambda file, d: d.structurally_equal(file.lower_best_effort().document),
    # One document compared with itself is validated, not compared.
    "structurally_equal itself": lambda file, d: d.structurally_equal(d),
}


@pytest.mark.parametrize("name", sorted(RELEASING_WORK))
def test_long_work_releases_the_interpreter_lock(big_document, name):
    file, result = big_document
    d = result.document
    assert result.semantically_complete, result.diagnostics[:3]
    assert runs_with_the_lock_released(lambda: RELEASING_WORK[name](file, d), name)


@pytest.mark.parametrize("method", ["write_canonical", "write_custom", "write_preserving"])
def test_file_writes_release_the_interpreter_lock(big_document, tmp_path, method):
    file, _ = big_document
    d = file.lower_strict("hybrid").document
    path = tmp_path / "out.mlir"
    assert runs_with_the_lock_released(lambda: getattr(d, method)(path), method)
    assert path.stat().st_size > 100_000


def test_preserving_output_releases_the_interpreter_lock(big_document):
    file, _ = big_document
    d = file.lower_strict("hybrid").document
    # Unedited, it is one copy of the source: short, so given more tries.
    assert runs_with_the_lock_released(d.preserving_bytes, "preserving_bytes", attempts=100)
    assert d.preserving_bytes() == file.original_bytes()


def test_accessors_and_threads_share_one_document(big_document):
    # Readers on several threads at once see one consistent document.
    _, result = big_document
    d = result.document
    expected = d.statistics().operations
    seen = []

    def read():
        for _ in range(20):
            seen.append((d.statistics().operations, d.retention, d.semantically_complete))

    threads = [threading.Thread(target=read) for _ in range(4)]
    verifier = threading.Thread(target=d.verify_semantics)
    verifier.start()
    for thread in threads:
        thread.start()
    for thread in threads + [verifier]:
        thread.join()
    assert seen == [(expected, "semantic", True)] * 80
    assert expected == (5001 if sanitized() else 150001)


@pytest.mark.parametrize(
    "text", ['%0 = "t.a"() : () -> none', '"t.a"() : () -> none', '%0 = "t.a"() : () ->\n  none'])
def test_an_unread_result_type_is_named(text):
    # `none` is no type lowering knows: the finding names it, rather than a
    # count of result names without types.
    result = k.parse_text(text).lower_best_effort()
    messages = {(d.code, d.message) for d in result.diagnostics}
    assert messages == {("semantic.Type", "unsupported or malformed type `none`")}
    assert not result.document.semantically_complete
