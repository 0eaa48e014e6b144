"""An operation read by an operation shape takes its operands, dictionaries,
named clauses, regions and type trailer from its text and passes over the
other tokens, as it passes over enum words: a stray number, list or string
between its clauses is kept in the text and in source-preserving output,
but neither lowered nor refused, so the document is the one read without
it, and canonical output leaves it out. A dictionary among the operands of
an operation whose dictionary has no known place is read as its
dictionary. mlir-opt, where installed, refuses every such input; the
generic form, which has no place for such tokens, is refused by both."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import strictly_lowered, upstream_verdicts

PRESETS = k.DialectRegistry.from_config(
    RegistryConfig(presets=["func", "arith", "scf", "linalg", "tosa"]))

T = "tensor<2xf32>"


def add(operation):
    return (f"func.func @f(%a: {T}) -> {T} {{\n  %0 = {operation}\n"
            f"  return %0 : {T}\n}}\n")


def loop(header):
    return ("func.func @f(%l: index) {\n  scf.for %i = %l to %l step %l" + header +
            " {\n  }\n  return\n}\n")


TRANSPOSE = ("func.func @f(%a: tensor<2x3xf32>, %b: tensor<3x2xf32>) -> tensor<3x2xf32> {{\n"
             "  %r = linalg.transpose ins(%a : tensor<2x3xf32>) outs(%b : tensor<3x2xf32>)"
             " permutation = {clause}\n  return %r : tensor<3x2xf32>\n}}\n")

# (name, input, the same input as read: what the operation's reading leaves)
CASES = [
    ("a list before the type trailer", add(f"tosa.add %a, %a : [7] ({T}, {T}) -> {T}"),
     add(f"tosa.add %a, %a : ({T}, {T}) -> {T}")),
    ("a number between the operands", add(f"tosa.add %a, 7 %a : ({T}, {T}) -> {T}"),
     add(f"tosa.add %a, %a : ({T}, {T}) -> {T}")),
    ("a list before a loop's body", loop(" [7]"), loop("")),
    ("a string before a loop's body", loop(' "s"'), loop("")),
    ("a list after a named clause's value", TRANSPOSE.format(clause="[1, 0] [7]"),
     TRANSPOSE.format(clause="[1, 0]")),
    ("a dictionary among the operands", add(f"tosa.add %a, {{x}} %a : ({T}, {T}) -> {T}"),
     add(f"tosa.add %a, %a {{x}} : ({T}, {T}) -> {T}")),
]

# The generic form of the same operations, with the stray token where the
# custom form had it.
GENERIC = [
    add(f'"tosa.add"(%a, %a) : [7] ({T}, {T}) -> {T}'),
    add(f'"tosa.add"(%a, 7, %a) : ({T}, {T}) -> {T}'),
    add(f'"tosa.add"(%a, {{x}}, %a) : ({T}, {T}) -> {T}'),
]


@pytest.mark.parametrize(("text", "read"), [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_the_operation_reads_as_without_the_token(text, read):
    document = strictly_lowered(k.parse_text(text, registry=PRESETS))
    document.verify_semantics()
    without = strictly_lowered(k.parse_text(read, registry=PRESETS))
    assert document.structurally_equal(without)
    # The token stays in the text, and only there.
    assert document.preserving_bytes() == text.encode()
    assert document.canonical_bytes() == without.canonical_bytes()


def test_upstream_refuses_every_case(mlir_opt):
    texts = [c[1] for c in CASES]
    verdicts = upstream_verdicts(mlir_opt, texts)
    assert [c[0] for c in CASES if verdicts[c[1]]] == []
    # ... and reads each without the token.
    reads = upstream_verdicts(mlir_opt, [c[2] for c in CASES])
    assert [c[0] for c in CASES if not reads[c[2]]] == []


@pytest.mark.parametrize("text", GENERIC)
def test_the_generic_form_refuses_the_token(text, mlir_opt):
    file = k.parse_text(text, registry=PRESETS)
    assert file.lower_strict("semantic").document is None
    assert file.diagnostics
    assert upstream_verdicts(mlir_opt, [text]) == {text: False}
