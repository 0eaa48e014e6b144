"""Operations read by region clauses, written as upstream writes them: the
attribute dictionary after the last region (`scf.for ... { } {tag = 1 : i32}`,
`scf.while ... do { } attributes {...}`), the result types written before
the first region (`scf.if %c -> (i32) {`) or after the last
(`linalg.generic ... { } -> tensor<1xf32>`), and the arguments a header
declares for its first region only; OpenACC's forms: the typed induction
variables of `acc.loop control(%i : index) = ...`, the words that name a
recipe's later regions (`} destroy {`), and the attribute dictionary after the
results that end operand clauses (`acc.copyin ... -> memref<f32> {...}`).

Each program lowers strictly and verifies; the operation has the results,
attributes and entry block arguments the text gives it; its canonical,
custom and source-preserving outputs read back into an equal document; and
LLVM's mlir-opt, where installed, reads the canonical and the custom output
as the program it reads from the input, or the case says why it cannot."""

import subprocess
from typing import NamedTuple

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import all_operations, strictly_lowered, upstream_generic

PRESETS = k.DialectRegistry.from_config(
    RegistryConfig(presets=["func", "arith", "scf", "affine", "linalg"]))
# `t.rc` reads region clauses too; upstream knows no custom form of it, so its
# cases give the program in generic form for mlir-opt.
REGIONS = k.DialectRegistry.from_config(RegistryConfig(
    presets=["func"], operation_shapes=[{"name": "t.rc", "shape": "region_clauses"}]))

# The recipes other than the private one are in no preset; a configuration
# that describes them reads them as region clauses too.
ACC = k.DialectRegistry.from_config(RegistryConfig(
    presets=["func", "arith", "acc"],
    operation_shapes=[{"name": "acc.firstprivate.recipe", "shape": "region_clauses"},
                      {"name": "acc.reduction.recipe", "shape": "region_clauses"}]))
OPERAND_CLAUSES = k.DialectRegistry.from_config(RegistryConfig(
    presets=["func"], operation_shapes=[{"name": "t.oc", "shape": "operand_clauses"}]))

PLACEHOLDER = "!kavrel.unparsed<>"


class Refused(NamedTuple):
    """Why mlir-opt refuses the canonical and custom outputs of an input it
    reads, and a fragment of its first error that says so."""
    reason: str
    error: str


INDUCTION = Refused("the induction variable has the placeholder type", "kavrel.unparsed")
CARRIED = Refused("the first region's argument has the placeholder type", "kavrel.unparsed")
SEGMENTS = Refused("the generic form leaves out the operand segment sizes the custom form implies",
                   "operandSegmentSizes")
RECIPE = Refused("the symbol, type and operator a recipe's header names are no attributes of "
                 "the shape", "requires attribute")

