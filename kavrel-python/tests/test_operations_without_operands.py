"""An operation written without operands ends before a value name that opens
the next operation's results: MLIR reads `smt.reset` and then
`%z = arith.addi %a, %a : i32` as two operations, whether the definition
stands on the next line, on the same line or after a comment, and whatever
its result list (`%p, %q = `, `%r:2 = `, `%s, %t:2 = `). Kavrel reads them so
under the registry of all presets for every operation of the two
optional-operand shapes that upstream gives no operands, and for the
neighbours in the other shapes. Each program lowers strictly and verifies;
its canonical, custom and source-preserving outputs read back into an equal
document; and LLVM's mlir-opt, where installed, reads the program it reads
from the input from the canonical output. A comma that no operand follows,
and a value name that no operation name follows after its `=`, stay
operands that upstream refuses, and Kavrel refuses them too."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import all_operations, strictly_lowered, upstream_generic_chunks

ALL = k.DialectRegistry.from_config(RegistryConfig(presets=list(k.DialectRegistry.preset_names())))

# The operations of the optional-operand shapes that take no operands
# upstream: mlir-opt reads each of them alone before a definition.
WITHOUT_OPERANDS = [
    "gpu.barrier", "llvm.intr.debugtrap", "llvm.intr.trap", "nvvm.breakpoint",
    "nvvm.cluster.arrive", "nvvm.cluster.arrive.relaxed", "nvvm.cluster.wait",
    "nvvm.cp.async.bulk.commit.group", "nvvm.cp.async.commit.group", "nvvm.exit",
    "nvvm.fence.mbarrier.init", "nvvm.fence.sc.cluster", "nvvm.tcgen05.relinquish_alloc_permit",
    "nvvm.wgmma.commit.group.sync.aligned", "nvvm.wgmma.fence.aligned", "omp.barrier",
    "omp.taskyield", "rocdl.barrier", "rocdl.s.barrier", "smt.reset", "spirv.EmitVertex",
    "spirv.EndPrimitive",
]

# (id, a definition, the number of results it defines)
DEFINITIONS = [
    ("custom", "%z = arith.addi %a, %a : i32", 1),
    ("generic", '%z = "t.def"(%a) : (i32) -> i32', 1),
    ("two-names", '%p, %q = "t.two"() : () -> (i32, i32)', 2),
    ("counted-group", '%r:2 = "t.two"() : () -> (i32, i32)', 2),
    ("names-and-group", '%s, %t:2 = "t.three"(%a) : (i32) -> (i32, i32, i32)', 3),
]

# (id, what stands between the operation and the definition)
SEPARATORS = [
    ("next-line", "\n  "),
    ("same-line", " "),
    ("comment", "  // %y = \n  "),
]

ARGUMENTS = "%a: i32, %x: f32, %m: memref<4xf32>, %c: i1"


def program(first, separator, definition):
    return (f"func.func @f({ARGUMENTS}) {{\n  {first}{separator}{definition}\n"
            f"  return\n}}\n")


# The neighbours in the other shapes, and the optional-operand shapes with
# operands or a dictionary: (id, first operation, its name, its operand
# count)
NEIGHBOURS = [
    ("optional-with-operands", "memref.dealloc %m : memref<4xf32>", "memref.dealloc", 1),
    ("optional-with-dictionary", "gpu.barrier {t.note = 1 : i32}", "gpu.barrier", 0),
    ("attribute-first-with-dictionary", "smt.reset {t.note = 1 : i32}", "smt.reset", 0),
    ("variadic", "%u = llvm.mlir.undef : i32", "llvm.mlir.undef", 0),
    ("unary", "%n = arith.negf %x : f32", "arith.negf", 1),
    ("binary", "%b = arith.muli %a, %a : i32", "arith.muli", 2),
    ("region-clauses", "scf.if %c {\n    scf.yield\n  } else {\n    scf.yield\n  }", "scf.if",
     1),
    ("region-clauses-results", "%i = scf.if %c -> (i32) {\n    scf.yield %a : i32\n"
     "  } else {\n    scf.yield %a : i32\n  }", "scf.if", 1),
]

CASES = (
    [pytest.param(name, 0, program(name, separator, definition), results,
                  id=f"{name}-{definition_id}-{separator_id}")
     for name in WITHOUT_OPERANDS
     for definition_id, definition, results in DEFINITIONS
     for separator_id, separator in SEPARATORS
     if separator_id == "next-line" or definition_id == "custom"]
    + [pytest.param(name, operands, program(first, separator, definition), results,
                    id=f"{neighbour_id}-{definition_id}-{separator_id}")
       for neighbour_id, first, name, operands in NEIGHBOURS
       for definition_id, definition, results in DEFINITIONS
       for separator_id, separator in SEPARATORS
       if definition_id in ("custom", "names-and-group") and separator_id != "comment"]
)


def lowered(text, retention="hybrid"):
    document = strictly_lowered(k.parse_text(text, registry=ALL), retention)
    document.verify_semantics()
    return document


@pytest.mark.parametrize(("name", "operands", "text", "results"), CASES)
def test_the_operation_ends_before_the_definition(name, operands, text, results):
    document = lowered(text)
    operations = [op for op in all_operations(document) if op.name != "func.func"]
    index = [op.name for op in operations].index(name)
    assert operations[index].operand_count() == operands
    # The table lists the operations of the first one's regions after it.
    following = [op for op in operations[index + 1:] if op.name != "scf.yield"][0]
    assert following.result_count() == results
    assert following.name in ("arith.addi", "t.def", "t.two", "t.three")


@pytest.mark.parametrize(("name", "operands", "text", "results"), CASES)
def test_every_output_reads_back_equal(name, operands, text, results):
    document = lowered(text)
    assert document.preserving_bytes() == text.encode()
    for output in (document.canonical_bytes(), document.custom_bytes(),
                   document.preserving_bytes()):
        for retention in ("hybrid", "semantic"):
            assert lowered(output.decode(), retention).structurally_equal(document), output


def test_upstream_reads_the_canonical_output_as_the_input(mlir_opt):
    texts = [case.values[2] for case in CASES]
    canonical = [lowered(text, "semantic").canonical_bytes().decode() for text in texts]
    originals = upstream_generic_chunks(mlir_opt, texts)
    outputs = upstream_generic_chunks(mlir_opt, canonical)
    for text, original, output in zip(texts, originals, outputs):
        assert original is not None, text
        assert output == original, text


# Operands that MLIR reads as such, and then refuses what follows.
REFUSED = [
    ("comma-before-a-definition", "smt.reset %a#0,\n  %z = arith.addi %a, %a : i32"),
    ("comma-before-a-type", "gpu.barrier %a, : i32"),
    ("comma-of-a-variadic-operation", "%u = llvm.mlir.undef %a, : i32"),
    ("equal-sign-without-an-operation", "smt.reset\n  %z = 1"),
    ("dictionary-then-equal-sign", "smt.reset {t.note}\n  %z = %a"),
]


@pytest.mark.parametrize("line", [line for _, line in REFUSED], ids=[i for i, _ in REFUSED])
def test_operands_that_upstream_refuses_are_refused(line):
    file = k.parse_text(program(line, "", ""), registry=ALL)
    assert file.diagnostics
    assert file.lower_strict().document is None


def test_upstream_refuses_them_too(mlir_opt):
    texts = [program(line, "", "") for _, line in REFUSED]
    assert upstream_generic_chunks(mlir_opt, texts) == [None] * len(texts)
