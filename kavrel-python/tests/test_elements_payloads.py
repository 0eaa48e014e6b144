"""A dense literal's type asks of its payload what MLIR asks: a shaped type of
static shape, and when the elements are integers, `index`, floats or complex
numbers, a payload string of `0x` and an even number of hexadecimal digits
holding one element (a splat) or every element, each in whole bytes. Strict
lowering refuses what lies outside as mlir-opt refuses to read it, and what
lies inside lowers and reads back from every output as the same program, for
Kavrel and for mlir-opt where it is installed."""

import pytest

import kavrel._kavrel as k
from conftest import strictly_lowered, upstream_output_readings, upstream_verdicts

BASELINE = k.DialectRegistry.baseline()
NO_HEX = "expected string containing hex digits starting with `0x`"
DYNAMIC = "elements literal type must have static shape"
NOT_SHAPED = "elements literal must be a shaped type"


def attribute(payload, type_spelling):
    return f'"t.x"() {{v = dense<{payload}> : {type_spelling}}} : () -> ()\n'


def hex_data(size):
    return '"0x' + "a1" * size + '"'


def wrong_size(type_spelling):
    return f"elements hex data size is invalid for provided type `{type_spelling}`"


# Element type: the bytes one element takes.
ELEMENT_BYTES = {
    "i1": 1, "i3": 1, "i8": 1, "si16": 2, "ui16": 2, "i17": 3, "i32": 4, "i64": 8, "i128": 16,
    "index": 8, "f4E2M1FN": 1, "f8E4M3FN": 1, "f16": 2, "bf16": 2, "tf32": 3, "f32": 4,
    "f64": 8, "f80": 10, "complex<i1>": 2, "complex<i8>": 2, "complex<f16>": 4,
    "complex<f32>": 8, "complex<f64>": 16,
}
# Shape (`{}` for the element type): the number of elements.
SHAPES = {"tensor<{}>": 1, "tensor<0x{}>": 0, "tensor<3x{}>": 3, "tensor<2x3x{}>": 6,
          "tensor<2x0x{}>": 0}


def sized(type_spelling, size, count):
    """The cases of data of one element, of every element and of sizes
    around them, for a type of `count` elements of `size` bytes."""
    sizes = {"one element": size, "every element": size * count,
             "one byte more": size * count + 1, "no data": 0}
    if size * count > 1:
        sizes["one byte less"] = size * count - 1
    cases = {}
    for what, data in sizes.items():
        fits = data in (size, size * count)
        cases[f"{type_spelling}, {what}"] = (attribute(hex_data(data), type_spelling),
                                             None if fits else wrong_size(type_spelling))
    return cases


def size_cases():
    """Every element type in one shape of several elements, and every shape
    with elements of two bytes."""
    cases = {}
    for element, size in ELEMENT_BYTES.items():
        cases.update(sized(f"tensor<2x3x{element}>", size, 6))
    for shape, count in SHAPES.items():
        cases.update(sized(shape.format("f16"), 2, count))
    return cases


