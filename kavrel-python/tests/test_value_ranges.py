"""An integer literal holds a value of its type whatever its length, a number
of an integer type is a well-formed integer (no float, no `+`, no doubled
sign), and an unranked shape has no dimensions: strict lowering refuses what
lies outside as mlir-opt refuses to read it, and what lies inside lowers,
and reads back from every output as the same program, for Kavrel and for
mlir-opt where it is installed."""

import pytest

import kavrel._kavrel as k
from conftest import strictly_lowered, upstream_generic, upstream_verdicts

BASELINE = k.DialectRegistry.baseline()


def attribute(value):
    return f'"t.x"() {{a = {value}}} : () -> ()\n'


def result(type_spelling):
    return f'%0 = "t.x"() : () -> {type_spelling}\n'


def out_of_range(literal, type_spelling):
    return f"integer constant `{literal}` out of range for `{type_spelling}`"


def not_integer(literal, type_spelling):
    return f"floating point value `{literal}` not valid for `{type_spelling}`"


def invalid_element(element, type_spelling):
    return f"invalid integer element `{element}` for `{type_spelling}`"


def malformed_attribute(text):
    return f"unsupported or malformed attribute `{text}`"


def array_element(element, type_spelling):
    return f"dense array element `{element}` does not match `{type_spelling}`"


def malformed(type_spelling):
    return f"unsupported or malformed type `{type_spelling}`"


I128_MAX = str(2**128 - 1)
I1024_MAX = str(2**1024 - 1)
HEX_2_127 = "0x8" + "0" * 31
HEX_2_128 = "0x1" + "0" * 32

