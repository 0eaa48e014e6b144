"""An elements literal's payload is read as MLIR reads it and holds what its
type holds: a dense list has the type's static shape (a splat is one element,
never a list), lists side by side have one shape, complex elements are pairs,
floats and strings have their forms; a sparse literal has one index per value,
as long as the type's rank and inside its shape, and hexadecimal values of one
value or one per index; a number's type holds numbers, and a dense array's
floats are float literals. Strict lowering refuses what lies outside with
mlir-opt's message, wherever the attribute stands, and what lies inside lowers
and reads back from every output as mlir-opt reads the original."""


import pytest

import kavrel._kavrel as k
from conftest import (VALUE_PLACES, kavrel_message, strictly_lowered, upstream_first_errors,
                      upstream_message, upstream_output_readings)

BASELINE = k.DialectRegistry.baseline()

INCONSISTENT = "tensor literal is invalid; ranks are not consistent between elements"
DECIMAL = "unexpected decimal integer literal for a floating point value"
NOT_INTEGER_TYPE = "integer literal not valid for specified type"
NOT_FLOAT_TYPE = "floating point value not valid for specified type"


def mismatch(literal, type_shape):
    return f"inferred shape of elements literal ({literal}) does not match type ({type_shape})"


def zero(type_spelling):
    return f"parsed zero elements, but type (`{type_spelling}`) expected at least 1"


def parsed(count, type_spelling, expected):
    return f"parsed {count} elements, but type (`{type_spelling}`) expected {expected} elements"


def sparse_shapes(type_shape, indices, values):
    return (f"expected shape ({type_shape}); inferred shape of indices literal ({indices}); "
            f"inferred shape of values literal ({values})")


def outside(number, index, type_spelling):
    return (f"sparse index #{number} is not contained within the value shape, with "
            f"index={index}, and type=`{type_spelling}`")


def hex_size(type_spelling):
    return f"elements hex data size is invalid for provided type `{type_spelling}`"


def array_element(element, type_spelling):
    return f"dense array element `{element}` does not match `{type_spelling}`"


