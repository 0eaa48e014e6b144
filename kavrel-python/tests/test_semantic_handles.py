"""Operation, block, region and value handles: identity, hashing, the
accessor protocol and its errors, walked over small generic-form programs."""

import pytest

import kavrel._kavrel as k

# func.func @f(%a: i32) -> i32 { %0 = constant 0x1F; %1 = addi %a, %0; return %1 }
PROGRAM = (
    '"builtin.module"() ({\n'
    '  "func.func"() ({\n'
    "  ^entry(%a: i32):\n"
    '    %0 = "arith.constant"() {value = 0x1F : i32} : () -> i32\n'
    '    %1 = "arith.addi"(%a, %0) : (i32, i32) -> i32\n'
    '    "func.return"(%1) : (i32) -> ()\n'
    '  }) {function_type = (i32) -> (i32), sym_name = "f"} : () -> ()\n'
    "}) : () -> ()\n"
)
# %x is never defined.
UNRESOLVED = '"test.use"(%x) : (i32) -> ()\n'


def lower(text, registry=None):
    result = k.parse_text(text, registry=registry).lower_best_effort()
    assert result.document is not None
    return result.document


class Program:
    def __init__(self, text=PROGRAM):
        self.document = lower(text)
        table = self.document.operation_table()
        self.module, self.function, self.constant, self.add, self.ret = (
            table.operation(i) for i in range(table.count)
        )
        self.entry = self.function.region(0).block(0)


@pytest.fixture
def program():
    return Program()


# ---- class conventions --------------------------------------------------------

METHOD_SIGNATURES = [
    ("SemanticOperation", "region_count", "($self)"),
    ("SemanticOperation", "region", "($self, index)"),
    ("SemanticOperation", "operand", "($self, index)"),
    ("SemanticOperation", "result", "($self, index)"),
    ("SemanticOperation", "result_type", "($self, index)"),
    ("SemanticOperation", "function_type", "($self)"),
    ("SemanticOperation", "attribute", "($self, index)"),
    ("SemanticOperation", "attribute_by_name", "($self, name)"),
    ("SemanticOperation", "attribute_snapshot", "($self)"),
    ("SemanticOperation", "property_snapshot", "($self)"),
    ("SemanticBlock", "operation", "($self, index)"),
    ("SemanticBlock", "argument", "($self, index)"),
    ("SemanticBlock", "parent_region", "($self)"),
    ("SemanticRegion", "block", "($self, index)"),
    ("SemanticRegion", "parent_operation", "($self)"),
    ("SemanticType", "element", "($self, index)"),
    ("SemanticType", "input", "($self, index)"),
    ("SemanticType", "result", "($self, index)"),
    ("SemanticAttribute", "element", "($self, index)"),
    ("SemanticAttribute", "raw_buffer", "($self)"),
    ("OperationTable", "operation", "($self, index)"),
    ("Document", "operation_table", "($self, name=None)"),
    ("Document", "uses", "($self, value)"),
    ("Document", "lookup_symbol", "($self, from_operation, symbol)"),
    ("Document", "symbol_diagnostics", "($self)"),
    ("Document", "dominates", "($self, value, operation)"),
]


@pytest.mark.parametrize("cls, method, signature", METHOD_SIGNATURES)
def test_text_signatures(cls, method, signature):
    member = getattr(getattr(k, cls), method)
    assert member.__text_signature__ == signature
    assert member.__doc__ is None


def test_handles_have_no_dictionary_and_no_setters(program):
    with pytest.raises(AttributeError):
        program.add.name = "x"
    with pytest.raises(AttributeError):
        program.add.extra = 1
    with pytest.raises(TypeError):
        __import__("weakref").ref(program.add)


# ---- identity and hashing -----------------------------------------------------


def test_two_lookups_of_one_operation_are_distinct_equal_objects(program):
    again = program.entry.operation(1)
    assert again is not program.add
    assert again == program.add
    assert not (again != program.add)
    assert hash(again) == hash(program.add)
    assert program.add != program.constant
    assert len({program.add, again, program.constant}) == 2


def test_handles_of_two_documents_from_one_text_are_unequal():
    first, second = Program(), Program()
    assert first.add != second.add
    assert first.entry != second.entry
    assert first.function.region(0) != second.function.region(0)
    assert first.add.result(0) != second.add.result(0)


@pytest.mark.parametrize("compare", ["<", "<=", ">", ">="])
def test_ordering_is_refused(program, compare):
    with pytest.raises(TypeError):
        eval(f"a {compare} b", {"a": program.add, "b": program.add})


def test_handles_never_equal_other_types(program):
    value = program.add.result(0)
    assert program.add != 1
    assert program.add != value
    assert value != program.add
    assert program.entry != program.function.region(0)
    assert program.add.__eq__(1) is NotImplemented


