"""The value of `arith.constant` as mlir-opt reads it. A number written
without a type has MLIR's: an integer literal (decimal or hexadecimal) is an
i64, a float literal an f64, and the constant's result has that type. A
number written with a type its literal does not fit (`1 : f32`, `1.5 : i32`,
a hexadecimal float pattern wider than its type) is refused for the literal's
own reason, as mlir-opt refuses it, never for the count of its results.
Under the baseline registry and under all presets, what lowers reads back
from every output as mlir-opt reads the original."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import (all_operations, strictly_lowered, upstream_first_errors,
                      upstream_generic_chunks, upstream_output_readings)

REGISTRIES = {
    "baseline": k.DialectRegistry.baseline(),
    "presets": k.DialectRegistry.from_config(
        RegistryConfig(presets=list(k.DialectRegistry.preset_names()))),
}

DECIMAL = "unexpected decimal integer literal for a floating point value"
NOT_INTEGER_TYPE = "integer literal not valid for specified type"
NOT_FLOAT_TYPE = "floating point value not valid for specified type"
HEX_WIDTH = "hexadecimal float constant out of range for type"
HEX_MINUS = "hexadecimal float literal should not have a leading minus"
UPSTREAM_OUT_OF_RANGE = "integer constant out of range for attribute"


def out_of_range(literal, type_spelling):
    return (f"integer constant `{literal}` out of range for `{type_spelling}`",
            UPSTREAM_OUT_OF_RANGE)


def float_for_integer(literal, type_spelling):
    return (f"floating point value `{literal}` not valid for `{type_spelling}`", NOT_FLOAT_TYPE)


ALIASES = "!f = f32\n!h = f16\n!i = i32\n!v = vector<2xi32>\n"

# The constant's text: the result type it lowers to, or the refusal of its
# value (Kavrel's message, or a pair of Kavrel's and mlir-opt's where the
# wordings differ).
UNTYPED = {
    "%c = arith.constant 1\n": "i64",
    "%c = arith.constant -3\n": "i64",
    "%c = arith.constant - 3\n": "i64",
    "%c = arith.constant 0\n": "i64",
    "%c = arith.constant 0x1F\n": "i64",
    "%c = arith.constant -0x1F\n": "i64",
    "%c = arith.constant 0xFFFFFFFFFFFFFFFF\n": "i64",
    "%c = arith.constant 9223372036854775808\n": "i64",
    "%c = arith.constant -9223372036854775808\n": "i64",
    "%c = arith.constant 0x7FF0000000000000\n": "i64",
    "%c = arith.constant 1.5\n": "f64",
    "%c = arith.constant -2.5e3\n": "f64",
    "%c = arith.constant 1.\n": "f64",
    "%c = arith.constant 1.0E-3\n": "f64",
    "%c = arith.constant 1.5e400\n": "f64",
    "%c = arith.constant 1 loc(\"x\":1:2)\n": "i64",
    "%c = arith.constant 1.5 loc(unknown)\n": "f64",
    "%c = arith.constant true\n": "i1",
    # Without a result name, as a file may force a dialect to load.
    "arith.constant 10\n": "i64",
    "%a = arith.constant 7\n%b = arith.constant 2.0\n": "i64",
}
UNTYPED_REFUSED = {
    "%c = arith.constant 99999999999999999999\n": out_of_range("99999999999999999999", "i64"),
    "%c = arith.constant 18446744073709551616\n": out_of_range("18446744073709551616", "i64"),
    "%c = arith.constant -9223372036854775809\n": out_of_range("-9223372036854775809", "i64"),
    "%c = arith.constant 0x1FFFFFFFFFFFFFFFF\n": out_of_range("0x1FFFFFFFFFFFFFFFF", "i64"),
}
# Refused where the text is read: no number, or a dictionary after it.
UNREAD = [
    "%c = arith.constant inf\n",
    "%c = arith.constant nan\n",
    "%c = arith.constant 1e3\n",
    '%c = arith.constant "s"\n',
    "%c = arith.constant 1 {a = 1}\n",
    "%c = arith.constant 1.5 {a}\n",
]
TYPED = {
    # Integers of float types, and floats of integer types.
    "%c = arith.constant 1 : f32\n": DECIMAL,
    "%c = arith.constant -7 : f64\n": DECIMAL,
    "%c = arith.constant 1 : bf16\n": DECIMAL,
    "%c = arith.constant 0 : f8E4M3FN\n": DECIMAL,
    "%c = arith.constant 1 : !f\n": DECIMAL,
    "%c = arith.constant 123456789012345678901234567890123456789012 : f32\n": DECIMAL,
    "%c = arith.constant 1.5 : i32\n": float_for_integer("1.5", "i32"),
    "%c = arith.constant -1.0 : index\n": float_for_integer("-1.0", "index"),
    "%c = arith.constant 2.5 : !i\n": float_for_integer("2.5", "i32"),
    # Numbers of types that hold none.
    "%c = arith.constant 1 : tensor<i32>\n": NOT_INTEGER_TYPE,
    "%c = arith.constant 1 : vector<2xi32>\n": NOT_INTEGER_TYPE,
    "%c = arith.constant 1 : !v\n": NOT_INTEGER_TYPE,
    "%c = arith.constant 1 : complex<f32>\n": NOT_INTEGER_TYPE,
    "%c = arith.constant 1 : !t.x\n": NOT_INTEGER_TYPE,
    "%c = arith.constant 1 : !llvm.ptr\n": NOT_INTEGER_TYPE,
    "%c = arith.constant 1.5 : !t.x\n": NOT_FLOAT_TYPE,
    "%c = arith.constant 1.5 : tensor<f32>\n": NOT_FLOAT_TYPE,
    # Hexadecimal float patterns wider than their type, or negated.
    "%c = arith.constant 0x3F800000 : f16\n": HEX_WIDTH,
    "%c = arith.constant 0x1FFFF : bf16\n": HEX_WIDTH,
    "%c = arith.constant 0x3F800000 : !h\n": HEX_WIDTH,
    "%c = arith.constant -0x3F800000 : f32\n": HEX_MINUS,
    "%c = arith.constant -0x1 : !f\n": HEX_MINUS,
    # Integers out of their type's range.
    "%c = arith.constant 256 : i8\n": out_of_range("256", "i8"),
}
TYPED_READ = {
    "%c = arith.constant 0x1F : f32\n": "f32",
    "%c = arith.constant 0x7F800000 : f32\n": "f32",
    "%c = arith.constant 0x0000FFFF : f16\n": "f16",
    "%c = arith.constant 0x7E : f8E4M3FN\n": "f8E4M3FN",
    "%c = arith.constant 1.5 : f16\n": "f16",
    "%c = arith.constant 1 : index\n": "index",
    "%c = arith.constant -1 : i1\n": "i1",
    "%c = arith.constant 1 : !i\n": "!i",
    "%c = arith.constant 0x3F800000 : !f\n": "!f",
}


def refusal_cases():
    table = {text: verdict for text, verdict in {**UNTYPED_REFUSED, **TYPED}.items()}
    # Beside other operations, and inside a function.
    table["%a = arith.constant 1\n%c = arith.constant 1 : f32\n"] = DECIMAL
    table["func.func @f() -> f32 {\n  %c = arith.constant 2 : f32\n"
          "  return %c : f32\n}\n"] = DECIMAL
    return {ALIASES + text: verdict for text, verdict in table.items()}


REFUSED = refusal_cases()
READ = {ALIASES + text: type_spelling for text, type_spelling in {**UNTYPED, **TYPED_READ}.items()}


def kavrel_message(verdict):
    return verdict[0] if isinstance(verdict, tuple) else verdict


def upstream_message(verdict):
    return verdict[1] if isinstance(verdict, tuple) else verdict


@pytest.mark.parametrize("registry", REGISTRIES.values(), ids=REGISTRIES)
@pytest.mark.parametrize("text, type_spelling", READ.items(), ids=list(READ))
def test_a_number_gives_the_constant_its_type(registry, text, type_spelling):
    document = strictly_lowered(k.parse_text(text, registry=registry))
    document.verify_semantics()
    constants = [op for op in all_operations(document) if op.name == "arith.constant"]
    assert constants[0].result_count() == 1
    assert constants[0].result_type(0).spelling == type_spelling
    assert constants[0].function_type().spelling == f"() -> {type_spelling}"
    kinds = {"i64": ("integer", "wide_number"), "f64": ("float",)}
    value = constants[0].attribute_by_name("value")
    if value.spelling in ("true", "false"):
        assert value.kind == "boolean"
    else:
        assert value.kind in kinds.get(type_spelling, ("integer", "float", "wide_number"))


def test_untyped_numbers_hold_their_type_in_their_value():
    text = ("%a = arith.constant 1\n%b = arith.constant -0x1F\n%c = arith.constant 1.5\n"
            "%d = arith.constant 1 : i64\n%e = arith.constant 1.5 : f64\n")
    document = strictly_lowered(k.parse_text(text, registry=REGISTRIES["baseline"]))
    values = [op.attribute_by_name("value") for op in all_operations(document)]
    assert [v.spelling for v in values] == ["1 : i64", "-0x1F : i64", "1.5 : f64", "1 : i64",
                                            "1.5 : f64"]
    assert [v.kind for v in values] == ["integer", "wide_number", "float", "integer", "float"]
    assert [values[0].integer_value, values[1].integer_value] == [1, -31]
    # Written with or without its type, a number is the same value: the
    # document holds one attribute for `1` and `1 : i64`, one for `1.5` and
    # `1.5 : f64`.
    assert document.statistics().local_attributes == 3


@pytest.mark.parametrize("registry", REGISTRIES.values(), ids=REGISTRIES)
@pytest.mark.parametrize("text, verdict", REFUSED.items(), ids=list(REFUSED))
def test_a_value_its_type_does_not_hold_is_refused_for_its_own_reason(registry, text, verdict):
    file = k.parse_text(text, registry=registry)
    assert [d.message for d in file.diagnostics] == []
    lowered = file.lower_strict()
    assert lowered.document is None
    assert [(d.code, d.message) for d in lowered.diagnostics] == [
        ("semantic.Attribute", kavrel_message(verdict))]


@pytest.mark.parametrize("registry", REGISTRIES.values(), ids=REGISTRIES)
@pytest.mark.parametrize("text", UNREAD)
def test_what_is_no_number_without_a_type_is_not_read(registry, text):
    file = k.parse_text(text, registry=registry)
    assert file.diagnostics
    assert file.lower_strict().document is None


def outputs(document):
    """The canonical and custom outputs, and the source-preserving output
    after every constant's value is set to itself, which writes it anew."""
    texts = [document.canonical_bytes(), document.custom_bytes()]
    with document.edit() as edit:
        for operation in all_operations(document):
            if operation.name == "arith.constant":
                value = operation.attribute(0)
                edit.set_attribute(operation, k.AttributeSpecHandle(value))
    return texts + [document.preserving_bytes()]