# Attribute spelling: None when it lowers, else Kavrel's message, or a pair
# of Kavrel's message and mlir-opt's where their wordings differ by more than
# quoting.
VALUES = {
    # Dense lists have the shape of their type.
    "dense<[1, 2]> : tensor<2xi32>": None,
    "dense<[[1, 2], [3, 4]]> : tensor<2x2xi32>": None,
    "dense<[1, 2]> : tensor<3xi32>": mismatch("[2]", "[3]"),
    "dense<[1, 2, 3, 4]> : tensor<2x2xi32>": mismatch("[4]", "[2, 2]"),
    "dense<[[1, 2], [3, 4]]> : tensor<4xi32>": mismatch("[2, 2]", "[4]"),
    "dense<[[[1], [2]], [[3], [4]]]> : tensor<2x2xi32>": mismatch("[2, 2, 1]", "[2, 2]"),
    "dense<[[1, 2], [3]]> : tensor<2x2xi32>": INCONSISTENT,
    "dense<[[1, 2], 3]> : tensor<2x2xi32>": INCONSISTENT,
    "dense<[[[1, 2]], [[3, 4]]]> : tensor<2x1x2xi32>": None,
    "dense<[[[1, 2]], [[3, 4]]]> : tensor<2x2x1xi32>": mismatch("[2, 1, 2]", "[2, 2, 1]"),
    "dense<[1, 2]> : tensor<2xindex>": None,
    "dense<[1, 2, 3]> : tensor<2xindex>": mismatch("[3]", "[2]"),
    "dense<[255, 0]> : tensor<2xui8>": None,
    "dense<[[], [1, 2]]> : tensor<2x2xi32>": INCONSISTENT,
    # A splat is one element, never a list of one.
    "dense<1> : tensor<2x3xi32>": None,
    "dense<1> : tensor<i32>": None,
    "dense<[1]> : tensor<1xi32>": None,
    "dense<[1]> : tensor<2x3xi32>": mismatch("[1]", "[2, 3]"),
    "dense<[1]> : tensor<i32>": mismatch("[1]", "[]"),
    "dense<[[1]]> : tensor<1xi32>": mismatch("[1, 1]", "[1]"),
    # Empty shapes.
    "dense<> : tensor<0xi32>": None,
    "dense<[]> : tensor<0xi32>": None,
    "dense<> : tensor<2x0xi32>": None,
    "dense<[[], []]> : tensor<2x0xi32>": None,
    "dense<[[[]]]> : tensor<1x1x0xi32>": None,
    "dense<1> : tensor<0xi32>": None,
    "dense<[]> : tensor<2x3xi32>": mismatch("[0]", "[2, 3]"),
    "dense<[]> : tensor<2x0xi32>": mismatch("[0]", "[2, 0]"),
    "dense<[[]]> : tensor<0xi32>": mismatch("[1, 0]", "[0]"),
    "dense<> : tensor<i32>": zero("tensor<i32>"),
    "dense<> : tensor<2xi32>": zero("tensor<2xi32>"),
    # Vectors, scalable vectors, memrefs, encodings.
    "dense<[1, 2]> : vector<2xi32>": None,
    "dense<1> : vector<2xi32>": None,
    "dense<[1, 2]> : vector<[2]xi32>": None,
    "dense<[1, 2]> : memref<2xi32>": None,
    "dense<[1, 2, 3]> : vector<2xi32>": mismatch("[3]", "[2]"),
    "dense<[1, 2, 3]> : vector<[2]xi32>": mismatch("[3]", "[2]"),
    "dense<[1, 2]> : memref<3xi32>": mismatch("[2]", "[3]"),
    "dense<[[1, 2], [3, 4]]> : vector<2x2xi32>": None,
    'dense<[[1, 2]]> : tensor<1x2xi32, "enc">': None,
    'dense<[1]> : tensor<1x2xi32, "enc">': mismatch("[1]", "[1, 2]"),
    # Complex elements are pairs.
    "dense<(1, 2)> : tensor<2xcomplex<i32>>": None,
    "dense<[(1.0, 2.0), (3.0, 4.0)]> : tensor<2xcomplex<f32>>": None,
    "dense<[[(1, 2)], [(3, 4)]]> : tensor<2x1xcomplex<i32>>": None,
    "dense<[(0x1, 1.0)]> : tensor<1xcomplex<f32>>": None,
    "dense<[(1, 2)]> : tensor<2xcomplex<i32>>": mismatch("[1]", "[2]"),
    "dense<[1, 2]> : tensor<2xcomplex<i32>>": parsed(2, "tensor<2xcomplex<i32>>", 4),
    "dense<1> : tensor<complex<i32>>": parsed(1, "complex<i32>", 2),
    "dense<(1, (2, 3))> : tensor<complex<i32>>": parsed(3, "complex<i32>", 2),
    "dense<> : tensor<2xcomplex<i32>>": zero("tensor<2xcomplex<i32>>"),
    # Booleans, strings.
    "dense<[true, false]> : tensor<2xi1>": None,
    "dense<[1, 0]> : tensor<2xi1>": None,
    "dense<true> : tensor<2xi1>": None,
    "dense<[true, false, true]> : tensor<2xi1>": mismatch("[3]", "[2]"),
    "dense<[true, false]> : vector<2xi1>": None,
    "dense<[[true], [false]]> : tensor<2xi1>": mismatch("[2, 1]", "[2]"),
    'dense<"a"> : tensor<2x!t.s>': None,
    'dense<["a", "b"]> : tensor<2x!t.s>': None,
    'dense<["a", "b", "c"]> : tensor<2x!t.s>': mismatch("[3]", "[2]"),
    'dense<["a", -1]> : tensor<2x!t.s>': "expected string token, got 1",
    # Floats: float literals and bit patterns of the type's width.
    "dense<[1.0, 2.0]> : tensor<2xf32>": None,
    "dense<[0x7F800000, 1.0, -2.5e3, 1.]> : tensor<4xf32>": None,
    "dense<[0x7F80, 1.5E-1]> : tensor<2xbf16>": None,
    "dense<[1.0, 2]> : tensor<2xf32>": DECIMAL,
    "dense<[[1, 2], [3, 4]]> : tensor<2x2xf32>": DECIMAL,
    "dense<[-0x1, 2.0]> : tensor<2xf32>": "hexadecimal float literal should not have a leading minus",
    "dense<[0x7F800000]> : tensor<1xbf16>": "hexadecimal float constant out of range for type",
    "dense<true> : tensor<2xf32>": "expected floating point literal",
    "dense<[1.0, 2.0]> : tensor<3xf32>": mismatch("[2]", "[3]"),
    "dense<[1.0, 0x7FF0000000000000]> : tensor<2xf64>": None,
    "dense<[0x7E, 1.5]> : tensor<2xf8E4M3FN>": None,
    "dense<[[1.5, 2.0]]> : tensor<2x1xf16>": mismatch("[1, 2]", "[2, 1]"),
    # Hexadecimal data: one element (a splat) or all of them.
    'dense<"0x01000000"> : tensor<2xi32>': None,
    'dense<"0x0100000002000000"> : tensor<2xi32>': None,
    'dense<"0x010000000200000003000000"> : tensor<2xi32>': hex_size("tensor<2xi32>"),
    # What MLIR's reader does not read.
    "dense<[nan, inf]> : tensor<2xf32>": "expected element literal of primitive type",
    "dense<[1.0,]> : tensor<1xf32>": "expected element literal of primitive type",
    "dense<[1.0 2.0]> : tensor<2xf32>": "expected ']'",
    "dense<1.0, 2.0> : tensor<2xf32>": "expected '>'",
    "dense<(1.0, 2.0, 3.0)> : tensor<complex<f32>>": "expected ')' after complex elements",
    "dense<[1.0, -]> : tensor<2xf32>": "expected integer or floating point literal",
    # Resources stand for shaped types, of any shape.
    "dense_resource<blob> : tensor<*xi32>": None,
    "dense_resource<blob> : i32": "`dense_resource` expected a shaped type",
    # Sparse literals: one index of the type's rank per value.
    "sparse<[[0, 1]], [1]> : tensor<2x3xi32>": None,
    "sparse<[[0, 1], [1, 2]], [1, 2]> : tensor<2x3xi32>": None,
    "sparse<[[0, 1], [1, 2]], 1> : tensor<2x3xi32>": None,
    "sparse<[0, 1], [1, 2]> : tensor<3xi32>": None,
    "sparse<[[0], [1]], [1, 2]> : tensor<3xi32>": None,
    "sparse<1, 1> : tensor<2x3xi32>": None,
    "sparse<[], []> : tensor<3xi32>": None,
    "sparse<> : tensor<2x3xi32>": None,
    "sparse<0, 1> : tensor<i32>": None,
    "sparse<[0x1], [1]> : tensor<3xi32>": None,
    "sparse<[[0, 1]], [1]> : vector<2x3xi32>": None,
    "sparse<[[0, 1]], [1.5]> : tensor<2x3xf32>": None,
    "sparse<[[0, 1]], [true]> : tensor<2x3xi1>": None,
    'sparse<[[0, 1]], ["a"]> : tensor<2x3x!t.s>': None,
    "sparse<[[0, 1]], (1, 2)> : tensor<2x3xcomplex<i32>>": None,
    "sparse<[[0]], [1]> : tensor<2x3xi32>": sparse_shapes("[2, 3]", "[1, 1]", "[1]"),
    "sparse<[[0, 1], [1, 2]], [1]> : tensor<2x3xi32>": sparse_shapes("[2, 3]", "[2, 2]", "[1]"),
    "sparse<[[0, 1, 0]], [1]> : tensor<2x3x4xi32>": None,
    "sparse<[[0, 1]], [1]> : tensor<2x3x4xi32>": sparse_shapes("[2, 3, 4]", "[1, 2]", "[1]"),
    "sparse<[[0, 1], [1, 1]], [1.5, 2.0]> : vector<2x3xf32>": None,
    "sparse<[[0, 1], [1, 1]], [1.5]> : vector<2x3xf32>": sparse_shapes("[2, 3]", "[2, 2]", "[1]"),
    "sparse<[[0, 1]], [1, 2]> : tensor<2x3xi32>": sparse_shapes("[2, 3]", "[1, 2]", "[2]"),
    "sparse<[0, 1], [1]> : tensor<2x3xi32>": sparse_shapes("[2, 3]", "[2]", "[1]"),
    "sparse<[], []> : tensor<2x3xi32>": sparse_shapes("[2, 3]", "[0]", "[0]"),
    "sparse<0, [1, 2]> : tensor<3xi32>": sparse_shapes("[3]", "[1, 1]", "[2]"),
    "sparse<[[0, 1]], [[1, 2]]> : tensor<2x3xi32>": "expected 1-d tensor for sparse element values",
    "sparse<[[0, 1], [1]], [1, 2]> : tensor<2x3xi32>": INCONSISTENT,
    "sparse<[0] [1]> : tensor<3xi32>": "expected ','",
    # Every index inside the shape.
    "sparse<[[5, 1]], [1]> : tensor<2x3xi32>": outside(0, "[5, 1]", "tensor<2x3xi32>"),
    "sparse<[[0, 1], [1, 3]], [1, 2]> : tensor<2x3xi32>": outside(1, "[1, 3]", "tensor<2x3xi32>"),
    "sparse<2, 1> : tensor<2x3xi32>": outside(0, "[2, 2]", "tensor<2x3xi32>"),
    "sparse<[-1], [1]> : tensor<3xi32>": outside(0, "[18446744073709551615]", "tensor<3xi32>"),
    # Values of the element type; hexadecimal data of one value or of all.
    'sparse<[[0, 1], [1, 1]], "0x0100000002000000"> : tensor<2x3xi32>': None,
    'sparse<[[0, 1], [1, 1]], "0x01000000"> : tensor<2x3xi32>': None,
    'sparse<[[0, 1]], "0x010000"> : tensor<2x3xi32>': hex_size("tensor<1xi32>"),
    'sparse<[[0, 1]], "0x0100000002000000"> : tensor<2x3xi32>': hex_size("tensor<1xi32>"),
    'sparse<[[0, 1]], "0x0100000"> : tensor<2x3xi32>':
        "expected string containing hex digits starting with `0x`",
    "sparse<[[0, 1]], [1]> : tensor<2x3xf32>": DECIMAL,
    # A number's type holds numbers: an integer type or `index` integers, a
    # float type floats and bit patterns.
    "1 : i32": None,
    "-1 : i1": None,
    "1.0 : f32": None,
    "0x7F800000 : f32": None,
    "1 : vector<2xi32>": NOT_INTEGER_TYPE,
    "1 : tensor<i32>": NOT_INTEGER_TYPE,
    "1 : complex<i32>": NOT_INTEGER_TYPE,
    "1 : index": None,
    "1 : memref<2xi32>": NOT_INTEGER_TYPE,
    "1.0 : tensor<2xf32>": NOT_FLOAT_TYPE,
    "1 : !t.x": NOT_INTEGER_TYPE,
    "1.0 : vector<2xf32>": NOT_FLOAT_TYPE,
    "1.0 : !t.x": NOT_FLOAT_TYPE,
    "1 : f32": DECIMAL,
    # Dense arrays of floats hold float literals and bit patterns.
    "array<f32: -1.0, 1., 0x7F800000>": None,
    "array<i32: 1, 2>": None,
    "array<i1: true>": None,
    "array<f32: -1>": (array_element("-1", "f32"), DECIMAL),
    "array<f32: 1, 2.0>": (array_element("1", "f32"), DECIMAL),
    "array<f64: 1.0, -2.5e3>": None,
    "array<f16: 1>": (array_element("1", "f16"), DECIMAL),
}


