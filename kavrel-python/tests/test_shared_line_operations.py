"""An operation written in custom form ends where its form ends, whatever
follows on its line: MLIR reads `%a = arith.addi %x, %x : i32 "t.z"() : () -> ()`
as two operations, and so does Kavrel, for every shape, the built-in forms and
declarative formats, before generic and custom operations with or without
results, before a comment and inside regions. The program reads as the same
one written with a line break between the operations; its canonical output
reads back into an equal document; LLVM's mlir-opt, where installed, reads
the same operations from it, and the same program from the canonical output
wherever lowering knows every type. Source-preserving output that writes the
second of two operations on a line anew reads back too."""

import subprocess

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import all_operations, strictly_lowered, upstream_generic

REGISTRY = k.DialectRegistry.from_config(RegistryConfig(
    presets=["arith", "cf", "complex", "emitc", "linalg", "llvm", "memref", "scf", "tensor"]))

ARGUMENTS = ("%x: i32, %y: f32, %m: memref<4xf32>, %t: tensor<4xf32>, %c: i1, %i: index, "
             "%s: tensor<1xindex>")

# (id, the first operation, inside a function with ARGUMENTS; whether lowering
# knows every type of it, so that upstream reads its canonical output as the
# program itself)
FIRSTS = [
    ("binary", "%a = arith.addi %x, %x : i32", True),
    ("unary", "%a = arith.negf %y : f32", True),
    ("unary-conversion", "%a = arith.extui %x : i32 to i64", True),
    ("unary-cast", "%a = tensor.cast %t : tensor<4xf32> to tensor<?xf32>", True),
    ("optional-typed", "memref.dealloc %m : memref<4xf32>", True),
    ("variadic", "%a = llvm.mlir.undef : i32", True),
    ("literal", "%a = complex.constant [1.0 : f32, 2.0 : f32] : complex<f32>", True),
    ("clauses-function-type",
     "%a = tensor.reshape %t(%s) : (tensor<4xf32>, tensor<1xindex>) -> tensor<4xf32>", True),
    ("region-loop", "scf.for %j = %i to %i step %i {\n    scf.yield\n  }", False),
    ("region-results",
     "%a = scf.if %c -> (i32) {\n    scf.yield %x : i32\n  } else {\n    scf.yield %x : i32\n  }",
     False),
    ("call", "%a = func.call @g(%x) : (i32) -> i32", True),
    ("constant", "%a = arith.constant 1 : i32", True),
    ("constant-boolean", "%a = arith.constant true", True),
    ("format", "%a = llvm.select %c, %x, %x : i1, i32", True),
]

# (id, what follows on the same line)
FOLLOWERS = [
    ("generic", '"t.z"() : () -> ()'),
    ("generic-with-results", '%b = "t.y"() : () -> i32'),
    ("custom-with-results", "%b = arith.muli %x, %x : i32"),
    ("custom-conversion", "%b = arith.extui %x : i32 to i64"),
    ("custom-without-results", "func.return"),
    ("comment", '// then -> to\n  "t.z"() : () -> ()'),
]


def in_function(first, follower, separator=" "):
    body = f"  {first}{separator}{follower}\n"
    if follower != "func.return":
        body += "  func.return\n"
    return f"func.func private @g(i32) -> i32\nfunc.func @f({ARGUMENTS}) {{\n{body}}}\n"


SEP = "<sep>"

# Whole programs with SEP between two operations: at the top level, in a
# loop body, after terminators (which upstream reads without verifying), and
# a form without a type trailer. (id, program, whether upstream verifies it,
# whether lowering knows every type of it)
PROGRAMS = [
    ("after-a-function",
     'func.func @f() {\n  func.return\n}<sep>"t.z"() : () -> ()\n', True, True),
    ("after-a-declaration",
     "func.func private @g(i32) -> i32<sep>%b = \"t.y\"() : () -> i32\n", True, True),
    ("after-a-function-like",
     'emitc.func @g() {\n  emitc.return\n}<sep>"t.z"() : () -> ()\n', True, True),
    ("after-a-call-like",
     "emitc.func @g(%x: i32) -> i32 {\n  emitc.return %x : i32\n}\n"
     "emitc.func @f(%x: i32) {\n  %a = emitc.call @g(%x) : (i32) -> i32<sep>"
     '"t.z"() : () -> ()\n  emitc.return\n}\n', True, True),
    ("in-a-loop-body",
     "func.func @f(%x: i32, %i: index) {\n  scf.for %j = %i to %i step %i {\n"
     "    %a = arith.addi %x, %x : i32<sep>scf.yield\n  }\n  func.return\n}\n", True, False),
    ("clauses-without-a-type-trailer",
     "func.func @f(%m: memref<4xf32>, %y: f32) {\n"
     "  linalg.fill ins(%y : f32) outs(%m : memref<4xf32>)<sep>%b = \"t.y\"() : () -> i32\n"
     "  func.return\n}\n", True, False),
    ("after-a-branch",
     'func.func @f() {\n  cf.br ^bb1<sep>"t.z"() : () -> ()\n^bb1:\n  func.return\n}\n',
     False, False),
    ("after-a-conditional-branch",
     "func.func @f(%c: i1, %x: i32) {\n  cf.cond_br %c, ^bb1, ^bb2(%x : i32)<sep>"
     "%b = arith.muli %x, %x : i32\n^bb1:\n  func.return\n^bb2(%v: i32):\n  func.return\n}\n",
     False, False),
    ("after-a-return",
     'func.func @f(%x: i32) -> i32 {\n  func.return %x : i32<sep>"t.z"() : () -> ()\n}\n',
     False, False),
]

