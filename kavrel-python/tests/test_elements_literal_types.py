"""The type of an elements literal (`dense<...> : T`, `sparse<...> : T`,
`dense_resource<...> : T`) is a shaped type, named directly or through a type
alias of the file: an alias stands for its type in every check of the payload
(shape, element kind, count), and the outputs write the alias that the file
defines. So it does in the type of a number or of a dialect attribute. A
type that is not shaped, a dialect type among them, is refused with
mlir-opt's message, wherever the literal stands and under every registry;
what lowers reads back from every output as mlir-opt reads the original."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import (VALUE_PLACES, kavrel_message, strictly_lowered, upstream_first_errors,
                      upstream_generic_chunks, upstream_message, upstream_output_readings)

REGISTRIES = {
    "baseline": k.DialectRegistry.baseline(),
    "presets": k.DialectRegistry.from_config(
        RegistryConfig(presets=list(k.DialectRegistry.preset_names()))),
}

ALIASES = """!t3 = tensor<3xi32>
!t3b = !t3
!t23 = tensor<2x3xi32>
!f2 = tensor<2xf32>
!v2 = vector<2xi32>
!m2 = memref<2xi8>
!c2 = tensor<2xcomplex<i32>>
!e = i32
!t3e = tensor<3x!e>
!dyn = tensor<?xi32>
!i = i32
!x = !t.x
!arm = !spirv.arm.tensor<2xi8>
"""

NOT_SHAPED = "elements literal must be a shaped type"
RESOURCE_NOT_SHAPED = "`dense_resource` expected a shaped type"
DECIMAL = "unexpected decimal integer literal for a floating point value"


def mismatch(literal, type_shape):
    return f"inferred shape of elements literal ({literal}) does not match type ({type_shape})"


def zero(type_spelling):
    return f"parsed zero elements, but type (`{type_spelling}`) expected at least 1"


def hex_size(type_spelling):
    return f"elements hex data size is invalid for provided type `{type_spelling}`"


def outside(number, index, type_spelling):
    return (f"sparse index #{number} is not contained within the value shape, with "
            f"index={index}, and type=`{type_spelling}`")


def sparse_shapes(type_shape, indices, values):
    return (f"expected shape ({type_shape}); inferred shape of indices literal ({indices}); "
            f"inferred shape of values literal ({values})")


# Attribute spelling: None when it lowers, else Kavrel's message, or a pair
# of Kavrel's message and mlir-opt's where their wordings differ by more
# than quoting.
VALUES = {
    # Through an alias, as the type the alias stands for.
    "dense<1> : !t3": None,
    "dense<[1, 2, 3]> : !t3": None,
    "dense<[1, 2, 3]> : !t3b": None,
    "dense<1> : !t3b": None,
    "dense<[[1, 2, 3], [4, 5, 6]]> : !t23": None,
    "dense<[1.5, 2.0]> : !f2": None,
    "dense<[1, 2]> : !v2": None,
    "dense<[1, 2]> : !m2": None,
    "dense<[(1, 2), (3, 4)]> : !c2": None,
    "dense<[1, 2, 3]> : !t3e": None,
    'dense<"0x01000000"> : !t3': None,
    "sparse<[[0]], [5]> : !t3": None,
    "sparse<[[1, 2]], [5]> : !t23": None,
    "dense_resource<blob> : !t3": None,
    "dense_resource<blob> : !dyn": None,
    "dense<[1, 2]> : !arm": None,
    "dense<[1, 2]> : !t3": mismatch("[2]", "[3]"),
    "dense<[1, 2, 3, 4]> : !t3b": mismatch("[4]", "[3]"),
    "dense<[1, 2, 3]> : !t23": mismatch("[3]", "[2, 3]"),
    "dense<> : !t3": zero("tensor<3xi32>"),
    "dense<> : !t3b": zero("tensor<3xi32>"),
    'dense<"0x0100"> : !t3': hex_size("tensor<3xi32>"),
    "sparse<[[5, 1]], [1]> : !t23": outside(0, "[5, 1]", "tensor<2x3xi32>"),
    "sparse<[[0]], [1]> : !t23": sparse_shapes("[2, 3]", "[1, 1]", "[1]"),
    "dense<1> : !f2": DECIMAL,
    "dense<1> : !c2": "parsed 1 elements, but type (`complex<i32>`) expected 2 elements",
    "dense<1> : !dyn": "elements literal type must have static shape",
    "dense<1> : !i": NOT_SHAPED,
    "dense<1> : !x": NOT_SHAPED,
    "dense_resource<blob> : !i": RESOURCE_NOT_SHAPED,
    "dense<1> : !undefined": ("unresolved type alias `!undefined`",
                              "undefined symbol alias id 'undefined'"),
    # Dialect types are not shaped, registered or not, but for the few that
    # MLIR makes shaped.
    "dense<1> : !t.x": NOT_SHAPED,
    "dense<[1, 2]> : !t.x<2xi32>": NOT_SHAPED,
    "sparse<[[0]], [1]> : !t.x": NOT_SHAPED,
    "sparse<0, 1> : !t.x<2xi32>": NOT_SHAPED,
    "dense_resource<blob> : !t.x": RESOURCE_NOT_SHAPED,
    "dense<1> : !llvm.ptr": NOT_SHAPED,
    "dense<1> : !llvm.array<2 x i32>": NOT_SHAPED,
    "dense_resource<blob> : !llvm.array<2 x i32>": RESOURCE_NOT_SHAPED,
    "dense<1> : !spirv.arm.tensor<2xi8>": None,
    "dense_resource<blob> : !spirv.arm.tensor<2xi8>": None,
    "sparse<[[0]], [1]> : !emitc.array<2xi32>": None,
    "dense<1.0> : !xegpu.tensor_desc<8x16xf32>": None,
    # Other values whose type names an alias, alone or inside.
    '#foo<"x"> : !i': None,
    '#foo<"x"> : !t3': None,
    "1 : tensor<2x!e>": "integer literal not valid for specified type",
    "1.5 : tensor<2x!e>": "floating point value not valid for specified type",
    "1 : tuple<!e>": "integer literal not valid for specified type",
    "7 : !e": None,
}


# Where the literal stands: id: a text of the value, after the aliases.
POSITIONS = {
    **VALUE_PLACES,
    "a tensor's encoding": lambda v: f'%r = "t.x"() : () -> tensor<2xi32, {v}>\n',
    "a custom form's dictionary":
        lambda v: f"func.func @f() attributes {{v = {v}}} {{\n  return\n}}\n",
}
EVERYWHERE = ["dense<[1, 2, 3]> : !t3", "dense<[1, 2]> : !t3", "sparse<[[0]], [5]> : !t3",
              "dense_resource<blob> : !t3", "dense<1> : !t.x", "sparse<[[0]], [1]> : !t.x",
              "dense_resource<blob> : !t.x", "dense<1> : !x"]
# arith.constant takes the literal's type as its result's.
CONSTANTS = ["dense<[1, 2, 3]> : !t3", "dense<1> : !t3b", "dense<[1.5, 2.0]> : !f2",
             "sparse<[[0]], [5]> : !t3", "dense_resource<blob> : !t3", "dense<[1, 2]> : !t3",
             "dense<1> : !t.x", "sparse<[[0]], [1]> : !t.x", "dense_resource<blob> : !t.x",
             "dense<1> : !i", "dense<1> : !x"]


def cases():
    table = {f"dictionary: {value}": (POSITIONS["dictionary"](value), verdict)
             for value, verdict in VALUES.items()}
    for value in EVERYWHERE:
        for position, text in POSITIONS.items():
            table[f"{position}: {value}"] = (text(value), VALUES[value])
    for value in CONSTANTS:
        table[f"arith.constant: {value}"] = (f"%c = arith.constant {value}\n", VALUES[value])
    return {name: (ALIASES + text, verdict) for name, (text, verdict) in table.items()}


CASES = cases()
ACCEPTED = {name: text for name, (text, verdict) in CASES.items() if verdict is None}


@pytest.mark.parametrize("registry", REGISTRIES.values(), ids=REGISTRIES)
@pytest.mark.parametrize("text, verdict", CASES.values(), ids=CASES)
def test_strict_lowering_reads_the_type_as_upstream_does(registry, text, verdict):
    file = k.parse_text(text, registry=registry)
    assert [d.message for d in file.diagnostics] == []
    lowered = file.lower_strict()
    if verdict is None:
        assert [d.message for d in lowered.diagnostics] == []
        lowered.document.verify_semantics()
    else:
        assert lowered.document is None
        assert {(d.code, d.message) for d in lowered.diagnostics} == {
            ("semantic.Attribute", kavrel_message(verdict))}


def test_best_effort_lowering_keeps_the_rest_of_the_operation():
    text = ALIASES + ('"t.x"() {a = dense<[1, 2]> : !t3, b = dense<1> : !t.x,'
                      ' c = dense<[1, 2, 3]> : !t3b} : () -> ()\n')
    result = k.parse_text(text).lower_best_effort()
    assert [d.message for d in result.diagnostics] == [mismatch("[2]", "[3]"), NOT_SHAPED]
    for diagnostic, entry in zip(result.diagnostics, ["a = dense<[1, 2]> : !t3",
                                                      "b = dense<1> : !t.x"]):
        start = text.index(entry)
        assert diagnostic.range == (start, start + len(entry))
    (operation,) = [result.document.operation_table().operation(0)]
    assert [operation.attribute_by_name(name).kind for name in "abc"] == [
        "invalid", "invalid", "dense"]
    assert operation.attribute_by_name("c").spelling == "dense<[1, 2, 3]> : !t3b"


def test_a_constant_of_an_aliased_literal_has_the_type_behind_the_alias():
    # The result type is interned first under its own spelling; the
    # literal names it through two aliases.
    text = ALIASES + ('%a = "t.a"() : () -> tensor<3xi32>\n'
                      '%c = arith.constant dense<[1, 2, 3]> : !t3b\n'
                      '%d = "arith.constant"() {value = dense<7> : !t3} : () -> tensor<3xi32>\n')
    document = strictly_lowered(k.parse_text(text, registry=REGISTRIES["baseline"]))
    document.verify_semantics()
    table = document.operation_table()
    constants = [table.operation(i) for i in (1, 2)]
    assert [c.result_type(0).spelling for c in constants] == ["tensor<3xi32>", "tensor<3xi32>"]


def test_a_constant_whose_literal_has_another_type_is_refused():
    text = ALIASES + '%d = "arith.constant"() {value = dense<7> : !t3} : () -> tensor<4xi32>\n'
    document = strictly_lowered(k.parse_text(text, registry=REGISTRIES["baseline"]))
    with pytest.raises(k.SemanticVerificationError,
                       match="elements value type does not match its result type"):
        document.verify_semantics()


def outputs(document):
    """The canonical and custom outputs, and the source-preserving output
    after every attribute is set to itself, which writes it anew."""
    texts = [document.canonical_bytes(), document.custom_bytes()]
    table = document.operation_table()
    with document.edit() as edit:
        for i in range(table.count):
            operation = table.operation(i)
            for j in range(operation.attribute_count()):
                edit.set_attribute(operation, k.AttributeSpecHandle(operation.attribute(j)))
    return texts + [document.preserving_bytes()]


@pytest.mark.parametrize("registry", REGISTRIES.values(), ids=REGISTRIES)
@pytest.mark.parametrize("text", ACCEPTED.values(), ids=ACCEPTED)
def test_accepted_literals_read_back_from_every_output(registry, text):
    document = strictly_lowered(k.parse_text(text, registry=registry))
    for output in outputs(document):
        again = strictly_lowered(k.parse_text(output.decode(), registry=registry))
        assert again.structurally_equal(document), output.decode()
        # The literal names the alias, which the output defines.
        assert "!t3 = tensor<3xi32>" in output.decode()


@pytest.fixture(scope="module")
def upstream_errors(mlir_opt):
    return upstream_first_errors(mlir_opt, [text for text, _ in CASES.values()])


@pytest.mark.parametrize("text, verdict", CASES.values(), ids=CASES)
def test_upstream_refuses_exactly_these_with_the_same_message(upstream_errors, text, verdict):
    assert upstream_errors[text] == (None if verdict is None else upstream_message(verdict))


@pytest.fixture(scope="module")
def upstream_readings(mlir_opt):
    return upstream_output_readings(mlir_opt, list(ACCEPTED.values()), REGISTRIES["presets"])


@pytest.fixture(scope="module")
def upstream_preserving_readings(mlir_opt):
    texts = list(ACCEPTED.values())
    preserved = [outputs(strictly_lowered(k.parse_text(t, registry=REGISTRIES["presets"])))[2]
                 for t in texts]
    return dict(zip(texts, upstream_generic_chunks(mlir_opt, [p.decode() for p in preserved])))


@pytest.mark.parametrize("text", ACCEPTED.values(), ids=ACCEPTED)
def test_upstream_reads_the_same_value_from_every_output(
        upstream_readings, upstream_preserving_readings, text):
    original, canonical, custom = upstream_readings[text]
    assert original
    assert canonical == original
    assert custom == original
    assert upstream_preserving_readings[text] == original