# id: (text, None when it lowers strictly, else the message of the refusal).
CASES = {
    "the reported i8 example": (attribute('"0x0102"', "tensor<1xi8>"), wrong_size("tensor<1xi8>")),
    "the reported i32 example": (attribute('"0x01020304050607"', "tensor<2xi32>"),
                                 wrong_size("tensor<2xi32>")),
    **size_cases(),
    "vector": (attribute(hex_data(4), "vector<2xi16>"), None),
    "vector of a wrong size": (attribute(hex_data(3), "vector<2xi16>"),
                               wrong_size("vector<2xi16>")),
    "scalable vector": (attribute(hex_data(2), "vector<[2]xi8>"), None),
    "memref": (attribute(hex_data(2), "memref<2xi8>"), None),
    "memref of a wrong size": (attribute(hex_data(3), "memref<2xi8>"), wrong_size("memref<2xi8>")),
    "blanks around the payload": (attribute(f" {hex_data(2)} ", "tensor<1xi16>"), None),
    "upper-case digits": (attribute('"0xA1B2"', "tensor<2xi8>"), None),
    "arith.constant of a wrong size": ('%c = arith.constant dense<"0x0102"> : tensor<1xi8>\n',
                                       wrong_size("tensor<1xi8>")),
    "arith.constant": ('%c = arith.constant dense<"0x0102"> : tensor<2xi8>\n', None),
    # The payload string is hexadecimal data: `0x` and pairs of digits.
    "no prefix": (attribute('"abc"', "tensor<2xi32>"), NO_HEX),
    "upper-case prefix": (attribute('"0X01"', "tensor<i8>"), NO_HEX),
    "odd digit count": (attribute('"0x010"', "tensor<i8>"), NO_HEX),
    "no digit": (attribute('"0x0g"', "tensor<i8>"), NO_HEX),
    "an escaped digit": (attribute('"0x\\61\\61"', "tensor<i8>"), NO_HEX),
    "an escaped prefix": (attribute('"\\30x01"', "tensor<i8>"), NO_HEX),
    "empty string": (attribute('""', "tensor<0xi8>"), NO_HEX),
    # Elements of other types read the string as a string element.
    "dialect element type": (attribute(hex_data(3), "tensor<2x!t.x>"), None),
    "dialect element type, a string": (attribute('"abc"', "tensor<2x!t.x>"), None),
    # A dense literal's type is shaped and static, whatever the payload.
    "dynamic dimension": (attribute(hex_data(1), "tensor<?xi8>"), DYNAMIC),
    "dynamic dimension, an element": (attribute("1", "tensor<2x?xi8>"), DYNAMIC),
    "unranked tensor": (attribute("[1, 2]", "tensor<*xi8>"), DYNAMIC),
    "dynamic memref": (attribute("1", "memref<?xi8>"), DYNAMIC),
    "sparse, dynamic dimension": (
        '"t.x"() {v = sparse<[[0]], [1]> : tensor<?xi8>} : () -> ()\n', DYNAMIC),
    "a resource of dynamic shape": (
        '"t.x"() {v = dense_resource<blob> : tensor<?xi8>} : () -> ()\n', None),
    "integer type": (attribute("1", "i32"), NOT_SHAPED),
    "integer type, hex data": (attribute(hex_data(1), "i8"), NOT_SHAPED),
    "float type": (attribute("1.0", "f32"), NOT_SHAPED),
    "sparse, integer type": ('"t.x"() {v = sparse<[[0]], [1]> : i32} : () -> ()\n', NOT_SHAPED),
}


@pytest.mark.parametrize("text, refused", CASES.values(), ids=CASES)
def test_strict_lowering_refuses_payloads_their_type_does_not_hold(text, refused):
    file = k.parse_text(text, registry=BASELINE)
    assert file.diagnostics == []
    lowered = file.lower_strict()
    if refused is None:
        assert [d.message for d in lowered.diagnostics] == []
        assert lowered.document is not None
    else:
        assert lowered.document is None
        assert {(d.code, d.message) for d in lowered.diagnostics} == {("semantic.Attribute",
                                                                       refused)}


ACCEPTED = {name: text for name, (text, refused) in CASES.items() if refused is None}


@pytest.mark.parametrize("text", ACCEPTED.values(), ids=ACCEPTED)
def test_payloads_read_back_from_every_output(text):
    document = strictly_lowered(k.parse_text(text, registry=BASELINE))
    for output in (document.canonical_bytes(), document.custom_bytes()):
        again = strictly_lowered(k.parse_text(output.decode(), registry=BASELINE))
        assert again.structurally_equal(document), output.decode()


@pytest.fixture(scope="module")
def upstream(mlir_opt):
    return upstream_verdicts(mlir_opt, [text for text, _ in CASES.values()])


@pytest.mark.parametrize("text, refused", CASES.values(), ids=CASES)
def test_upstream_reads_exactly_what_lowers(upstream, text, refused):
    assert upstream[text] == (refused is None)


@pytest.fixture(scope="module")
def upstream_readings(mlir_opt):
    """For each accepted text, mlir-opt's printing of it, of its canonical
    output and of its custom output."""
    return upstream_output_readings(mlir_opt, list(ACCEPTED.values()), BASELINE)


@pytest.mark.parametrize("text", ACCEPTED.values(), ids=ACCEPTED)
def test_upstream_reads_the_same_payload_from_every_output(upstream_readings, text):
    original, canonical, custom = upstream_readings[text]
    assert original
    assert canonical == original
    assert custom == original