# (name, registry, text, operation, result types, attributes, entry block
#  argument types per region, what mlir-opt reads from the outputs: the
#  input's program (None), the program of another text, or Refused)
CASES = [
    ("scf.for: a dictionary after its region", PRESETS, """
func.func @f(%lb: index, %ub: index, %s: index) {
  scf.for %i = %lb to %ub step %s {
    "t.use"(%i) : (index) -> ()
  } {tag = 1 : i32}
  return
}
""", "scf.for", [], {"tag": "1 : i32"}, [[PLACEHOLDER]], INDUCTION),
    ("scf.for: results and a dictionary", PRESETS, """
func.func @f(%lb: index, %ub: index, %s: index, %x: i32) -> i32 {
  %r = scf.for %i = %lb to %ub step %s iter_args(%a = %x) -> (i32) {
    scf.yield %a : i32
  } {tag = "loop", other}
  return %r : i32
}
""", "scf.for", ["i32"], {"other": "unit", "tag": '"loop"'}, [[PLACEHOLDER, PLACEHOLDER]],
     INDUCTION),
    ("scf.if: results, and a dictionary after two regions", PRESETS, """
func.func @f(%c: i1, %x: i32) -> i32 {
  %r = scf.if %c -> (i32) {
    scf.yield %x : i32
  } else {
    scf.yield %x : i32
  } {tag = 1 : i32}
  return %r : i32
}
""", "scf.if", ["i32"], {"tag": "1 : i32"}, [[], []], None),
    ("scf.if: one result type without parentheses", PRESETS, """
func.func @f(%c: i1, %x: i32, %y: i32) -> i32 {
  %r = scf.if %c -> i32 {
    scf.yield %x : i32
  } else {
    scf.yield %y : i32
  }
  return %r : i32
}
""", "scf.if", ["i32"], {}, [[], []], None),
    ("scf.if: two results", PRESETS, """
func.func @f(%c: i1, %x: i32, %y: f32) -> f32 {
  %t:2 = scf.if %c -> (i32, f32) {
    "scf.yield"(%x, %y) : (i32, f32) -> ()
  } else {
    "scf.yield"(%x, %y) : (i32, f32) -> ()
  }
  return %t#1 : f32
}
""", "scf.if", ["i32", "f32"], {}, [[], []], None),
    ("scf.if: no results, unit and string attributes", PRESETS, """
func.func @f(%c: i1) {
  scf.if %c {
    "t.op"() : () -> ()
    scf.yield
  } else {
    scf.yield
  } {a, b = "x"}
  return
}
""", "scf.if", [], {"a": "unit", "b": '"x"'}, [[], []], None),
    ("scf.execute_region: a unit attribute", PRESETS, """
func.func @f() {
  scf.execute_region {
    scf.yield
  } {tag}
  return
}
""", "scf.execute_region", [], {"tag": "unit"}, [[]], None),
    ("scf.execute_region: a result and a dictionary", PRESETS, """
func.func @f(%x: i32) -> i32 {
  %e = scf.execute_region -> i32 {
    scf.yield %x : i32
  } {tag = [1, 2]}
  return %e : i32
}
""", "scf.execute_region", ["i32"], {"tag": "[1, 2]"}, [[]], None),
    ("scf.parallel: a dictionary after its region", PRESETS, """
func.func @f(%lb: index, %ub: index, %s: index) {
  scf.parallel (%i) = (%lb) to (%ub) step (%s) {
    "scf.reduce"() : () -> ()
  } {tag}
  return
}
""", "scf.parallel", [], {"tag": "unit"}, [[PLACEHOLDER]],
     Refused("the generic form leaves out the operand segment sizes the custom form implies",
             "operandSegmentSizes")),
    ("affine.for: a dictionary after its region", PRESETS, """
func.func @f() {
  affine.for %i = 0 to 10 {
    "t.use"(%i) : (index) -> ()
  } {tag = 2 : i64}
  return
}
""", "affine.for", [], {"tag": "2 : i64"}, [[PLACEHOLDER]], INDUCTION),
    ("scf.while: attributes after the do region, which names its own argument", PRESETS, """
func.func @w(%init: i32, %go: i1) -> i32 {
  %res = scf.while (%a = %init) : (i32) -> i32 {
    "scf.condition"(%go, %a) : (i1, i32) -> ()
  } do {
  ^bb0(%b: i32):
    scf.yield %b : i32
  } attributes {tag = 3 : i64}
  return %res : i32
}
""", "scf.while", ["i32"], {"tag": "3 : i64"}, [[PLACEHOLDER], ["i32"]], CARRIED),
    ("scf.while: a do region without a label has no arguments", PRESETS, """
func.func @w(%init: i32, %go: i1) {
  scf.while (%a = %init) : (i32) -> () {
    "scf.condition"(%go) : (i1) -> ()
  } do {
    scf.yield %init : i32
  }
  return
}
""", "scf.while", [], {}, [[PLACEHOLDER], []], CARRIED),
    ("scf.while: the input types and the arrow on two lines", PRESETS, """
func.func @w(%init: i32, %go: i1) -> i32 {
  %res = scf.while (%a = %init) : (i32)
      -> i32 {
    "scf.condition"(%go, %a) : (i1, i32) -> ()
  } do {
  ^bb0(%b: i32):
    scf.yield %b : i32
  }
  return %res : i32
}
""", "scf.while", ["i32"], {}, [[PLACEHOLDER], ["i32"]], CARRIED),
    ("linalg.generic: the result type after its region", PRESETS, """
#id = affine_map<(d0) -> (d0)>
#first = affine_map<(d0) -> (0)>
func.func @g(%a: tensor<?xf32>, %b: tensor<1xf32>) -> tensor<1xf32> {
  %r = linalg.generic {indexing_maps = [#id, #first], iterator_types = ["reduction"]}
      ins(%a : tensor<?xf32>) outs(%b : tensor<1xf32>) {
  ^bb0(%in: f32, %out: f32):
    %s = arith.addf %in, %out : f32
    linalg.yield %s : f32
  } -> tensor<1xf32>
  return %r : tensor<1xf32>
}
""", "linalg.generic", ["tensor<1xf32>"],
     {"indexing_maps": "[#id, #first]", "iterator_types": '["reduction"]'}, [["f32", "f32"]],
     Refused("the iterator types stay strings where upstream reads enumeration values",
             "Iterator type should be an enum")),
    ("acc.loop: typed induction variables and attributes after the region", ACC, """
func.func @f(%lb: index, %ub: index, %s: index, %m: memref<4x4xi32>) {
  acc.loop control(%i : index, %j : i32) = (%lb, %lb : index, index) to (%ub, %ub : index, index) step (%s, %s : index, index) {
    "t.use"(%i, %j) : (index, i32) -> ()
    acc.yield
  } attributes {independent = [#acc.device_type<none>]}
  return
}
""", "acc.loop", [], {"independent": "[#acc.device_type<none>]"}, [["index", "i32"]],
     SEGMENTS),
    ("acc.loop: operands of clauses before the control clause", ACC, """
func.func @f(%lb: index, %ub: index, %s: index, %g: i32) {
  acc.loop gang({num=%g : i32}) control(%i : index) = (%lb : index) to (%ub : index) step (%s : index) {
    acc.yield
  } attributes {inclusiveUpperbound = array<i1: true>, independent = [#acc.device_type<none>]}
  return
}
""", "acc.loop", [], {"inclusiveUpperbound": "array<i1: true>",
                      "independent": "[#acc.device_type<none>]"}, [["index"]], SEGMENTS),
    ("acc.loop: no control clause, no induction variable", ACC, """
func.func @f() {
  acc.loop {
    acc.yield
  } attributes {independent = [#acc.device_type<none>], unstructured}
  return
}
""", "acc.loop", [], {"independent": "[#acc.device_type<none>]", "unstructured": "unit"},
     [[]], None),
    ("acc.parallel: attributes after its region", ACC, """
func.func @f() {
  acc.parallel {
    acc.yield
  } attributes {defaultAttr = #acc<defaultvalue none>}
  return
}
""", "acc.parallel", [], {"defaultAttr": "#acc<defaultvalue none>"}, [[]], None),
    ("acc.private.recipe: an init and a destroy region", ACC, """
acc.private.recipe @p : memref<i32> init {
^bb0(%a: memref<i32>):
  %0 = "t.alloc"() : () -> memref<i32>
  acc.yield %0 : memref<i32>
} destroy {
^bb0(%a: memref<i32>, %b: memref<i32>):
  acc.terminator
}
""", "acc.private.recipe", [], {}, [["memref<i32>"], ["memref<i32>", "memref<i32>"]], RECIPE),
    ("acc.firstprivate.recipe: init, copy and destroy regions", ACC, """
acc.firstprivate.recipe @f : memref<i32> init {
^bb0(%a: memref<i32>):
  %0 = "t.alloc"() : () -> memref<i32>
  acc.yield %0 : memref<i32>
} copy {
^bb0(%a: memref<i32>, %b: memref<i32>):
  acc.terminator
} destroy {
^bb0(%a: memref<i32>, %b: memref<i32>):
  acc.terminator
}
""", "acc.firstprivate.recipe", [], {},
     [["memref<i32>"], ["memref<i32>", "memref<i32>"], ["memref<i32>", "memref<i32>"]], RECIPE),
    ("acc.reduction.recipe: init, combiner and destroy regions", ACC, """
acc.reduction.recipe @r : memref<i32> reduction_operator <add> init {
^bb0(%a: memref<i32>):
  %0 = "t.alloc"() : () -> memref<i32>
  acc.yield %0 : memref<i32>
} combiner {
^bb0(%a: memref<i32>, %b: memref<i32>):
  acc.yield %a : memref<i32>
} destroy {
^bb0(%a: memref<i32>):
  acc.terminator
}
""", "acc.reduction.recipe", [], {},
     [["memref<i32>"], ["memref<i32>", "memref<i32>"], ["memref<i32>"]], RECIPE),
    ("acc.copyin: a dictionary after its result", ACC, """
func.func @f(%r: memref<f32>) {
  %c = acc.copyin varPtr(%r : memref<f32>) -> memref<f32> {dataClause = #acc<data_clause acc_reduction>}
  "t.use"(%c) : (memref<f32>) -> ()
  return
}
""", "acc.copyin", ["memref<f32>"], {"dataClause": "#acc<data_clause acc_reduction>"}, [],
     SEGMENTS),
    ("acc.create: two attributes after its result", ACC, """
func.func @f(%r: memref<i64>) {
  %p = acc.create varPtr(%r : memref<i64>) -> memref<i64> {implicit = true, name = "a"}
  "t.use"(%p) : (memref<i64>) -> ()
  return
}
""", "acc.create", ["memref<i64>"], {"implicit": "true", "name": '"a"'}, [], SEGMENTS),
    ("acc.copyin: no dictionary after its result", ACC, """
func.func @f(%r: memref<10xi32>) {
  %c = acc.copyin varPtr(%r : memref<10xi32>) -> memref<10xi32>
  "t.use"(%c) : (memref<10xi32>) -> ()
  return
}
""", "acc.copyin", ["memref<10xi32>"], {}, [], SEGMENTS),
    ("operand clauses: two results and a unit attribute after them", OPERAND_CLAUSES, """
func.func @f(%a: i32) {
  %r:2 = t.oc %a -> (i32, f32) {tag}
  "t.use"(%r#0, %r#1) : (i32, f32) -> ()
  return
}
""", "t.oc", ["i32", "f32"], {"tag": "unit"}, [], """
func.func @f(%a: i32) {
  %r:2 = "t.oc"(%a) {tag} : (i32) -> (i32, f32)
  "t.use"(%r#0, %r#1) : (i32, f32) -> ()
  return
}
"""),
    ("operand clauses: a dictionary before the results and one after them", OPERAND_CLAUSES, """
func.func @f(%a: i32) {
  %r = t.oc %a {a = 1 : i64} -> i32 {b = 2 : i64}
  "t.use"(%r) : (i32) -> ()
  return
}
""", "t.oc", ["i32"], {"a": "1 : i64", "b": "2 : i64"}, [], """
func.func @f(%a: i32) {
  %r = "t.oc"(%a) {a = 1 : i64, b = 2 : i64} : (i32) -> i32
  "t.use"(%r) : (i32) -> ()
  return
}
"""),
    ("a second region holding a generic operation, and a dictionary", REGIONS, """
func.func @f() {
  t.rc {
    "t.a"() : () -> ()
  } { "t.b"() : () -> () } {tag}
  return
}
""", "t.rc", [], {"tag": "unit"}, [[], []], """
func.func @f() {
  "t.rc"() ({
    "t.a"() : () -> ()
  }, {
    "t.b"() : () -> ()
  }) {tag} : () -> ()
  return
}
"""),
    ("a second region defining a value", REGIONS, """
func.func @f() {
  t.rc {
    "t.a"() : () -> ()
  } {
    %x = "t.b"() : () -> i32
    "t.c"(%x) : (i32) -> ()
  }
  return
}
""", "t.rc", [], {}, [[], []], """
func.func @f() {
  "t.rc"() ({
    "t.a"() : () -> ()
  }, {
    %x = "t.b"() : () -> i32
    "t.c"(%x) : (i32) -> ()
  }) : () -> ()
  return
}
"""),
]