def test_parents_equal_the_handles_that_led_to_them(program):
    region = program.function.region(0)
    assert region.parent_operation() == program.function
    assert region.block(0).parent_region() == region
    assert program.add.result(0).defining_operation == program.add
    assert region.block(0) == program.entry
    assert hash(region.block(0)) == hash(program.entry)
    assert hash(program.function.region(0)) == hash(region)


def test_an_operand_equals_the_result_it_uses(program):
    operand = program.ret.operand(0)
    result = program.add.result(0)
    assert operand == result
    assert hash(operand) == hash(result)
    assert operand.kind == "operation_result"


def test_a_block_argument_never_equals_a_result(program):
    argument = program.entry.argument(0)
    assert argument.kind == "block_argument"
    assert argument.defining_operation is None
    assert argument != program.constant.result(0)
    assert program.add.operand(0) == argument
    assert hash(program.add.operand(0)) == hash(argument)


def test_handles_outlive_their_document_object():
    handle = Program().add
    import gc

    gc.collect()
    assert handle.name == "arith.addi"


# ---- the operation handle -------------------------------------------------------


def test_operation_properties(program):
    assert [op.name for op in (program.module, program.function, program.add)] == [
        "builtin.module",
        "func.func",
        "arith.addi",
    ]
    for op in (program.module, program.function, program.constant, program.add, program.ret):
        assert op.mnemonic == op.name
        assert op.is_unparsed is False
        assert op.unparsed_text is None
        assert op.callee is None
        assert op.callee_segments is None
        assert op.callee_spelling is None
    assert program.function.symbol_name == "f"
    assert program.function.signature == "(i32) -> i32"
    assert program.add.symbol_name is None
    assert program.add.signature is None
    start, end = program.add.source_range
    assert PROGRAM.encode()[start:end].startswith(b'%1 = "arith.addi"')


def test_operation_counts_and_lists(program):
    assert (program.add.operand_count(), program.add.result_count(), program.add.region_count()) == (
        2,
        1,
        0,
    )
    assert program.function.region_count() == 1
    assert program.module.region(0).block(0).operation_count() == 1
    assert program.entry.operation_count() == 3
    assert program.entry.argument_count() == 1
    assert program.function.region(0).block_count() == 1
    assert program.add.result_type(0).spelling == "i32"
    assert program.function.function_type().kind == "function"


def test_attributes_and_snapshots(program):
    function = program.function
    assert function.attribute_count() == 2
    assert function.attribute_snapshot() == [
        ("function_type", "(i32) -> (i32)"),
        ("sym_name", '"f"'),
    ]
    assert function.property_snapshot() == []
    names = [function.attribute(i).name for i in range(function.attribute_count())]
    assert names == ["function_type", "sym_name"]
    assert function.attribute_by_name("sym_name").string_value == "f"
    assert function.attribute_by_name("sym_name").name == "sym_name"
    assert function.attribute_by_name("missing") is None


def test_attribute_by_name_does_not_search_properties():
    document = lower('"test.op"() <{p = 1 : i32}> {a = 2 : i32} : () -> ()\n')
    op = document.operation_table().operation(0)
    assert op.property_snapshot() == [("p", "1 : i32")]
    assert op.attribute_by_name("p") is None
    assert op.attribute_by_name("a").integer_value == 2
    assert op.attribute_count() == 1


INDEX_ERRORS = [
    (lambda p: p.constant.result(1), IndexError, "result index out of range"),
    (lambda p: p.constant.result_type(1), IndexError, "result index out of range"),
    (lambda p: p.add.operand(2), IndexError, "operand index out of range"),
    (lambda p: p.add.region(0), IndexError, "region index out of range"),
    (lambda p: p.add.attribute(0), IndexError, "attribute index out of range"),
    (lambda p: p.entry.operation(3), IndexError, "operation index out of range"),
    (lambda p: p.entry.argument(1), IndexError, "argument index out of range"),
    (lambda p: p.function.region(0).block(1), IndexError, "block index out of range"),
    (lambda p: p.constant.result(-1), OverflowError, None),
    (lambda p: p.constant.result(2**64), OverflowError, None),
    (lambda p: p.entry.operation(-1), OverflowError, None),
    (lambda p: p.constant.result("0"), TypeError, "argument 'index'"),
    (lambda p: p.constant.result(1.0), TypeError, "argument 'index'"),
    (lambda p: p.constant.result(), TypeError, "result"),
    (lambda p: p.constant.result(0, 1), TypeError, "result"),
    (lambda p: p.constant.region_count(1), TypeError, "region_count"),
    (lambda p: p.constant.attribute_by_name(1), TypeError, "argument 'name'"),
]


@pytest.mark.parametrize("call, error, text", INDEX_ERRORS)
def test_argument_and_index_errors(program, call, error, text):
    with pytest.raises(error) as raised:
        call(program)
    if error is IndexError:
        assert str(raised.value) == text
    elif text is not None:
        assert text in str(raised.value)


