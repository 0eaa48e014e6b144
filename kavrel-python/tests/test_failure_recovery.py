"""A commit, a print or a write that fails half way leaves everything as it
was: memory that runs out while an edit commits or a form is printed (an
address-space limit) and a file that cannot be written whole (a file-size
limit). Each case runs in a process of its own, since the limits hold for a
whole process; afterwards the document prints exactly as before, every
handle still works and the next edit or write succeeds."""

import json
import textwrap

import pytest

from conftest import run_python, sanitized

OPERATIONS = 2000

# The program every case starts from: one function of OPERATIONS operations,
# large enough that each printed form passes 64 KiB.
SETUP = textwrap.dedent(
    """
    import json, os, resource, signal, sys
    import kavrel._kavrel as k

    count = OPERATIONS
    body = "\\n".join(
        f'    %v{i} = "t.op"(%a) {{tag = "x{i}"}} : (i32) -> i32' for i in range(count)
    )
    text = (
        '"builtin.module"() ({\\n'
        '  "func.func"() <{function_type = (i32) -> i32, sym_name = "f"}> ({\\n'
        '  ^bb0(%a: i32):\\n' + body + '\\n'
        '    "func.return"(%a) : (i32) -> ()\\n'
        '  }) : () -> ()\\n'
        '}) : () -> ()\\n'
    )
    file = k.parse_text(text, registry=k.DialectRegistry.baseline())
    doc = file.lower_strict(retention="hybrid").document
    table = doc.operation_table()
    module, function = table.operation(0), table.operation(1)
    first, second, last = table.operation(2), table.operation(3), table.operation(count + 1)
    block = function.region(0).block(0)

    def prints():
        return doc.canonical_bytes(), doc.custom_bytes(), doc.preserving_bytes()

    def handles_work():
        return {
            "names": [first.name, second.name, last.name, function.symbol_name],
            "uses": len(doc.uses(block.argument(0))),
            "lookup": doc.lookup_symbol(first, "@f") == function,
            "dominates": doc.dominates(block.argument(0), last),
            "operand": first.operand(0) == block.argument(0),
        }

    before = prints()
    handles_before = handles_work()
    revision = doc.operation_table().revision
    """
).replace("OPERATIONS", str(OPERATIONS))


def script(template, **parts):
    """The setup and `template` with each NAME replaced by parts[name]."""
    text = SETUP + textwrap.dedent(template)
    for name, value in parts.items():
        text = text.replace(name.upper(), value)
    return text


# ---- memory that runs out while an edit commits --------------------------------

EDITS = {
    "set_attribute": "edit.set_attribute(first, k.AttributeSpecHandle(second.attribute(0), 'extra'))",
    "insert": "edit.insert(block, 1, k.OperationSpec('t.new', [first.result(0)], "
    "[first.result_type(0)], first.function_type()))",
    "erase": "edit.erase(last)",
    "rewire_operand": "edit.rewire_operand(second, 0, first.result(0))",
    "replace_result_types": "edit.replace_result_types(first, [first.result_type(0)])",
    "remove_attribute": "edit.remove_attribute(first, 'tag')",
    "compact_pools": "edit.compact_pools()",
}

OUT_OF_MEMORY = """
    def queue(edit):
        COMMAND

    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    message = None
    try:
        with doc.edit() as edit:
            queue(edit)
            # Nothing more can be mapped from here on: the commit cannot
            # even copy the document.
            resource.setrlimit(resource.RLIMIT_AS, (1 << 20, hard))
    except MemoryError as error:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        message = str(error)
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    result = {
        "message": message,
        "unchanged": prints() == before,
        "revision": doc.operation_table().revision - revision,
        "handles": handles_work() == handles_before,
    }
    with doc.edit() as edit:
        queue(edit)
    result["committed"] = doc.operation_table().revision - revision
    doc.verify_semantics()
    print(json.dumps(result))
    """