def case_named(name):
    return next(c for c in CASES if c[0] == name)


def lowered(case, retention="hybrid"):
    _, registry, text, *_ = case
    document = strictly_lowered(k.parse_text(text, registry=registry), retention)
    document.verify_semantics()
    return document


def the_operation(document, name):
    (found,) = [op for op in all_operations(document) if op.name == name]
    return found


def entry_argument_types(operation):
    regions = [operation.region(i) for i in range(operation.region_count())]
    return [[block.argument(j).type_value.spelling for j in range(block.argument_count())]
            for block in (region.block(0) for region in regions)]


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_the_operation_has_what_its_text_writes(name):
    _, _, _, op_name, results, attributes, arguments, _ = case_named(name)
    operation = the_operation(lowered(case_named(name)), op_name)
    assert [operation.result_type(i).spelling for i in range(operation.result_count())] == results
    assert dict(operation.attribute_snapshot()) == attributes
    assert entry_argument_types(operation) == arguments


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_every_output_reads_back_equal(name):
    case = case_named(name)
    document = lowered(case)
    outputs = {
        "canonical": document.canonical_bytes(),
        "custom": document.custom_bytes(),
        "preserving": document.preserving_bytes(),
    }
    assert outputs["preserving"] == case[2].encode()
    for form, output in outputs.items():
        for retention in ("hybrid", "semantic"):
            again = strictly_lowered(k.parse_bytes(output, registry=case[1]), retention)
            assert again.structurally_equal(document), (form, output.decode())


def refused(case):
    return isinstance(case[7], Refused)


@pytest.mark.parametrize("name", [c[0] for c in CASES if not refused(c)])
def test_upstream_reads_the_outputs_as_the_input(name, mlir_opt):
    case = case_named(name)
    document = lowered(case, "semantic")
    program = upstream_generic(mlir_opt, (case[7] or case[2]).encode())
    assert upstream_generic(mlir_opt, document.canonical_bytes()) == program
    assert upstream_generic(mlir_opt, document.custom_bytes()) == program


@pytest.mark.parametrize("name", [c[0] for c in CASES if refused(c)])
def test_upstream_refuses_the_outputs_for_the_reason_given(name, mlir_opt):
    # The input itself reads: only what the outputs leave out or misstate is
    # refused, for the case's reason.
    case = case_named(name)
    upstream_generic(mlir_opt, case[2].encode())
    document = lowered(case, "semantic")
    for output in (document.canonical_bytes(), document.custom_bytes()):
        run = subprocess.run([mlir_opt, "--allow-unregistered-dialect", "-"], input=output,
                             capture_output=True, timeout=120)
        assert run.returncode != 0
        assert case[7].error in run.stderr.decode(errors="replace").split("error:")[1]
