import errno

import pytest

import kavrel._kavrel as k

GENERIC_OP = (
    '%r:2 = "t.op"(%a, %b#1) [^bb1] <{p = 1 : i32}> ({\n}) {attr = "s"} '
    ": (i32, i32) -> (i32, i32) loc(unknown)\n"
)

CLASSES = ["File", "SyntaxNode", "Token", "Operation", "Diagnostic"]


@pytest.mark.parametrize("name", CLASSES)
def test_class_conventions(name):
    cls = getattr(k, name)
    assert cls.__module__ == "kavrel._kavrel"
    assert cls.__doc__ is None
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises((TypeError, AttributeError)):
        cls.extra = 1


METHOD_SIGNATURES = [
    ("File", "node", "($self, index)"),
    ("File", "token", "($self, index)"),
    ("File", "operation", "($self, index)"),
    ("File", "line_column", "($self, offset)"),
    ("File", "original_bytes", "($self)"),
    ("File", "write_original", "($self, path)"),
    ("File", "syntax_table", "($self)"),
    ("File", "operation_table", "($self)"),
    ("SyntaxNode", "text", "($self)"),
    ("SyntaxNode", "token_range", "($self)"),
    ("SyntaxNode", "child_indices", "($self)"),
    ("SyntaxNode", "descendant_range", "($self)"),
    ("SyntaxNode", "as_operation", "($self)"),
    ("Token", "text", "($self)"),
    ("Operation", "syntax", "($self)"),
    ("Operation", "text", "($self)"),
    ("Operation", "attributes", "($self)"),
    ("Operation", "properties", "($self)"),
    ("Operation", "trailing_location", "($self)"),
]


@pytest.mark.parametrize("cls,method,signature", METHOD_SIGNATURES)
def test_method_signatures(cls, method, signature):
    function = getattr(getattr(k, cls), method)
    assert function.__text_signature__ == signature
    # These two say what they do (write_original in test_document.py).
    if method not in ("line_column", "write_original"):
        assert function.__doc__ is None


def test_line_column_doc():
    assert k.File.line_column.__doc__ == (
        "Converts a byte offset into a one-based `(line, column)` pair.\n\n"
        "Columns count Unicode characters after replacing invalid UTF-8, so this\n"
        "also works for files parsed with `parse_bytes`."
    )


def instances():
    file = k.parse_text('"a.b"(\n')
    return {
        "File": file,
        "SyntaxNode": file.root,
        "Token": file.token(0),
        "Operation": file.operation(0),
        "Diagnostic": file.diagnostics[0],
    }


PROPERTIES = [
    ("File", ["root", "node_count", "token_count", "operation_count", "diagnostics"]),
    ("SyntaxNode", ["kind", "range", "has_error"]),
    ("Token", ["kind", "range"]),
    ("Operation", ["range", "has_error"]),
    ("Diagnostic", ["kind", "range", "message"]),
]


@pytest.mark.parametrize("cls,names", PROPERTIES)
def test_properties_are_read_only(cls, names):
    instance = instances()[cls]
    assert type(instance) is getattr(k, cls)
    for name in names:
        assert getattr(k, cls).__dict__[name].__doc__ is None
        getattr(instance, name)
        with pytest.raises(AttributeError):
            setattr(instance, name, 1)
    with pytest.raises(AttributeError):
        instance.other = 1


def test_file_counts_and_root():
    file = k.parse_text(GENERIC_OP)
    assert file.diagnostics == []
    root = file.root
    assert root.kind == "File"
    assert root.range == (0, len(GENERIC_OP))
    assert root.token_range() == (0, file.token_count)
    assert root.descendant_range() == (0, file.node_count)
    assert file.token(file.token_count - 1).kind == "Eof"
    assert file.operation_count == 1
    assert root is not file.root
    assert root.token_range() == file.node(0).token_range()


def test_empty_input():
    file = k.parse_bytes(b"")
    assert file.node_count == 1 and file.token_count == 1 and file.operation_count == 0
    assert file.root.range == (0, 0)
    eof = file.token(0)
    assert (eof.kind, eof.range, eof.text()) == ("Eof", (0, 0), b"")
    assert file.line_column(0) == (1, 1)
    assert file.diagnostics == []


def test_token_texts_concatenate_to_input():
    file = k.parse_text(GENERIC_OP)
    assert b"".join(file.token(i).text() for i in range(file.token_count)) == GENERIC_OP.encode()
    last = file.token(file.token_count - 1)
    assert last.range == (len(GENERIC_OP), len(GENERIC_OP))


