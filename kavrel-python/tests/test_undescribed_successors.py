"""An operation in custom form that the registry does not describe is kept
unread, successors and their operands included: a successor written inside it
(`llvm.br ^bb1(%a : i32)`) is neither a block label nor a definition, and the
block that follows is read as the block it is. Under all presets such a file
gives the one finding that the operation is unknown, and a name that comes
back in a later block is still a redefinition, as mlir-opt reads it. A
dictionary nested past the delimiter limit after a region of a registered
form is refused for its depth alone, as in generic form."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import upstream_verdicts

ALL_PRESETS = k.DialectRegistry.from_config(
    RegistryConfig(presets=k.DialectRegistry.preset_names()))
UNKNOWN = "parser.UnknownCustomOperation"


def function(body, arguments="%a: i32"):
    return f"func.func @f({arguments}) {{\n{body}}}\n"


def redefined(name):
    return f"redefinition of SSA value `%{name}`"


# id: (text, the operations the registry does not describe, the lowering
# finding that refuses the text where mlir-opt refuses it too).
CASES = {
    "llvm.br with an argument": (
        function("  llvm.br ^bb1(%a : i32)\n^bb1(%b: i32):\n  return\n"), ["llvm.br"], None),
    "llvm.br whose operand names the block argument": (
        function("  %b = arith.constant 1 : i32\n  llvm.br ^bb1(%b : i32)\n^bb1(%c: i32):\n"
                 "  llvm.br ^bb2(%c : i32)\n^bb2(%b2: i32):\n  return\n"),
        ["llvm.br", "llvm.br"], None),
    "llvm.br without arguments": (
        function("  llvm.br ^bb1\n^bb1:\n  return\n"), ["llvm.br"], None),
    "llvm.br with a location": (
        function('  llvm.br ^bb1(%a : i32) loc("x")\n^bb1(%b: i32):\n  return\n'),
        ["llvm.br"], None),
    "a label on the successor's line": (
        function("  llvm.br ^bb1(%a : i32) ^bb1(%b: i32):\n  return\n"), ["llvm.br"], None),
    "llvm.cond_br": (
        function("  llvm.cond_br %c, ^bb1(%a : i32), ^bb2\n^bb1(%b: i32):\n  return\n"
                 "^bb2:\n  return\n", "%a: i32, %c: i1"), ["llvm.cond_br"], None),
    "llvm.cond_br to one block twice": (
        function("  llvm.cond_br %c, ^bb1(%a : i32), ^bb1(%a : i32)\n^bb1(%b: i32):\n"
                 "  return\n", "%a: i32, %c: i1"), ["llvm.cond_br"], None),
    "llvm.cond_br with successors on lines of their own": (
        function("  llvm.cond_br %c,\n    ^bb1(%a : i32),\n    ^bb2\n^bb1(%b: i32):\n  return\n"
                 "^bb2:\n  return\n", "%a: i32, %c: i1"), ["llvm.cond_br"], None),
    "llvm.switch": (
        function("  llvm.switch %a : i32, ^bb1 [\n    1: ^bb2(%a : i32)\n  ]\n^bb1:\n  return\n"
                 "^bb2(%b: i32):\n  return\n"), ["llvm.switch"], None),
    "cf.switch": (
        function("  cf.switch %a : i32, [\n    default: ^bb1(%a : i32),\n    42: ^bb1(%a : i32)\n"
                 "  ]\n^bb1(%b: i32):\n  return\n"), ["cf.switch"], None),
    "spirv.BranchConditional": (
        function("  spirv.BranchConditional %c, ^bb1(%a : i32), ^bb2\n^bb1(%b: i32):\n  return\n"
                 "^bb2:\n  return\n", "%a: i32, %c: i1"), ["spirv.BranchConditional"], None),
    # A block argument that does redefine a visible name is still refused.
    "a block argument redefining a function argument": (
        function("  llvm.br ^bb1(%a : i32)\n^bb1(%a: i32):\n  return\n"), ["llvm.br"],
        redefined("a")),
    "a block argument redefining a result": (
        function("  %x = arith.constant 1 : i32\n  llvm.br ^bb1(%x : i32)\n^bb1(%x: i32):\n"
                 "  return\n"), ["llvm.br"], redefined("x")),
}


@pytest.mark.parametrize("text, unknown, refused", CASES.values(), ids=CASES)
def test_an_undescribed_operation_gives_its_own_finding_only(text, unknown, refused):
    file = k.parse_text(text, registry=ALL_PRESETS)
    assert [(d.kind, d.message) for d in file.diagnostics] == [
        (UNKNOWN, f"unknown custom operation `{name}`") for name in unknown]
    assert file.original_bytes() == text.encode()
    lowered = file.lower_best_effort("hybrid")
    assert [d.message for d in lowered.diagnostics] == ([] if refused is None else [refused])
    assert lowered.document is not None
    assert file.lower_strict().document is None


@pytest.fixture(scope="module")
def upstream(mlir_opt):
    return upstream_verdicts(mlir_opt, [text for text, _, _ in CASES.values()])


@pytest.mark.parametrize("text, unknown, refused", CASES.values(), ids=CASES)
def test_upstream_refuses_exactly_the_redefinitions(upstream, text, unknown, refused):
    assert upstream[text] == (refused is None)


def nested(depth):
    return "{a = " * depth + "1" + "}" * depth


# id: (text of a function whose body holds the dictionary `{}` stands for).
DEPTH_CASES = {
    "after scf.for's region": (
        "  scf.for %i = %c to %c step %c {\n  } {}\n"),
    "after scf.for's region, with a result": (
        "  %r = scf.for %i = %c to %c step %c iter_args(%s = %c) -> (index) {\n"
        "    scf.yield %s : index\n  } {}\n"),
    "in generic form": (
        '  "scf.for"(%c, %c, %c) ({\n  ^bb0(%i: index):\n    "scf.yield"() : () -> ()\n  }) {}'
        " : (index, index, index) -> ()\n"),
}


@pytest.mark.parametrize("body", DEPTH_CASES.values(), ids=DEPTH_CASES)
@pytest.mark.parametrize("depth, limit", [(5, 4), (12, 8)])
def test_a_dictionary_past_the_depth_limit_names_the_limit_only(body, depth, limit):
    text = "func.func @f(%c: index) {\n" + body.replace("{}", nested(depth)) + "  return\n}\n"
    file = k.parse_text(text, registry=ALL_PRESETS, max_delimiter_depth=limit)
    assert {(d.kind, d.message) for d in file.diagnostics} == {
        ("parser.DepthLimit", "delimiter nesting depth limit exceeded")}
    lowered = file.lower_best_effort("hybrid")
    assert [d.message for d in lowered.diagnostics] == ["delimiter nesting depth limit exceeded"]
    # Within the limit the same text reads without a finding.
    shallow = k.parse_text(text, registry=ALL_PRESETS, max_delimiter_depth=depth + 4)
    assert [d.message for d in shallow.diagnostics] == []