# id: (text, None when it lowers strictly, else the message of the refusal).
CASES = {
    # Signless iN: -2^(N-1) .. 2^N - 1.
    "i8 upper bound": (attribute("255 : i8"), None),
    "i8 above": (attribute("256 : i8"), out_of_range("256", "i8")),
    "i8 far above": (attribute("300 : i8"), out_of_range("300", "i8")),
    "i8 lower bound": (attribute("-128 : i8"), None),
    "i8 below": (attribute("-129 : i8"), out_of_range("-129", "i8")),
    "i8 hex upper bound": (attribute("0xFF : i8"), None),
    "i8 hex above": (attribute("0x100 : i8"), out_of_range("0x100", "i8")),
    "i8 negative hex lower bound": (attribute("-0x80 : i8"), None),
    "i8 negative hex below": (attribute("-0x81 : i8"), out_of_range("-0x81", "i8")),
    "negative zero": (attribute("-0 : i32"), out_of_range("-0", "i32")),
    "i1 one": (attribute("1 : i1"), None),
    "i1 minus one": (attribute("-1 : i1"), None),
    "i1 true": (attribute("true"), None),
    "i1 two": (attribute("2 : i1"), out_of_range("2", "i1")),
    "i0 zero": (attribute("0 : i0"), None),
    "i0 one": (attribute("1 : i0"), out_of_range("1", "i0")),
    "i128 upper bound": (attribute(f"{I128_MAX} : i128"), None),
    "i128 above": (attribute(f"{2**128} : i128"), out_of_range(str(2**128), "i128")),
    "i128 lower bound": (attribute(f"-{2**127} : i128"), None),
    "i128 hex upper bound": (attribute(f"0x{'F' * 32} : i128"), None),
    "i1024 upper bound": (attribute(f"{I1024_MAX} : i1024"), None),
    "i1024 above": (attribute(f"{2**1024} : i1024"), out_of_range(str(2**1024), "i1024")),
    "i1024 below": (attribute(f"-{2**1023 + 1} : i1024"),
                    out_of_range(f"-{2**1023 + 1}", "i1024")),
    # Signed siN: -2^(N-1) .. 2^(N-1) - 1.
    "si8 upper bound": (attribute("127 : si8"), None),
    "si8 above": (attribute("128 : si8"), out_of_range("128", "si8")),
    "si8 hex above": (attribute("0x80 : si8"), out_of_range("0x80", "si8")),
    "si8 lower bound": (attribute("-128 : si8"), None),
    # Unsigned uiN: 0 .. 2^N - 1.
    "ui8 upper bound": (attribute("255 : ui8"), None),
    "ui8 above": (attribute("256 : ui8"), out_of_range("256", "ui8")),
    "ui8 minus one": (attribute("-1 : ui8"), out_of_range("-1", "ui8")),
    # index: a signed 64-bit integer; without a type: i64.
    "index upper bound": (attribute("9223372036854775807 : index"), None),
    "index above": (attribute("9223372036854775808 : index"),
                    out_of_range("9223372036854775808", "index")),
    "index lower bound": (attribute("-9223372036854775808 : index"), None),
    "index below": (attribute("-9223372036854775809 : index"),
                    out_of_range("-9223372036854775809", "index")),
    "untyped upper bound": (attribute("18446744073709551615"), None),
    "untyped above": (attribute("18446744073709551616"),
                      out_of_range("18446744073709551616", "i64")),
    "untyped far above": (attribute(str(2**130)), out_of_range(str(2**130), "i64")),
    # Wherever an integer attribute stands.
    "in an array": (attribute("[1, 300 : i8]"), out_of_range("300", "i8")),
    "in a dictionary": (attribute("{b = 300 : i8}"), out_of_range("300", "i8")),
    "in properties": ('"t.x"() <{a = 300 : i8}> : () -> ()\n', out_of_range("300", "i8")),
    "behind an attribute alias": ("#big = 300 : i8\n" + attribute("#big"),
                                  out_of_range("300", "i8")),
    "typed by an alias": ("!t = i8\n" + attribute("300 : !t"), out_of_range("300", "i8")),
    "typed by an alias in range": ("!t = i8\n" + attribute("200 : !t"), None),
    "arith.constant": ("%c = arith.constant 300 : i8\n", out_of_range("300", "i8")),
    "arith.constant in range": ("%c = arith.constant 255 : i8\n", None),
    "arith.constant index": ("%c = arith.constant 9223372036854775808 : index\n",
                             out_of_range("9223372036854775808", "index")),
    "arith.constant elements": ("%c = arith.constant dense<[1, 300]> : tensor<2xi8>\n",
                                out_of_range("300", "i8")),
    # Elements literals and dense arrays.
    "dense": (attribute("dense<[1, 300]> : tensor<2xi8>"), out_of_range("300", "i8")),
    "dense in range": (attribute("dense<[-128, 255]> : tensor<2xi8>"), None),
    "dense splat": (attribute("dense<300> : tensor<2xi8>"), out_of_range("300", "i8")),
    "dense splat in range": (attribute("dense<255> : tensor<2xi8>"), None),
    "dense nested": (attribute("dense<[[1, 2], [3, 300]]> : tensor<2x2xi8>"),
                     out_of_range("300", "i8")),
    "dense hex": (attribute("dense<[0x80, 0x100]> : tensor<2xi8>"), out_of_range("0x100", "i8")),
    "dense hex in range": (attribute("dense<[0x80, 0xFF]> : tensor<2xi8>"), None),
    "dense hex blob": (attribute('dense<"0xFF01"> : tensor<2xi8>'), None),
    "dense i1": (attribute("dense<[2, 1]> : tensor<2xi1>"), out_of_range("2", "i1")),
    "dense i1 in range": (attribute("dense<[true, -1]> : tensor<2xi1>"), None),
    "dense complex": (attribute("dense<[(1, 300)]> : tensor<1xcomplex<i8>>"),
                      out_of_range("300", "i8")),
    "dense index": (attribute("dense<[9223372036854775808]> : tensor<1xindex>"),
                    out_of_range("9223372036854775808", "index")),
    "dense vector unsigned": (attribute("dense<[-1]> : vector<1xui8>"), out_of_range("-1", "ui8")),
    "sparse values": (attribute("sparse<[[1]], [300]> : tensor<4xi8>"), out_of_range("300", "i8")),
    "sparse indices": (attribute("sparse<[[300]], [1]> : tensor<400xi8>"), None),
    "dense array": (attribute("array<i8: 1, 300>"), "dense array element `300` does not match `i8`"),
    "dense array in range": (attribute("array<i8: 255, -128>"), None),
    "dense array negative zero": (attribute("array<i8: -0>"),
                                  "dense array element `-0` does not match `i8`"),
    # `index` holds a signed 64-bit integer however long the literal, in
    # decimal or in hexadecimal.
    "index 2^127": (attribute(f"{2**127} : index"), out_of_range(str(2**127), "index")),
    "index 2^128 - 1": (attribute(f"{I128_MAX} : index"), out_of_range(I128_MAX, "index")),
    "index 2^200": (attribute(f"{2**200} : index"), out_of_range(str(2**200), "index")),
    "index hex": (attribute("0x10 : index"), None),
    "index hex lower bound": (attribute("-0x8000000000000000 : index"), None),
    "index hex above": (attribute("0x8000000000000000 : index"),
                        out_of_range("0x8000000000000000", "index")),
    "typed by an alias past 128 bits": ("!t = i8\n" + attribute(f"{I128_MAX} : !t"),
                                        out_of_range(I128_MAX, "i8")),
    # A hexadecimal integer without a type is an i64, as a decimal one is.
    "untyped hex": ('"t.x"() {address = 0x1000} : () -> ()\n', None),
    "untyped negative hex": (attribute("-0x10"), None),
    "untyped hex upper bound": (attribute("0xFFFFFFFFFFFFFFFF"), None),
    "untyped hex lower bound": (attribute("-0x8000000000000000"), None),
    "untyped hex above": (attribute("0x10000000000000000"),
                          out_of_range("0x10000000000000000", "i64")),
    "untyped hex below": (attribute("-0x8000000000000001"),
                          out_of_range("-0x8000000000000001", "i64")),
    # White space after a minus, which is a token of its own; no plus.
    "blank after the minus": (attribute("- 2 : i32"), None),
    "line break after the minus": (attribute("-\n  2 : i32"), None),
    "comment after the minus": (attribute("- // two\n  2 : i32"), None),
    "blank after the minus of a float": (attribute("- 1.5 : f32"), None),
    "blank after the minus of a hex": (attribute("- 0x80 : i8"), None),
    "blank after the minus below": (attribute("- 129 : i8"), out_of_range("- 129", "i8")),
    "plus": (attribute("+1 : i8"), malformed_attribute("+1 : i8")),
    "plus of a float": (attribute("+1.0 : f32"), malformed_attribute("+1.0 : f32")),
    "plus of a hex": (attribute("+0x1 : i8"), malformed_attribute("+0x1 : i8")),
    # A float is no value of an integer type.
    "float for i32": (attribute("1.0 : i32"), not_integer("1.0", "i32")),
    "float with exponent for i32": (attribute("1.0e3 : i32"), not_integer("1.0e3", "i32")),
    "float for index": (attribute("1.0 : index"), not_integer("1.0", "index")),
    "float for si8": (attribute("-2.5 : si8"), not_integer("-2.5", "si8")),
    "float for an alias of index": ("!t = index\n" + attribute("1.0 : !t"),
                                    not_integer("1.0", "index")),
    "float for f32": (attribute("1.0 : f32"), None),
    # Malformed elements of an integer type, and floats among them.
    "dense doubled minus": (attribute("dense<--300> : tensor<i8>"), invalid_element("--300", "i8")),
    "dense plus": (attribute("dense<+1> : tensor<i8>"), invalid_element("+1", "i8")),
    "dense minus plus": (attribute("dense<[1, -+1]> : tensor<2xi8>"),
                         invalid_element("-+1", "i8")),
    "sparse doubled minus": (attribute("sparse<[[0]], [--300]> : tensor<2xi8>"),
                             invalid_element("--300", "i8")),
    "dense float for i32": (attribute("dense<1.5> : tensor<2xi32>"), invalid_element("1.5", "i32")),
    "dense float in a complex": (attribute("dense<[(1, 2.5)]> : tensor<1xcomplex<i8>>"),
                                 invalid_element("2.5", "i8")),
    "sparse float": (attribute("sparse<[[0]], [1.5]> : tensor<2xi8>"),
                     invalid_element("1.5", "i8")),
    "dense true for i32": (attribute("dense<true> : tensor<2xi32>"),
                           invalid_element("true", "i32")),
    "dense string among elements": (attribute('dense<["0x01"]> : tensor<1xi8>'),
                                    invalid_element('"0x01"', "i8")),
    "dense blank after the minus": (attribute("dense<[1, - 2]> : tensor<2xi8>"), None),
    "dense negative hex": (attribute("dense<-0x10> : tensor<i8>"), None),
    "dense booleans of i1": (attribute("dense<[true, 1]> : tensor<2xi1>"), None),
    "dense float of f32": (attribute("dense<1.5> : tensor<2xf32>"), None),
    "sparse hex blob": (attribute('sparse<[[0]], "0x01"> : tensor<2xi8>'), None),
    # Dense arrays hold what their type holds, at any width.
    "dense array plus": (attribute("array<i8: +1>"), array_element("+1", "i8")),
    "dense array float plus": (attribute("array<f32: +1.0>"), array_element("+1.0", "f32")),
    "dense array i128 2^128": (attribute(f"array<i128: 0, {HEX_2_128}>"),
                               array_element(HEX_2_128, "i128")),
    "dense array i128 2^127": (attribute(f"array<i128: 0, {HEX_2_127}>"), None),
    "dense array i128 lower bound": (attribute(f"array<i128: -{2**127}>"), None),
    "dense array i200 2^128": (attribute(f"array<i200: 0, {2**128}>"), None),
    "dense array i256 upper bound": (attribute(f"array<i256: {2**256 - 1}>"), None),
    "dense array i256 above": (attribute(f"array<i256: {2**256}>"),
                               array_element(str(2**256), "i256")),
    "dense array negative hex": (attribute("array<i8: 0, -0x1>"), None),
    "dense array negative hex lower bound": (attribute("array<i8: -0x80>"), None),
    "dense array negative hex below": (attribute("array<i8: -0x81>"), array_element("-0x81", "i8")),
    "dense array signed negative hex": (attribute("array<si8: -0x80>"), None),
    "dense array signed hex above": (attribute("array<si8: 0x80>"), array_element("0x80", "si8")),
    "dense array unsigned negative hex": (attribute("array<ui8: -0x80>"), None),
    "dense array blank after the minus": (attribute("array<i8: - 1>"), None),
    "dense array float blank after the minus": (attribute("array<f32: - 1.0>"), None),
    # arith.constant reads its value as the attribute it is.
    "arith.constant i128 2^127": (f"%c = arith.constant {2**127} : i128\n", None),
    "arith.constant i128 2^127 hex": (f"%c = arith.constant {HEX_2_127} : i128\n", None),
    "arith.constant i128 2^128": (f"%c = arith.constant {2**128} : i128\n",
                                  out_of_range(str(2**128), "i128")),
    "arith.constant i128 below": (f"%c = arith.constant -{2**127 + 1} : i128\n",
                                  out_of_range(f"-{2**127 + 1}", "i128")),
    "arith.constant float for i32": ('%c = arith.constant 1.0 : i32\n"t.use"(%c) : (i32) -> ()\n',
                                     not_integer("1.0", "i32")),
    "arith.constant float for index": ("%c = arith.constant 1.0 : index\n",
                                       not_integer("1.0", "index")),
    "arith.constant blank after the minus": ("%c = arith.constant - 2 : i32\n", None),
    "arith.constant line break after the minus": ("%c = arith.constant -\n  2 : i32\n", None),
    "arith.constant float blank after the minus": ("%c = arith.constant - 2.5 : f32\n", None),
    "arith.constant plus": ("%c = arith.constant +2 : i32\n", malformed_attribute("+2")),
    # A number's type may be an alias: a hexadecimal literal reads as of the
    # type the alias names, whatever its width.
    "hex of an aliased i32": ('!t = i32\n' + attribute("0x1 : !t"), None),
    "hex of an aliased i1": ('!t = i1\n' + attribute("0x1 : !t"), None),
    "hex above an aliased i1": ('!t = i1\n' + attribute("0x2 : !t"), out_of_range("0x2", "i1")),
    "hex of an aliased i8": ('!t = i8\n' + attribute("0xFF : !t"), None),
    "hex above an aliased i8": ('!t = i8\n' + attribute("0x1FF : !t"),
                                out_of_range("0x1FF", "i8")),
    "hex of an aliased si8": ('!t = si8\n' + attribute("0x7f : !t"), None),
    "hex above an aliased si8": ('!t = si8\n' + attribute("0x80 : !t"),
                                 out_of_range("0x80", "si8")),
    "hex of an aliased ui64": ('!t = ui64\n' + attribute(f"0x{'F' * 16} : !t"), None),
    "negative hex of an aliased ui8": ('!t = ui8\n' + attribute("-0x1 : !t"),
                                       out_of_range("-0x1", "ui8")),
    "hex of an aliased i128": ('!t = i128\n' + attribute(f"0x{'F' * 24} : !t"), None),
    "hex of an aliased index": ('!t = index\n' + attribute("0x10 : !t"), None),
    "hex through two aliases": ('!t = i16\n!u = !t\n' + attribute("0xFFFF : !u"), None),
    "negative hex of an aliased i32": ('!t = i32\n' + attribute("-0x10 : !t"), None),
    "hex of aliased elements of an array": ('!t = i32\n' + attribute("[0x1 : !t, 0x2 : !t]"),
                                            None),
    "wide decimal of an aliased i256": ('!t = i256\n' + attribute(f"{2**200} : !t"), None),
    "hex of an aliased f16": ('!t = f16\n' + attribute("0x3C00 : !t"), None),
    "hex of an aliased bf16": ('!t = bf16\n' + attribute("0x3F80 : !t"), None),
    "hex of an aliased tensor": ('!t = tensor<2xi32>\n' + attribute("0x1 : !t"),
                                 "integer literal not valid for specified type"),
    "arith.constant hex of an aliased i32": ('!t = i32\n%c = arith.constant 0x1 : !t\n', None),
    "arith.constant hex of an aliased f32": ('!t = f32\n%c = arith.constant 0x3F800000 : !t\n',
                                             None),
    # An unranked shape has no dimensions after its `*`.
    "unranked tensor with a dimension": (result("tensor<*x4xf32>"), malformed("tensor<*x4xf32>")),
    "unranked tensor with a zero dimension": (result("tensor<*x0xf32>"),
                                              malformed("tensor<*x0xf32>")),
    "unranked tensor with a dynamic dimension": (result("tensor<*x?xf32>"),
                                                 malformed("tensor<*x?xf32>")),
    "unranked memref with a dimension": (result("memref<*x4xf32>"), malformed("memref<*x4xf32>")),
    "a star after a dimension": (result("tensor<?x*xf32>"), malformed("tensor<?x*xf32>")),
    "a star after a memref dimension": (result("memref<4x*xf32>"), malformed("memref<4x*xf32>")),
    "an unranked vector": (result("vector<*xf32>"), malformed("vector<*xf32>")),
    "unranked tensor": (result("tensor<*xf32>"), None),
    "unranked memref": (result("memref<*xf32>"), None),
    "ranked tensor": (result("tensor<4xf32>"), None),
}


@pytest.mark.parametrize("text, refused", CASES.values(), ids=CASES)
def test_strict_lowering_refuses_values_outside_their_type(text, refused):
    file = k.parse_text(text, registry=BASELINE)
    assert file.diagnostics == []
    lowered = file.lower_strict()
    if refused is None:
        assert lowered.diagnostics == []
        assert lowered.document is not None
    else:
        assert lowered.document is None
        assert {d.message for d in lowered.diagnostics} == {refused}


ACCEPTED = {name: text for name, (text, refused) in CASES.items() if refused is None}


@pytest.mark.parametrize("text", ACCEPTED.values(), ids=ACCEPTED)
def test_values_inside_their_type_read_back_from_every_output(text):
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


@pytest.mark.parametrize("text", ACCEPTED.values(), ids=ACCEPTED)
def test_upstream_reads_the_same_values_from_every_output(mlir_opt, text):
    document = strictly_lowered(k.parse_text(text, registry=BASELINE))
    original = upstream_generic(mlir_opt, text.encode())
    for output in (document.canonical_bytes(), document.custom_bytes()):
        assert upstream_generic(mlir_opt, output) == original, output.decode()
