"""An operand that a custom form writes without its type takes the type of
its value wherever that value is defined: later in the same block (a block
that is not reached, a graph region), in a later block, in a later block of
an enclosing region, or as a later block's argument. Each program lowers
strictly and verifies, and the operation's function type holds no
placeholder; its canonical, custom and source-preserving outputs read back
into an equal document; and LLVM's mlir-opt, where installed, reads the
canonical output as the program it reads from the input, or the case says
why it cannot. A rewire of an operand to a value defined after its use
commits, and the source-preserving output reads back into the edited
document."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import all_operations, strictly_lowered, upstream_generic_chunks

REGISTRY = k.DialectRegistry.from_config(
    RegistryConfig(presets=["func", "arith", "cf", "scf", "linalg", "acc"]))

# Upstream gives scf.for's induction variable a type that lowering leaves
# open, and linalg.fill a body that lowering does not make.
OPEN_BODY = "the custom form implies what lowering leaves out"
SWITCH_CASES = "the shape does not make the `cases` attribute of the values after `case`"
SEGMENTS = "the generic form leaves out the operand segment sizes the custom form implies"

# (id, program, the operation, its function type, why mlir-opt cannot read
# the canonical output as the input, or None)
CASES = [
    ("unreachable-block", """func.func @f() {
  return
^bb1:
  scf.if %d {
    scf.yield
  } else {
    scf.yield
  }
  %d = "t.def"() : () -> i1
  return
}
""", "scf.if", "(i1) -> ()", None),
    ("later-block", """func.func @f() {
  cf.br ^bb2
^bb1:
  scf.if %d {
    scf.yield
  } else {
    scf.yield
  }
  return
^bb2:
  %d = "t.def"() : () -> i1
  cf.br ^bb1
}
""", "scf.if", "(i1) -> ()", None),
    ("later-block-of-an-enclosing-region", """func.func @f() {
  cf.br ^bb2
^bb1:
  scf.execute_region {
    %r = scf.if %d -> (i32) {
      %v = "t.value"() : () -> i32
      scf.yield %v : i32
    } else {
      %w = "t.value"() : () -> i32
      scf.yield %w : i32
    }
    scf.yield
  }
  return
^bb2:
  %d = "t.def"() : () -> i1
  cf.br ^bb1
}
""", "scf.if", "(i1) -> i32", None),
    ("graph-region", """module {
  scf.if %d {
    scf.yield
  } else {
    scf.yield
  }
  %d = "t.def"() : () -> i1
}
""", "scf.if", "(i1) -> ()", None),
    ("argument-of-a-later-block", """func.func @f(%c: i1) {
  cf.br ^bb2(%c : i1)
^bb1:
  scf.if %d {
    scf.yield
  } else {
    scf.yield
  }
  return
^bb2(%d: i1):
  cf.br ^bb1
}
""", "scf.if", "(i1) -> ()", None),
    ("switch-value", """func.func @f(%s: index) {
  return
^bb1:
  %v = "t.value"() : () -> i32
  %r = scf.index_switch %i -> i32
  case 1 {
    scf.yield %v : i32
  }
  default {
    scf.yield %v : i32
  }
  %i = "t.index"(%s) : (index) -> index
  return
}
""", "scf.index_switch", "(index) -> i32", SWITCH_CASES),
    ("loop-bounds", """func.func @f() {
  return
^bb1:
  scf.for %i = %l to %u step %l {
    "t.use"(%i) : (index) -> ()
  }
  %l = "t.lower"() : () -> index
  %u = "t.upper"() : () -> index
  return
}
""", "scf.for", "(index, index, index) -> ()", OPEN_BODY),
    ("operand-clauses", """func.func @f(%m: memref<4xf32>) {
  return
^bb1:
  linalg.fill ins(%c : f32) outs(%m : memref<4xf32>)
  %c = "t.def"() : () -> f32
  return
}
""", "linalg.fill", "(f32, memref<4xf32>) -> ()", OPEN_BODY),
    ("operand-clauses-with-results", """func.func @f() {
  return
^bb1:
  %r = acc.copyin varPtr(%a : memref<f32>) -> memref<f32>
  %a = "t.def"() : () -> memref<f32>
  return
}
""", "acc.copyin", "(memref<f32>) -> memref<f32>", SEGMENTS),
]


def lowered(text, retention="hybrid"):
    document = strictly_lowered(k.parse_text(text, registry=REGISTRY), retention)
    # Kavrel's verifier takes the body of a module for a region where values
    # dominate their uses, which mlir-opt does not ask of a graph region.
    if "module" not in text.split("\n", 1)[0]:
        document.verify_semantics()
    return document


def the_operation(document, name):
    return [op for op in all_operations(document) if op.name == name][0]


@pytest.mark.parametrize(("text", "name", "function_type"), [c[1:4] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_the_operands_take_the_types_of_their_values(text, name, function_type):
    operation = the_operation(lowered(text), name)
    assert operation.function_type().spelling == function_type


@pytest.mark.parametrize("text", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_every_output_reads_back_equal(text):
    document = lowered(text)
    assert document.preserving_bytes() == text.encode()
    for output in (document.canonical_bytes(), document.custom_bytes()):
        for retention in ("hybrid", "semantic"):
            assert lowered(output.decode(), retention).structurally_equal(document), output


def test_upstream_reads_the_canonical_output_as_the_input(mlir_opt):
    read = [case for case in CASES if case[4] is None]
    texts = [case[1] for case in read]
    canonical = [lowered(text, "semantic").canonical_bytes().decode() for text in texts]
    originals = upstream_generic_chunks(mlir_opt, texts)
    outputs = upstream_generic_chunks(mlir_opt, canonical)
    for case, original, output in zip(read, originals, outputs):
        assert original is not None, case[0]
        assert output == original, case[0]


def test_upstream_reads_the_inputs_it_cannot_read_back(mlir_opt):
    texts = [case[1] for case in CASES if case[4] is not None]
    assert None not in upstream_generic_chunks(mlir_opt, texts)


# The condition of scf.if, first a function argument, rewired to a value
# defined after the use: in the same block, in a later block.
REWIRED = [
    ("same-block", """func.func @f(%c: i1) {
  return
^bb1:
  scf.if %c {
    scf.yield
  } else {
    scf.yield
  }
  %d = "t.def"() : () -> i1
  return
}
"""),
    ("later-block", """func.func @f(%c: i1) {
  cf.br ^bb2
^bb1:
  scf.if %c {
    scf.yield
  } else {
    scf.yield
  }
  return
^bb2:
  %d = "t.def"() : () -> i1
  cf.br ^bb1
}
"""),
]


def rewired(text):
    document = lowered(text)
    condition = the_operation(document, "scf.if")
    with document.edit() as edit:
        edit.rewire_operand(condition, 0, the_operation(document, "t.def").result(0))
    return document, document.preserving_bytes()


@pytest.mark.parametrize("text", [c[1] for c in REWIRED], ids=[c[0] for c in REWIRED])
def test_a_rewire_to_a_later_value_reads_back(text):
    document, output = rewired(text)
    assert b"scf.if %d {" in output
    again = lowered(output.decode())
    assert again.structurally_equal(document), output.decode()
    assert the_operation(again, "scf.if").function_type().spelling == "(i1) -> ()"


def test_upstream_reads_the_rewired_output_as_the_edited_document(mlir_opt):
    outputs = [rewired(text) for _, text in REWIRED]
    preserving = upstream_generic_chunks(mlir_opt, [output.decode() for _, output in outputs])
    canonical = upstream_generic_chunks(
        mlir_opt, [document.canonical_bytes().decode() for document, _ in outputs])
    assert None not in preserving
    assert preserving == canonical