@pytest.mark.parametrize("registry", REGISTRIES.values(), ids=REGISTRIES)
@pytest.mark.parametrize("text", READ, ids=list(READ))
def test_constants_read_back_from_every_output(registry, text):
    document = strictly_lowered(k.parse_text(text, registry=registry))
    for output in outputs(document):
        again = strictly_lowered(k.parse_text(output.decode(), registry=registry))
        assert again.structurally_equal(document), output.decode()


def test_the_custom_form_writes_the_type_mlir_gives():
    text = "%a = arith.constant 1\n%b = arith.constant 0x1F\n%c = arith.constant 2.5\n"
    document = strictly_lowered(k.parse_text(text, registry=REGISTRIES["baseline"]))
    assert document.custom_bytes().decode() == (
        "%v0 = arith.constant 1 : i64\n%v1 = arith.constant 0x1F : i64\n"
        "%v2 = arith.constant 2.5 : f64\n")


@pytest.fixture(scope="module")
def upstream_errors(mlir_opt):
    return upstream_first_errors(mlir_opt, list(REFUSED) + UNREAD)


@pytest.mark.parametrize("text, verdict", REFUSED.items(), ids=list(REFUSED))
def test_upstream_refuses_these_for_the_same_reason(upstream_errors, text, verdict):
    assert upstream_errors[text] == upstream_message(verdict)


@pytest.mark.parametrize("text", UNREAD)
def test_upstream_does_not_read_these_either(upstream_errors, text):
    assert upstream_errors[text] is not None


@pytest.fixture(scope="module")
def upstream_readings(mlir_opt):
    texts = list(READ)
    readings = upstream_output_readings(mlir_opt, texts, REGISTRIES["presets"])
    preserved = [outputs(strictly_lowered(k.parse_text(t, registry=REGISTRIES["presets"])))[2]
                 for t in texts]
    preserving = upstream_generic_chunks(mlir_opt, [p.decode() for p in preserved])
    return {text: (*readings[text], reading) for text, reading in zip(texts, preserving)}


@pytest.mark.parametrize("text, type_spelling", READ.items(), ids=list(READ))
def test_upstream_reads_the_same_constant_from_every_output(upstream_readings, text,
                                                            type_spelling):
    original, canonical, custom, preserving = upstream_readings[text]
    assert original
    # mlir-opt gives the result the type Kavrel gives it (aliases expanded).
    expected = {"!i": "i32", "!f": "f32"}.get(type_spelling, type_spelling)
    assert f"() -> {expected}" in original
    assert canonical == original
    assert custom == original
    assert preserving == original