def test_index_accepts_keywords_and_index_objects(program):
    class Two:
        def __index__(self):
            return 2

    assert program.entry.operation(index=2) == program.ret
    assert program.entry.operation(Two()) == program.ret
    assert program.entry.operation(True) == program.add


# ---- values -----------------------------------------------------------------------


def test_value_kinds_types_and_validity(program):
    result = program.add.result(0)
    argument = program.entry.argument(0)
    assert result.valid and argument.valid
    assert result.type_value.spelling == "i32"
    assert argument.type_value.integer_width == 32


def test_value_keys_follow_the_layout(program):
    table = program.document.operation_table()
    rows = {table.operation(i): i for i in range(table.count)}
    constant_key = program.constant.result(0).key
    generation = constant_key >> 65
    assert generation >= 1
    # Generation above bit 65, the operation's slot above bit 33, the
    # position doubled, the low bit clear for results.
    assert constant_key == (generation << 65) + (rows[program.constant] << 33)
    assert program.add.result(0).key == (generation << 65) + (rows[program.add] << 33)
    argument_key = program.entry.argument(0).key
    assert argument_key & 1 == 1
    assert (argument_key >> 1) & ((1 << 32) - 1) == 0
    assert program.add.operand(0).key == argument_key


def test_first_result_of_slot_zero_and_first_argument_of_block_zero():
    document = lower(
        '%0 = "test.op"() : () -> i32\n'
        '"test.region"() ({\n'
        "^bb0(%a: i32):\n"
        '  "test.use"(%a, %0) : (i32, i32) -> ()\n'
        "}) : () -> ()\n"
    )
    table = document.operation_table()
    first = table.operation(0)
    assert first.result(0).key == 2**65 * (first.result(0).key >> 65)
    assert first.result(0).key >> 65 >= 1
    assert table.operation(1).region(0).block(0).argument(0).key == 1


def test_an_unresolved_operand_is_an_invalid_value():
    document = lower(UNRESOLVED)
    use = document.operation_table().operation(0)
    value = use.operand(0)
    assert value.kind == "invalid"
    assert value.valid is False
    assert value.key is None
    assert value.type_value is None
    assert value.defining_operation is None
    again = use.operand(0)
    assert again == value and hash(again) == hash(value)
    with pytest.raises(k.StaleHandleError) as raised:
        document.uses(value)
    assert str(raised.value) == "stale semantic value handle"
    with pytest.raises(k.StaleHandleError):
        document.dominates(value, use)


# ---- the operation table ------------------------------------------------------------


def words(data):
    return [int.from_bytes(data[i : i + 4], "little") for i in range(0, len(data), 4)]


def test_operation_table_columns(program):
    table = program.document.operation_table()
    assert table.count == 5
    assert words(table.name_code) == [0, 1, 2, 3, 4]
    names = [
        table.name_bytes[a:b].decode()
        for a, b in zip(words(table.name_offsets), words(table.name_offsets)[1:])
    ]
    assert names == ["builtin.module", "func.func", "arith.constant", "arith.addi", "func.return"]
    assert table.root_flags == b"\x01\x00\x00\x00\x00"
    starts, ends = words(table.source_start), words(table.source_end)
    for i in range(table.count):
        assert table.operation(i).source_range == (starts[i], ends[i])
    assert table.name_code is table.name_code
    assert isinstance(table.revision, int)


def test_operation_table_by_name():
    document = lower(
        '"builtin.module"() ({\n'
        '  "func.func"() ({}) {function_type = () -> (), sym_name = "a"} : () -> ()\n'
        '  "func.func"() ({}) {function_type = () -> (), sym_name = "b"} : () -> ()\n'
        "}) : () -> ()\n"
    )
    table = document.operation_table("func.func")
    assert table.count == 2
    assert table.name_code == bytes(8)
    assert table.name_offsets == (0).to_bytes(4, "little") + (9).to_bytes(4, "little")
    assert table.name_bytes == b"func.func"
    assert table.root_flags == b"\x00\x00"
    assert [table.operation(i).symbol_name for i in range(2)] == ["a", "b"]
    assert document.operation_table(name=None).count == 3


@pytest.mark.parametrize("name", ["test.absent", "sym_name"])
def test_operation_table_of_a_name_no_operation_has(program, name):
    table = program.document.operation_table(name)
    assert table.count == 0
    for column in (table.name_code, table.source_start, table.source_end, table.root_flags):
        assert column == b""
    assert table.name_bytes == b""
    assert table.name_offsets == bytes(4)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda t: t.operation(t.count), IndexError),
        (lambda t: t.operation(-1), OverflowError),
        (lambda t: t.operation("0"), TypeError),
    ],
)
def test_operation_table_index_errors(program, call, error):
    table = program.document.operation_table()
    with pytest.raises(error) as raised:
        call(table)
    if error is IndexError:
        assert str(raised.value) == "operation index out of range"


def test_operation_table_name_must_be_text(program):
    with pytest.raises(TypeError, match="argument 'name'"):
        program.document.operation_table(b"func.func")