# Where an attribute stands: id: a text of the value.
POSITIONS = VALUE_PLACES
# A few values in every position, the rest in an operation's dictionary.
EVERYWHERE = ["dense<[1, 2]> : tensor<3xi32>", "dense<[1, 2]> : tensor<2xi32>",
              "sparse<[[0]], [1]> : tensor<2x3xi32>", "sparse<[[0, 1]], [1]> : tensor<2x3xi32>",
              "1 : vector<2xi32>", "array<f32: -1>"]
CONSTANTS = ["dense<[1, 2]> : tensor<3xi32>", "dense<[1, 2]> : tensor<2xi32>",
             "sparse<[[0]], [1]> : tensor<2x3xi32>", "sparse<[[0, 1]], [1]> : tensor<2x3xi32>",
             "dense<[1.0, 2]> : tensor<2xf32>", "dense<[1.0, 2.0]> : tensor<2xf32>"]


def cases():
    table = {f"dictionary: {value}": (POSITIONS["dictionary"](value), verdict)
             for value, verdict in VALUES.items()}
    for value in EVERYWHERE:
        for position, text in POSITIONS.items():
            # mlir-opt reads no dense array as an encoding, whatever its
            # elements.
            if not (value.startswith("array<") and position == "a tensor's encoding"):
                table[f"{position}: {value}"] = (text(value), VALUES[value])
    for value in CONSTANTS:
        table[f"arith.constant: {value}"] = (f"%c = arith.constant {value}\n", VALUES[value])
    table["a payload over lines with a comment"] = (
        '"t.x"() {v = dense<[1, // one\n  2]> : tensor<2xi32>} : () -> ()\n', None)
    table["a payload over lines, of another shape"] = (
        '"t.x"() {v = dense<[1, // one\n  2]> : tensor<3xi32>} : () -> ()\n', mismatch("[2]", "[3]"))
    table["a number typed by an alias"] = ('!t = i32\n"t.x"() {v = 1 : !t} : () -> ()\n', None)
    table["a number typed by an alias of a vector"] = (
        '!t = vector<2xi32>\n"t.x"() {v = 1 : !t} : () -> ()\n', NOT_INTEGER_TYPE)
    return table


