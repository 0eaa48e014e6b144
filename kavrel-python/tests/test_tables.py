import struct

import pytest

import kavrel._kavrel as k

SYNTAX_KINDS = (
    "File AliasDefinition Operation DialectOperation ArithConstantValue UnparsedCustomOperation "
    "Region Block Result ResultGroup ResultNumber Operand OperandUse SuccessorList Successor "
    "SuccessorArguments BlockLabel BlockArgumentList BlockArgument PropertyDict AttributeDict "
    "Attribute IntegerType FloatType IndexType IntegerAttribute FloatAttribute BooleanAttribute "
    "StringAttribute TypeAttribute AttributeAlias TypeAlias SymbolReference ArrayAttribute "
    "DenseArrayAttribute DictionaryAttribute LocationAttribute UnknownLocation "
    "FileLineColLocation NameLocation CallSiteLocation FusedLocation TrailingLocation "
    "FunctionType ComplexType TupleType TensorType VectorType MemRefType ShapedDimension "
    "TensorEncoding MemRefLayout MemRefMemorySpace StridedLayout AffineMap IntegerSet "
    "AffineExpression AffineConstraint DenseElementsAttribute SparseElementsAttribute "
    "DenseResourceElementsAttribute WideNumber OpaqueAttribute OpaqueAttributeBody OpaqueType "
    "OpaqueTypeBody Error FileMetadata FormatAlternative"
).split()

TOKEN_KINDS = (
    "Whitespace LineComment String BareIdentifier AtIdentifier PercentIdentifier "
    "CaretIdentifier ExclamationIdentifier HashIdentifier Dense Sparse DenseResource Integer "
    "WideInteger Float IntType FloatType IndexType Complex Loc Unknown CallSite Fused Tuple "
    "Tensor Vector MemRef AffineMap AffineSet Mod FloorDiv CeilDiv Strided X LParen RParen "
    "LBrace RBrace LBracket RBracket Less Greater Colon Comma Equal Plus Star Question "
    "VerticalBar Minus Slash Arrow Ellipsis FileMetadataBegin FileMetadataEnd Invalid Eof "
    "DialectBody"
).split()

SYNTAX_COLUMNS = ["node_kind", "node_start", "node_end", "node_subtree_end", "node_flags",
                  "token_kind", "token_start", "token_end"]
OPERATION_COLUMNS = ["operation_node", "result_offsets", "result_nodes", "operand_offsets",
                     "operand_nodes", "successor_offsets", "successor_nodes", "region_offsets",
                     "region_nodes"]

NESTED = (
    '%a, %b:2 = "outer"(%x, %y) [^bb1, ^bb2] ({\n'
    '  %c = "inner"(%a) : (i32) -> i32\n'
    '}, {\n}) {k = 1} : (i32, i32) -> (i32, i32, i32)\n'
    '"second"() : () -> ()\n'
)


def unpack(fmt, data):
    size = struct.calcsize("<" + fmt)
    assert len(data) % size == 0
    return [v[0] for v in struct.iter_unpack("<" + fmt, data)]


def test_kind_names_match_code_tables():
    assert len(SYNTAX_KINDS) == 69 and len(TOKEN_KINDS) == 58
    for code, name in enumerate(SYNTAX_KINDS):
        assert k.SyntaxTable.node_kind_name(code) == name
        assert k.SyntaxTable.node_kind_code(name) == code
    for code, name in enumerate(TOKEN_KINDS):
        assert k.SyntaxTable.token_kind_name(code) == name
        assert k.SyntaxTable.token_kind_code(name) == code


KIND_ERRORS = [
    (k.SyntaxTable.node_kind_code, "operation", ValueError, "unknown syntax kind: operation"),
    (k.SyntaxTable.node_kind_code, " Operation", ValueError, "unknown syntax kind:  Operation"),
    (k.SyntaxTable.node_kind_name, 69, ValueError, "unknown syntax kind code: 69"),
    (k.SyntaxTable.token_kind_name, 58, ValueError, "unknown token kind code: 58"),
    (k.SyntaxTable.token_kind_code, "eof", ValueError, "unknown token kind: eof"),
    (k.SyntaxTable.token_kind_name, 65536, OverflowError, None),
    (k.SyntaxTable.node_kind_name, -1, OverflowError, None),
    (k.SyntaxTable.node_kind_name, "2", TypeError,
     "argument 'code': 'str' object cannot be cast as 'int'"),
    (k.SyntaxTable.node_kind_code, 2, TypeError,
     "argument 'name': 'int' object cannot be cast as 'str'"),
]


