"""Literals as MLIR's lexer and parser read them: an exponent follows a
fraction only (`1.0e3`, `1.e3`, never `1e3`), wherever a number stands, and
`true`, `false` or a literal that carries its own type is the whole value
of an `arith.constant`, which takes no type after it. Strict lowering gives a
document exactly where mlir-opt reads the text, and mlir-opt reads what it
gives as the original."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import upstream_generic_chunks, upstream_verdicts

ALL_PRESETS = k.DialectRegistry.from_config(
    RegistryConfig(presets=k.DialectRegistry.preset_names()))


def attribute(value):
    return f'"t.x"() {{a = {value}}} : () -> ()\n'


def constant(value):
    return f"%c = arith.constant {value}\n"


# id: (text, whether it reads).
CASES = {
    # Untyped and typed numbers in a dictionary.
    "untyped exponent": (attribute("1e3"), False),
    "untyped upper-case exponent": (attribute("1E3"), False),
    "untyped negative exponent": (attribute("1e-3"), False),
    "negative number with an exponent": (attribute("-1e3"), False),
    "typed exponent": (attribute("1e3 : f32"), False),
    "exponent of an integer type": (attribute("1e3 : i32"), False),
    "exponent after a point": (attribute("1.e3"), True),
    "exponent after a fraction": (attribute("1.5e3"), True),
    "signed exponent after a fraction": (attribute("1.5e+3 : f32"), True),
    "point without a fraction": (attribute("1."), True),
    "untyped float": (attribute("1.5"), True),
    "untyped integer": (attribute("7"), True),
    "untyped hex": (attribute("0x7F800000"), True),
    "hex float": (attribute("0x7F800000 : f32"), True),
    "hex with an e digit": (attribute("0x1e3"), True),
    "exponent among array elements": (attribute("[1.0, 1e3]"), False),
    # Element payloads and dense arrays.
    "dense exponent": (attribute("dense<1e3> : tensor<f32>"), False),
    "dense exponent in a list": (attribute("dense<[1e3, 1.0]> : tensor<2xf32>"), False),
    "dense exponent in a complex": (attribute("dense<(1e3, 1.0)> : tensor<complex<f32>>"), False),
    "dense exponent of a vector": (attribute("dense<1e3> : vector<2xf16>"), False),
    "sparse exponent": (attribute("sparse<[[0]], [1e3]> : tensor<2xf32>"), False),
    "dense exponent after a fraction": (attribute("dense<[1.0e3, 2.5E-1]> : tensor<2xf32>"),
                                        True),
    "dense hex with an e digit": (attribute("dense<0x1e3> : tensor<i32>"), True),
    "dense array exponent": (attribute("array<f32: 1e3>"), False),
    "dense array exponent after a fraction": (attribute("array<f32: 1.0e3>"), True),
    # arith.constant: the value's own type or none after `true` and `false`.
    "constant true with a type": (constant("true : i1"), False),
    "constant false with a type": (constant("false : i1"), False),
    "constant true with a type and a location": (constant('true : i1 loc("x")'), False),
    "constant true": (constant("true"), True),
    "constant false with a location": (constant('false loc("x")'), True),
    "constant typed dense with a second type": (
        constant("dense<1> : tensor<2xi32> : tensor<2xi32>"), False),
    "constant typed dense": (constant("dense<1> : tensor<2xi32>"), True),
    "constant integer": (constant("1 : i1"), True),
    "constant exponent": (constant("1e3 : f32"), False),
    "constant exponent after a fraction": (constant("1.0e3 : f32"), True),
    "complex.constant exponent": ("%c = complex.constant [1e3 : f32, 2.0 : f32] : complex<f32>\n",
                                  False),
    "complex.constant": ("%c = complex.constant [1.0e3 : f32, 2.0 : f32] : complex<f32>\n", True),
}


@pytest.mark.parametrize("text, reads", CASES.values(), ids=CASES)
def test_strict_lowering_reads_exactly_the_literals_of_mlir(text, reads):
    file = k.parse_text(text, registry=ALL_PRESETS)
    assert file.original_bytes() == text.encode()
    lowered = file.lower_strict()
    assert (lowered.document is not None) == reads, (
        [d.message for d in file.diagnostics], [d.message for d in lowered.diagnostics])


@pytest.fixture(scope="module")
def upstream(mlir_opt):
    return upstream_verdicts(mlir_opt, [text for text, _ in CASES.values()])


@pytest.mark.parametrize("text, reads", CASES.values(), ids=CASES)
def test_upstream_reads_exactly_what_lowers(upstream, text, reads):
    assert upstream[text] == reads


READ = [text for text, reads in CASES.values() if reads]


@pytest.fixture(scope="module")
def upstream_readings(mlir_opt):
    documents = [k.parse_text(text, registry=ALL_PRESETS).lower_strict().document
                 for text in READ]
    original = upstream_generic_chunks(mlir_opt, READ)
    canonical = upstream_generic_chunks(
        mlir_opt, [document.canonical_bytes().decode() for document in documents])
    return dict(zip(READ, zip(original, canonical)))


@pytest.mark.parametrize("text", READ)
def test_upstream_reads_the_canonical_output_as_the_original(upstream_readings, text):
    original, canonical = upstream_readings[text]
    assert original
    assert canonical == original