CASES = cases()
ACCEPTED = {name: text for name, (text, verdict) in CASES.items() if verdict is None}


@pytest.mark.parametrize("text, verdict", CASES.values(), ids=CASES)
def test_strict_lowering_refuses_what_the_type_does_not_hold(text, verdict):
    file = k.parse_text(text, registry=BASELINE)
    assert [d.message for d in file.diagnostics] == []
    lowered = file.lower_strict()
    if verdict is None:
        assert [d.message for d in lowered.diagnostics] == []
        assert lowered.document is not None
    else:
        assert lowered.document is None
        assert {(d.code, d.message) for d in lowered.diagnostics} == {
            ("semantic.Attribute", kavrel_message(verdict))}


def test_best_effort_lowering_keeps_the_rest_of_the_operation():
    text = ('"t.x"() {a = dense<[1, 2]> : tensor<3xi32>, b = sparse<[[0]], [1]> : tensor<2x3xi32>,'
            ' c = dense<[1, 2]> : tensor<2xi32>} : () -> ()\n"t.y"() : () -> ()\n')
    result = k.parse_text(text, registry=BASELINE).lower_best_effort()
    assert [d.message for d in result.diagnostics] == [
        mismatch("[2]", "[3]"), sparse_shapes("[2, 3]", "[1, 1]", "[1]")]
    # Each at its entry of the dictionary.
    for diagnostic, entry in zip(result.diagnostics, ["a = dense<[1, 2]> : tensor<3xi32>",
                                                      "b = sparse<[[0]], [1]> : tensor<2x3xi32>"]):
        start = text.index(entry)
        assert diagnostic.range == (start, start + len(entry))
    document = result.document
    [x, y] = document.operation_table().operation(0), document.operation_table().operation(1)
    assert [x.attribute_by_name(name).kind for name in "abc"] == ["invalid", "invalid", "dense"]
    assert y.name == "t.y"