@pytest.mark.parametrize("function,argument,error,message", KIND_ERRORS)
def test_kind_conversion_errors(function, argument, error, message):
    with pytest.raises(error) as info:
        function(argument)
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message


def test_kind_conversions_on_instances_and_signatures():
    table = k.parse_bytes(b"").syntax_table()
    assert table.node_kind_code("Operation") == 2
    assert table.token_kind_name(code=56) == "Eof"
    assert k.SyntaxTable.node_kind_name(True) == "AliasDefinition"
    for name, signature in [("node_kind_code", "(name)"), ("node_kind_name", "(code)"),
                            ("token_kind_code", "(name)"), ("token_kind_name", "(code)")]:
        assert getattr(k.SyntaxTable, name).__text_signature__ == signature


@pytest.mark.parametrize("cls", ["SyntaxTable", "SyntaxOperationTable"])
def test_table_class_conventions(cls):
    table_class = getattr(k, cls)
    assert table_class.__module__ == "kavrel._kavrel"
    assert table_class.__doc__ is None
    with pytest.raises(TypeError):
        table_class()


def test_syntax_table_columns_match_handles():
    file = k.parse_text(NESTED)
    table = file.syntax_table()
    n, t = file.node_count, file.token_count
    node_kind = unpack("H", table.node_kind)
    node_start = unpack("I", table.node_start)
    node_end = unpack("I", table.node_end)
    subtree_end = unpack("I", table.node_subtree_end)
    flags = unpack("B", table.node_flags)
    assert len(node_kind) == len(node_start) == len(node_end) == len(subtree_end) == len(flags) == n
    for i in range(n):
        node = file.node(i)
        assert SYNTAX_KINDS[node_kind[i]] == node.kind
        expected = node.range if node.range is not None else (0xFFFFFFFF, 0xFFFFFFFF)
        assert (node_start[i], node_end[i]) == expected
        assert node.descendant_range() == (i, subtree_end[i])
        assert flags[i] == int(node.has_error)
    token_kind = unpack("H", table.token_kind)
    token_start = unpack("I", table.token_start)
    token_end = unpack("I", table.token_end)
    assert len(token_kind) == len(token_start) == len(token_end) == t
    for i in range(t):
        token = file.token(i)
        assert TOKEN_KINDS[token_kind[i]] == token.kind
        assert (token_start[i], token_end[i]) == token.range
    assert subtree_end[0] == n
    assert token_kind[-1] == 56


def test_empty_input_tables():
    file = k.parse_bytes(b"")
    table = file.syntax_table()
    assert table.node_kind == b"\x00\x00"
    assert table.node_start == b"\x00" * 4 and table.node_end == b"\x00" * 4
    assert table.token_kind == struct.pack("<H", 56)
    assert table.token_start == table.token_end == b"\x00" * 4
    ops = file.operation_table()
    assert ops.operation_node == b""
    for name in ["result", "operand", "successor", "region"]:
        assert getattr(ops, f"{name}_offsets") == b"\x00" * 4
        assert getattr(ops, f"{name}_nodes") == b""


def test_tokenless_node_has_no_offsets():
    file = k.parse_text('"a.b"() ({\n}) : () -> ()')
    table = file.syntax_table()
    block = [file.node(i).kind for i in range(file.node_count)].index("Block")
    assert unpack("I", table.node_start)[block] == 0xFFFFFFFF
    assert unpack("I", table.node_end)[block] == 0xFFFFFFFF