def test_generic_operation_structure():
    file = k.parse_text(GENERIC_OP)
    op = file.operation(0)
    node = op.syntax()
    assert node.kind == "Operation"
    children = [file.node(int.from_bytes(node.child_indices()[i : i + 4], "little")).kind
                for i in range(0, len(node.child_indices()), 4)]
    for kind in ["Result", "Operand", "SuccessorList", "PropertyDict", "Region", "AttributeDict",
                 "TrailingLocation"]:
        assert kind in children
    assert children.count("Operand") == 2
    assert op.attributes().kind == "AttributeDict"
    assert op.attributes().text() == b'{attr = "s"}'
    assert op.properties().kind == "PropertyDict"
    assert op.trailing_location().kind == "TrailingLocation"
    assert op.text() == GENERIC_OP.rstrip("\n").encode()
    assert not op.has_error


def test_handles_are_new_objects_without_equality():
    file = k.parse_text(GENERIC_OP)
    op = file.operation(0)
    a, b = op.syntax(), op.syntax()
    assert a is not b and a != b
    assert a.descendant_range() == b.descendant_range()
    again = a.as_operation()
    assert again is not op and again.range == op.range


def test_operation_without_dicts():
    file = k.parse_text('"a.b"() : () -> ()')
    op = file.operation(0)
    assert op.attributes() is None
    assert op.properties() is None
    assert op.trailing_location() is None


def test_as_operation_by_kind():
    core = k.parse_text("func.func @f() {\n  return\n}\n", registry=k.DialectRegistry.core())
    assert core.operation(0).syntax().kind == "DialectOperation"
    assert core.operation(0).syntax().as_operation() is not None
    unknown = k.parse_text("my.op %x : i32\n")
    node = unknown.operation(0).syntax()
    assert node.kind == "UnparsedCustomOperation"
    assert node.as_operation() is None
    assert unknown.operation(0).text().startswith(b"my.op")
    assert unknown.root.as_operation() is None


def test_leaf_and_tokenless_nodes():
    file = k.parse_text('"a.b"() ({\n}) : () -> ()')
    kinds = [file.node(i).kind for i in range(file.node_count)]
    block = file.node(kinds.index("Block"))
    # An empty region holds one empty block that covers no tokens.
    assert block.range is None
    assert block.text() == b""
    first, last = block.token_range()
    assert first == last
    assert block.child_indices() == b""
    index = kinds.index("Block")
    assert block.descendant_range() == (index, index + 1)


def test_has_error_is_subtree_flag():
    file = k.parse_text('#a 1\n"a.b"() : () -> ()\n')
    assert file.diagnostics
    assert file.root.has_error
    assert not file.operation(0).has_error
    table = file.syntax_table()
    for i in range(file.node_count):
        assert file.node(i).has_error == bool(table.node_flags[i])


def test_handles_outlive_the_file():
    file = k.parse_text(GENERIC_OP)
    op = file.operation(0)
    token = file.token(2)
    node = file.root
    del file
    assert op.text().startswith(b"%r:2")
    assert token.text() == b"2"
    assert node.kind == "File"


INDEX_ERRORS = [
    ("node", 10**6, IndexError, "node index out of range: 1000000"),
    ("token", 10**6, IndexError, "token index out of range: 1000000"),
    ("operation", 1, IndexError, "operation index out of range: 1"),
    ("node", -1, OverflowError, None),
    ("token", 2**64, OverflowError, None),
    ("operation", "0", TypeError, "argument 'index': 'str' object cannot be cast as 'int'"),
    ("node", 0.0, TypeError, "argument 'index': 'float' object cannot be cast as 'int'"),
    ("line_column", -1, OverflowError, None),
    ("line_column", 2**32, OverflowError, "Python int too large to convert to C unsigned int"),
    ("line_column", None, TypeError, "argument 'offset': 'NoneType' object cannot be cast as 'int'"),
]


@pytest.mark.parametrize("method,argument,error,message", INDEX_ERRORS)
def test_accessor_errors(method, argument, error, message):
    file = k.parse_text('"a.b"() : () -> ()')
    with pytest.raises(error) as info:
        getattr(file, method)(argument)
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message


def test_node_count_boundary():
    file = k.parse_text('"a.b"() : () -> ()')
    file.node(file.node_count - 1)
    with pytest.raises(IndexError, match=f"^node index out of range: {file.node_count}$"):
        file.node(file.node_count)
    assert file.node(index=True).descendant_range()[0] == 1