@pytest.mark.parametrize("text", ACCEPTED.values(), ids=ACCEPTED)
def test_accepted_payloads_read_back_from_every_output(text):
    document = strictly_lowered(k.parse_text(text, registry=BASELINE))
    for output in (document.canonical_bytes(), document.custom_bytes()):
        again = strictly_lowered(k.parse_text(output.decode(), registry=BASELINE))
        assert again.structurally_equal(document), output.decode()


@pytest.fixture(scope="module")
def upstream(mlir_opt):
    return upstream_first_errors(mlir_opt, [text for text, _ in CASES.values()])


@pytest.mark.parametrize("text, verdict", CASES.values(), ids=CASES)
def test_upstream_refuses_exactly_these_with_the_same_message(upstream, text, verdict):
    assert upstream[text] == (None if verdict is None else upstream_message(verdict))


@pytest.fixture(scope="module")
def upstream_readings(mlir_opt):
    """For each accepted text, mlir-opt's printing of it, of its canonical
    output and of its custom output."""
    return upstream_output_readings(mlir_opt, list(ACCEPTED.values()), BASELINE)


@pytest.mark.parametrize("text", ACCEPTED.values(), ids=ACCEPTED)
def test_upstream_reads_the_same_value_from_every_output(upstream_readings, text):
    original, canonical, custom = upstream_readings[text]
    assert original
    assert canonical == original
    assert custom == original