CASES = (
    [pytest.param(in_function(first, follower), in_function(first, follower, "\n  "),
                  typed, True, id=f"{first_id}-{follower_id}")
     for first_id, first, typed in FIRSTS for follower_id, follower in FOLLOWERS]
    + [pytest.param(program.replace(SEP, " "), program.replace(SEP, "\n"), typed, verified,
                    id=program_id)
       for program_id, program, verified, typed in PROGRAMS])


def lowered(text):
    return strictly_lowered(k.parse_text(text, registry=REGISTRY))


def summary(document):
    return [(op.name, op.operand_count(), op.result_count()) for op in all_operations(document)]


# The body that linalg.fill's custom form implies, which Kavrel does not make.
IMPLIED = {"linalg.yield"}


def upstream_operations(mlir_opt, text, verified):
    """The operations that mlir-opt reads from `text`, read back from its
    generic printing, without the module that it puts around them and the
    operations that custom forms imply."""
    command = [mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic",
               "--mlir-print-local-scope", "-"]
    if not verified:
        command.insert(1, "--mlir-very-unsafe-disable-verifier-on-parsing")
    run = subprocess.run(command, input=text.encode(), capture_output=True, timeout=120)
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    generic = strictly_lowered(k.parse_bytes(run.stdout, registry=REGISTRY))
    return [op for op in summary(generic)[1:] if op[0] not in IMPLIED]


@pytest.mark.parametrize(("shared", "separate", "typed", "verified"), CASES)
def test_reads_as_the_program_written_on_two_lines(shared, separate, typed, verified):
    document = lowered(shared)
    assert document.structurally_equal(lowered(separate))
    again = lowered(document.canonical_bytes().decode())
    assert again.structurally_equal(document)


@pytest.mark.parametrize(("shared", "separate", "typed", "verified"), CASES)
def test_upstream_reads_the_same_operations(mlir_opt, shared, separate, typed, verified):
    assert summary(lowered(shared)) == upstream_operations(mlir_opt, shared, verified)


@pytest.mark.parametrize(("shared", "separate", "typed", "verified"), CASES)
def test_upstream_reads_the_same_program_from_the_canonical_output(
        mlir_opt, shared, separate, typed, verified):
    if not typed:
        pytest.skip("lowering leaves some type of this program open")
    canonical = lowered(shared).canonical_bytes()
    assert upstream_generic(mlir_opt, canonical) == upstream_generic(mlir_opt, shared.encode())


# Two custom operations on one line, the second given its result types anew:
# the source-preserving output writes it anew after the first, on that line.
SHARED_LINES = [
    pytest.param("func.func @f(%x: i32) -> i32 {\n"
                 "  %a = arith.addi %x, %x : i32 %b = arith.muli %a, %a : i32\n"
                 "  return %b : i32\n}\n", id="binary-binary"),
    pytest.param("func.func @f(%x: i32) -> i64 {\n"
                 "  %a = arith.addi %x, %x : i32 %b = arith.extui %a : i32 to i64 return %b : i64\n"
                 "}\n", id="binary-conversion-return"),
    pytest.param("func.func @f(%t: tensor<4xf32>, %s: tensor<1xindex>) -> tensor<4xf32> {\n"
                 "  %a = tensor.cast %t : tensor<4xf32> to tensor<?xf32> %b = tensor.reshape "
                 "%t(%s) : (tensor<4xf32>, tensor<1xindex>) -> tensor<4xf32>\n"
                 "  return %b : tensor<4xf32>\n}\n", id="cast-clauses"),
]


def rewritten_second(text):
    document = lowered(text)
    second = all_operations(document)[2]
    types = [second.result_type(i) for i in range(second.result_count())]
    with document.edit() as edit:
        edit.replace_result_types(second, types)
    return document, document.preserving_bytes()


@pytest.mark.parametrize("text", SHARED_LINES)
def test_preserving_output_of_the_second_operation_reads_back(text):
    document, output = rewritten_second(text)
    assert output != text.encode()
    assert lowered(output.decode()).structurally_equal(document), output.decode()


@pytest.mark.parametrize("text", SHARED_LINES)
def test_upstream_reads_the_preserving_output_of_the_second_operation(mlir_opt, text):
    document, output = rewritten_second(text)
    assert upstream_generic(mlir_opt, output) == upstream_generic(mlir_opt, text.encode())