@pytest.mark.skipif(
    sanitized(), reason="the sanitizer runtime's shadow memory does not fit under an address-space limit"
)
@pytest.mark.parametrize("command", EDITS.values(), ids=list(EDITS))
def test_memory_running_out_in_a_commit_leaves_the_document_usable(command):
    outcome = run_python(script(OUT_OF_MEMORY, command=command), timeout=300)
    assert outcome.returncode == 0, outcome.stderr
    result = json.loads(outcome.stdout)
    assert result == {
        "message": "out of memory while committing the semantic edit; the document is unchanged",
        "unchanged": True,
        "revision": 0,
        "handles": True,
        "committed": 1,
    }


# ---- memory that runs out while a form is printed -------------------------------

PRINT_OUT_OF_MEMORY = """
    import resource
    import kavrel._kavrel as k

    size = 8_000_000
    text = '"t.op"() {tag = "' + "x" * size + '"} : () -> ()\\n'
    doc = k.parse_text(text).lower_strict(retention="hybrid").document
    del text
    expected = {name: getattr(doc, name)() for name in NAMES}

    def mapped():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    # Room for a quarter of the output: neither the printed text nor the
    # bytes object made from it fits.
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    result = {}
    for name in NAMES:
        resource.setrlimit(resource.RLIMIT_AS, (mapped() + size // 4, hard))
        try:
            getattr(doc, name)()
            result[name] = None
        except MemoryError as error:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
            result[name] = str(error)
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    result["unchanged"] = {name: getattr(doc, name)() for name in NAMES} == expected
    print(json.dumps(result))
    """


@pytest.mark.skipif(
    sanitized(), reason="the sanitizer runtime's shadow memory does not fit under an address-space limit"
)
def test_memory_running_out_while_printing_raises_the_module_text():
    names = ["canonical_bytes", "custom_bytes", "preserving_bytes"]
    code = "import json\n" + textwrap.dedent(PRINT_OUT_OF_MEMORY).replace("NAMES", repr(names))
    outcome = run_python(code, timeout=300)
    assert outcome.returncode == 0, outcome.stderr
    result = json.loads(outcome.stdout)
    assert result == {**{name: "out of memory in kavrel._kavrel" for name in names},
                      "unchanged": True}


# ---- a file that cannot be written whole --------------------------------------

WRITERS = {
    "write_original": "file.write_original(target)",
    "write_canonical": "doc.write_canonical(target)",
    "write_custom": "doc.write_custom(target)",
    "write_preserving": "doc.write_preserving(target)",
}

FILE_TOO_LARGE = """
    directory = DIRECTORY
    target = os.path.join(directory, "out.mlir")
    old = b"// the file that was there\\n" * 750
    with open(target, "wb") as out:
        out.write(old)

    def write():
        WRITER

    # Past 64 KiB every write fails (EFBIG) instead of killing the process.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (65536, hard))
    try:
        write()
        error = None
    except OSError as failure:
        error = [type(failure).__name__, str(failure)]
    resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
    with open(target, "rb") as kept:
        content = kept.read()
    result = {
        "error": error,
        "old file kept": content == old,
        "files": sorted(os.listdir(directory)),
        "unchanged": prints() == before,
        "handles": handles_work() == handles_before,
    }
    write()
    with open(target, "rb") as written:
        result["written"] = written.read() in (file.original_bytes(),) + before
    print(json.dumps(result))
    """


@pytest.mark.parametrize("writer", WRITERS.values(), ids=list(WRITERS))
def test_a_failed_write_keeps_the_old_file(tmp_path, writer):
    outcome = run_python(
        script(FILE_TOO_LARGE, writer=writer, directory=repr(str(tmp_path))), timeout=300
    )
    assert outcome.returncode == 0, outcome.stderr
    result = json.loads(outcome.stdout)
    assert result == {
        "error": ["OSError", f"[Errno 27] File too large: {str(tmp_path / 'out.mlir')!r}"],
        "old file kept": True,
        "files": ["out.mlir"],
        "unchanged": True,
        "handles": True,
        "written": True,
    }