def test_operation_table_relationships():
    file = k.parse_text(NESTED)
    assert file.diagnostics == []
    ops = file.operation_table()
    operation_node = unpack("I", ops.operation_node)
    assert len(operation_node) == file.operation_count == 3
    for i, node in enumerate(operation_node):
        assert file.operation(i).syntax().descendant_range()[0] == node

    def items(name):
        offsets = unpack("I", getattr(ops, f"{name}_offsets"))
        nodes = unpack("I", getattr(ops, f"{name}_nodes"))
        assert len(offsets) == 4 and offsets[0] == 0 and offsets[-1] == len(nodes)
        return [[file.node(n).kind for n in nodes[offsets[i] : offsets[i + 1]]] for i in range(3)]

    # The outer operation has two result groups (%a and %b:2); the inner
    # operation's result and operand are not the outer one's.
    assert items("result") == [["ResultGroup", "ResultGroup"], ["ResultGroup"], []]
    assert items("operand") == [["OperandUse", "OperandUse"], ["OperandUse"], []]
    assert items("successor") == [["Successor", "Successor"], [], []]
    assert items("region") == [["Region", "Region"], [], []]


def test_tables_are_fresh_but_columns_are_stored():
    file = k.parse_text(NESTED)
    a, b = file.syntax_table(), file.syntax_table()
    assert a is not b
    for name in SYNTAX_COLUMNS:
        assert getattr(a, name) == getattr(b, name)
        assert getattr(a, name) is getattr(a, name)
        assert type(getattr(a, name)) is bytes
    ops = file.operation_table()
    for name in OPERATION_COLUMNS:
        assert getattr(ops, name) is getattr(ops, name)
    del file
    assert len(a.node_kind) > 0


def test_columns_are_read_only():
    table = k.parse_bytes(b"").syntax_table()
    with pytest.raises(AttributeError):
        table.node_kind = b""
    ops = k.parse_bytes(b"").operation_table()
    with pytest.raises(AttributeError):
        ops.operation_node = b""


def test_large_tables_agree_with_handles_across_slices():
    # Big enough that the columns are filled in slices of 2^20 elements on
    # several threads; the elements around each slice boundary and a spread
    # of others must match the handles.
    line = '%r = "a.b"(%x, %y) {k = [1, 2]} : (i32, i32) -> i32 // c\n'
    file = k.parse_text(line * 80000)
    assert file.diagnostics == []
    table = file.syntax_table()
    t, n = file.token_count, file.node_count
    assert t > 3 * (1 << 20)
    token_kind = memoryview(table.token_kind).cast("H")
    token_start = memoryview(table.token_start).cast("I")
    token_end = memoryview(table.token_end).cast("I")
    assert len(token_kind) == len(token_start) == len(token_end) == t
    assert table.token_start[4:] == table.token_end[:-4]
    boundaries = [b + d for b in range(0, t, 1 << 20) for d in (-1, 0, 1) if 0 <= b + d < t]
    for i in boundaries + list(range(0, t, 9973)) + [t - 1]:
        token = file.token(i)
        assert TOKEN_KINDS[token_kind[i]] == token.kind
        assert (token_start[i], token_end[i]) == token.range
    node_kind = memoryview(table.node_kind).cast("H")
    node_start = memoryview(table.node_start).cast("I")
    node_end = memoryview(table.node_end).cast("I")
    subtree_end = memoryview(table.node_subtree_end).cast("I")
    for i in list(range(0, n, 997)) + [n - 1]:
        node = file.node(i)
        assert SYNTAX_KINDS[node_kind[i]] == node.kind
        expected = node.range if node.range is not None else (0xFFFFFFFF, 0xFFFFFFFF)
        assert (node_start[i], node_end[i]) == expected
        assert node.descendant_range() == (i, subtree_end[i])

    ops = file.operation_table()
    operation_node = memoryview(ops.operation_node).cast("I")
    assert len(operation_node) == file.operation_count == 80000
    for name in ["result", "operand"]:
        offsets = memoryview(getattr(ops, f"{name}_offsets")).cast("I")
        nodes = memoryview(getattr(ops, f"{name}_nodes")).cast("I")
        per_operation = 1 if name == "result" else 2
        assert list(offsets[:4]) == [0, per_operation, 2 * per_operation, 3 * per_operation]
        assert offsets[-1] == len(nodes) == 80000 * per_operation
    assert ops.successor_nodes == ops.region_nodes == b""