LINE_COLUMN_CASES = [
    (b"a\nb", 0, (1, 1)),
    (b"a\nb", 1, (1, 2)),
    (b"a\nb", 2, (2, 1)),
    (b"a\nb", 3, (2, 2)),
    ("\u00e9x".encode(), 1, (1, 2)),
    ("\u00e9x".encode(), 2, (1, 2)),
    ("\u00e9x".encode(), 3, (1, 3)),
    (b"a\r\nb", 2, (1, 3)),
    (b"a\r\nb", 3, (2, 1)),
    (b"\xff\xfe\n\xf0\x9f\x98\x80z", 2, (1, 3)),
    (b"\xff\xfe\n\xf0\x9f\x98\x80z", 7, (2, 2)),
    (b"\xff\xfe\n\xf0\x9f\x98\x80z", 8, (2, 3)),
    (b"\n\n\n", 3, (4, 1)),
]


@pytest.mark.parametrize("data,offset,expected", LINE_COLUMN_CASES)
def test_line_column(data, offset, expected):
    assert k.parse_bytes(data).line_column(offset) == expected


def test_line_column_beyond_end():
    with pytest.raises(ValueError) as info:
        k.parse_bytes(b"a\nb").line_column(4)
    assert info.value.args == ("byte offset 4 exceeds file length 3",)


def test_diagnostics_order_and_messages():
    # The lexer finding lies after the parser finding in the source.
    text = b'foo.bar\n"a.b"() {s = "\\q"} : () -> ()\n'
    file = k.parse_bytes(text)
    records = [(d.kind, d.range, d.message) for d in file.diagnostics]
    assert records[0] == ("lexer.InvalidEscape", records[0][1], "invalid escape sequence")
    assert ("parser.UnknownCustomOperation", (0, 7), "unknown custom operation `foo.bar`") in records
    assert file.diagnostics is not file.diagnostics


LEXER_MESSAGES = [
    (b"\x01", "lexer.InvalidByte", "invalid byte in input"),
    (b'"abc', "lexer.UnterminatedString", "unterminated string literal"),
]


@pytest.mark.parametrize("data,kind,message", LEXER_MESSAGES)
def test_lexer_messages(data, kind, message):
    found = [(d.kind, d.message) for d in k.parse_bytes(data).diagnostics]
    assert (kind, message) in found


def test_token_limit_message():
    found = [(d.kind, d.message) for d in k.parse_bytes(b"a b c d", max_tokens=2).diagnostics]
    assert ("lexer.TokenLimit", "token limit exceeded") in found


def test_parser_messages():
    assert [(d.kind, d.message) for d in k.parse_text('"a.b"(').diagnostics][0] == (
        "parser.Syntax",
        "invalid syntax",
    )
    depth = [(d.kind, d.message) for d in k.parse_text(
        '"a.b"() ({\n"a.b"() ({\n}) : () -> ()\n}) : () -> ()', max_delimiter_depth=1).diagnostics]
    assert depth == [("parser.DepthLimit", "delimiter nesting depth limit exceeded")]


def test_shape_mismatch_message():
    registry = k.DialectRegistry.with_operation_shapes({"my.add": k.OperationShape.BINARY_OPERANDS})
    file = k.parse_text("%0 = my.add ??? \n", registry=registry)
    records = [(d.kind, d.message) for d in file.diagnostics]
    assert ("parser.ShapeMismatch",
            "custom operation `my.add` does not match registered shape `binary_operands`") in records
    assert file.original_bytes() == b"%0 = my.add ??? \n"


def test_original_bytes_is_a_copy():
    data = b'\xff"a.b"() : () -> ()\x00'
    file = k.parse_bytes(data)
    first = file.original_bytes()
    assert first == data and first is not file.original_bytes()


def test_write_original_round_trip(tmp_path):
    data = b'"a.b"() : () -> ()\n\xfe'
    file = k.parse_bytes(data)
    target = tmp_path / "out.mlir"
    target.write_bytes(b"old content that is longer")
    assert file.write_original(target) is None
    assert target.read_bytes() == data
    file.write_original(path=str(tmp_path / "other.mlir"))
    assert (tmp_path / "other.mlir").read_bytes() == data


def test_write_original_errors(tmp_path):
    file = k.parse_bytes(b"x")
    with pytest.raises(IsADirectoryError) as info:
        file.write_original(tmp_path)
    assert (info.value.errno, info.value.filename) == (errno.EISDIR, str(tmp_path))
    with pytest.raises(FileNotFoundError) as info:
        file.write_original(tmp_path / "missing" / "x.mlir")
    assert (info.value.errno, info.value.filename) == (
        errno.ENOENT, str(tmp_path / "missing" / "x.mlir"))
    with pytest.raises(TypeError, match=r"^argument 'path': "):
        file.write_original(b"/tmp/x")
    with pytest.raises(TypeError, match=r"^argument 'path': "):
        file.write_original(None)
