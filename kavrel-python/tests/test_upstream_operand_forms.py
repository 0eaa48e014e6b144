"""Forms that mlir-opt prints for operations of the presets: several operands
typed by a bare type list (`scf.yield %a, %b : i32, f32`), scf.condition,
scf.reduce without regions, stablehlo.composite, and the keyword clauses
beside an operation's operands (`overflow<nsw>`, `fastmath<fast>`, `exact`,
`nneg`, `disjoint`, a rounding mode) or after its dictionary (the value of
`ub.poison <#ub.poison> : i32`), which lower to the properties that the
generic form writes. Each program lowers strictly under the registry of all
presets and verifies; its canonical, custom and source-preserving outputs
read back into an equal document; and LLVM's mlir-opt, where it is
installed, reads the same program from every output as from the original."""

import subprocess

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import all_operations as operations, strictly_lowered, upstream_verdicts

ALL = k.DialectRegistry.from_config(RegistryConfig(presets=list(k.DialectRegistry.preset_names())))


def lowered(text):
    document = strictly_lowered(k.parse_text(text, registry=ALL))
    document.verify_semantics()
    return document


def execute_region(values, types):
    """A function whose scf.execute_region (in generic form, whose results
    the custom form would leave untyped) yields `values`."""
    # A second argument of each type, so that an operand can be rewired.
    arguments = ", ".join(f"{v}: {t}, {v}_other: {t}" for v, t in zip(values, types))
    listed = ", ".join(types)
    if not values:
        return ("func.func @f() {\n"
                '  "scf.execute_region"() ({\n    scf.yield\n  }) : () -> ()\n'
                "  return\n}\n")
    results = f"%r:{len(values)}" if len(values) > 1 else "%r"
    returned = ", ".join(f"%r#{i}" for i in range(len(values))) if len(values) > 1 else "%r"
    return (f"func.func @f({arguments}) -> ({listed}) {{\n"
            f'  {results} = "scf.execute_region"() ({{\n'
            f"    scf.yield {', '.join(values)} : {listed}\n"
            f"  }}) : () -> ({listed})\n"
            f"  return {returned} : {listed}\n}}\n")


WHILE = """func.func @w(%x: i32, %y: f32, %go: i1) -> (i32, f32) {
  %r:2 = "scf.while"(%x, %y) ({
  ^bb0(%a: i32, %b: f32):
    %c = "t.cond"(%a) : (i32) -> i1
    scf.condition(%c) %a, %b : i32, f32
  }, {
  ^bb0(%a: i32, %b: f32):
    scf.yield %a, %b : i32, f32
  }) : (i32, f32) -> (i32, f32)
  return %r#0, %r#1 : i32, f32
}
"""

WHILE_WITHOUT_VALUES = """func.func @w(%go: i1) {
  "scf.while"() ({
    %c = "t.cond"() : () -> i1
    scf.condition(%c)
  }, {
    scf.yield
  }) : () -> ()
  return
}
"""

WHILE_OF_ONE = """func.func @w(%x: index, %go: i1) -> index {
  %r = "scf.while"(%x) ({
  ^bb0(%a: index):
    %c = "t.cond"(%a) : (index) -> i1
    scf.condition(%c) {t.mark} %a : index
  }, {
  ^bb0(%a: index):
    scf.yield %a : index
  }) : (index) -> index
  return %r : index
}
"""

PARALLEL = """func.func @p(%lb: index, %ub: index, %st: index, %init: f32) -> f32 {
  "scf.parallel"(%lb, %ub, %st) <{operandSegmentSizes = array<i32: 1, 1, 1, 0>}> ({
  ^bb0(%i: index):
    "t.use"(%i) : (index) -> ()
    scf.reduce
  }) : (index, index, index) -> ()
  %r = "scf.parallel"(%lb, %ub, %st, %init) <{operandSegmentSizes = array<i32: 1, 1, 1, 1>}> ({
  ^bb0(%i: index):
    %v = "t.value"(%i) : (index) -> f32
    scf.reduce(%v : f32) {
    ^bb0(%l: f32, %m: f32):
      %s = arith.addf %l, %m fastmath<fast> : f32
      scf.reduce.return %s : f32
    }
  }) : (index, index, index, f32) -> f32
  return %r : f32
}
"""

# Two arguments of each type, so that an operand can be rewired to another.
ARGUMENTS = ("%i: i32, %j: i32, %l: i64, %l2: i64, %x: f32, %y: f32, %d: f64, %d2: f64, "
             "%h: f16, %h2: f16, %c: complex<f32>, %e: complex<f32>")


def one_operation(line):
    return f"func.func @k({ARGUMENTS}) {{\n  {line}\n  return\n}}\n"


# (id, operation line, the properties it lowers to)
CLAUSES = [
    ("addi-overflow", "%r = arith.addi %i, %j overflow<nsw> : i32",
     [("overflowFlags", "#arith.overflow<nsw>")]),
    ("subi-two-flags", "%r = arith.subi %i, %j overflow<nsw, nuw> : i32",
     [("overflowFlags", "#arith.overflow<nsw, nuw>")]),
    ("muli-flags-and-dictionary", "%r = arith.muli %i, %j overflow<nuw> {t = 1 : i32} : i32",
     [("overflowFlags", "#arith.overflow<nuw>")]),
    ("shli-overflow", "%r = arith.shli %i, %j overflow<nsw> : i32",
     [("overflowFlags", "#arith.overflow<nsw>")]),
    ("trunci-overflow", "%r = arith.trunci %l overflow<nsw> : i64 to i32",
     [("overflowFlags", "#arith.overflow<nsw>")]),
    ("addf-fastmath", "%r = arith.addf %x, %y fastmath<contract> : f32",
     [("fastmath", "#arith.fastmath<contract>")]),
    ("negf-two-flags", "%r = arith.negf %x fastmath<nnan,ninf> : f32",
     [("fastmath", "#arith.fastmath<nnan,ninf>")]),
    ("maximumf-fastmath", "%r = arith.maximumf %x, %y fastmath<nnan> : f32",
     [("fastmath", "#arith.fastmath<nnan>")]),
    ("extf-fastmath", "%r = arith.extf %h fastmath<fast> : f16 to f32",
     [("fastmath", "#arith.fastmath<fast>")]),
    ("truncf-rounding", "%r = arith.truncf %d to_nearest_away : f64 to f32",
     [("roundingmode", "4 : i32")]),
    ("truncf-rounding-and-fastmath",
     "%r = arith.truncf %d toward_zero fastmath<afn> : f64 to f32",
     [("fastmath", "#arith.fastmath<afn>"), ("roundingmode", "3 : i32")]),
    ("divf-rounding", "%r = arith.divf %x, %y to_nearest_away : f32",
     [("roundingmode", "4 : i32")]),
    ("mulf-rounding-and-fastmath", "%r = arith.mulf %x, %y upward fastmath<fast> : f32",
     [("fastmath", "#arith.fastmath<fast>"), ("roundingmode", "2 : i32")]),
    ("divui-exact", "%r = arith.divui %i, %j exact : i32", [("isExact", "unit")]),
    ("extui-nneg", "%r = arith.extui %i nneg : i32 to i64", [("nonNeg", "unit")]),
    ("without-clauses", "%r = arith.addf %x, %y : f32", []),
    ("llvm-mul-flags", "%r = llvm.mul %i, %j overflow<nsw, nuw> : i32",
     [("overflowFlags", "3 : i32")]),
    ("llvm-trunc-flag", "%r = llvm.trunc %l overflow<nuw> : i64 to i32",
     [("overflowFlags", "2 : i32")]),
    ("llvm-or-disjoint", "%r = llvm.or disjoint %i, %j : i32", [("isDisjoint", "unit")]),
    ("llvm-udiv-exact", "%r = llvm.udiv exact %i, %j : i32", [("isExact", "unit")]),
    ("llvm-zext-nneg", "%r = llvm.zext nneg %i : i32 to i64", [("nonNeg", "unit")]),
    ("math-powf-fastmath", "%r = math.powf %x, %y fastmath<fast> : f32",
     [("fastmath", "#arith.fastmath<fast>")]),
    ("math-absf-fastmath", "%r = math.absf %x fastmath<reassoc,nsz> : f32",
     [("fastmath", "#arith.fastmath<reassoc,nsz>")]),
    ("math-fma-fastmath", "%r = math.fma %x, %y, %x fastmath<contract> : f32",
     [("fastmath", "#arith.fastmath<contract>")]),
    ("complex-add-fastmath", "%r = complex.add %c, %e fastmath<fast> : complex<f32>",
     [("fastmath", "#arith.fastmath<fast>")]),
    # The value that ub.poison's short form leaves to its default.
    ("poison-value", "%r = ub.poison <#ub.poison> : i32", [("value", "#ub.poison")]),
    ("poison-value-spaced", "%r = ub.poison < #ub.poison > : vector<4xi64>",
     [("value", "#ub.poison")]),
    ("poison-value-empty-body", "%r = ub.poison <#ub.poison<>> : complex<f32>",
     [("value", "#ub.poison<>")]),
    ("poison-value-after-dictionary", "%r = ub.poison {t = 1 : i32} <#ub.poison> : f32",
     [("value", "#ub.poison")]),
    ("poison-short", "%r = ub.poison : i32", []),
]

# (id, program)
PROGRAMS = [
    ("yield-none", execute_region([], [])),
    ("yield-one", execute_region(["%a"], ["i32"])),
    ("yield-two", execute_region(["%a", "%b"], ["i32", "f32"])),
    ("yield-three", execute_region(["%a", "%b", "%c"], ["i32", "f32", "index"])),
    ("while", WHILE),
    ("while-without-values", WHILE_WITHOUT_VALUES),
    ("while-of-one", WHILE_OF_ONE),
    ("parallel", PARALLEL),
] + [(name, one_operation(line)) for name, line, _ in CLAUSES]


def rendered_anew(text):
    """The document and its source-preserving output after an edit that
    writes every operation with results or attributes anew: result types
    and attributes set to themselves (which writes the operation in generic
    form), operands rewired to themselves (which keeps its custom form)."""
    document = lowered(text)
    with document.edit() as edit:
        for operation in operations(document):
            for i in range(operation.attribute_count()):
                edit.set_attribute(operation, k.AttributeSpecHandle(operation.attribute(i)))
            if operation.result_count() > 0:
                types = [operation.result_type(i) for i in range(operation.result_count())]
                edit.replace_result_types(operation, types)
    return document, document.preserving_bytes()


def rewired(text):
    """The document and its source-preserving output after every operand of
    every operation written in a form of the presets is rewired to another
    argument of the function of the same type, which writes the operation
    anew in its custom form."""
    document = lowered(text)
    (function,) = [op for op in operations(document) if op.name == "func.func"]
    entry = function.region(0).block(0)
    arguments = [entry.argument(i) for i in range(entry.argument_count())]
    rewires = 0
    with document.edit() as edit:
        for operation in operations(document):
            if not operation.name.startswith(("arith.", "llvm.", "math.", "complex.", "scf.")):
                continue
            for i in range(operation.operand_count()):
                current = operation.operand(i)
                others = [a for a in arguments if a != current
                          and a.type_value.spelling == current.type_value.spelling]
                if others:
                    edit.rewire_operand(operation, i, others[0])
                    rewires += 1
    return document, document.preserving_bytes(), rewires


def outputs(text):
    document = lowered(text)
    return [("canonical", document, document.canonical_bytes()),
            ("custom", document, document.custom_bytes()),
            ("preserving", *rendered_anew(text)),
            ("rewired", *rewired(text)[:2])]


@pytest.mark.parametrize("text", [p[1] for p in PROGRAMS], ids=[p[0] for p in PROGRAMS])
def test_outputs_read_back_into_an_equal_document(text):
    for form, document, output in outputs(text):
        again = lowered(output.decode())
        assert again.structurally_equal(document), (form, output.decode())


def upstream_programs(mlir_opt, texts):
    """mlir-opt's generic printing of each text, from one run over all of
    them as `// -----` chunks; a refused text stops the run."""
    run = subprocess.run(
        [mlir_opt, "--allow-unregistered-dialect", "--split-input-file",
         "--mlir-print-op-generic", "--mlir-print-local-scope", "-"],
        input="\n// -----\n".join(texts).encode(), capture_output=True, timeout=300)
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    chunks = run.stdout.decode().split("// -----\n")
    assert len(chunks) == len(texts)
    return chunks


@pytest.mark.parametrize("text", [p[1] for p in PROGRAMS], ids=[p[0] for p in PROGRAMS])
def test_upstream_reads_the_same_program_from_every_output(mlir_opt, text):
    forms = outputs(text)
    # The rewired output stands for the edited document, whose canonical
    # output is read last.
    edited = forms[-1][1]
    texts = [text] + [output.decode() for _, _, output in forms] + [
        edited.canonical_bytes().decode()]
    original, *read, edited_program = upstream_programs(mlir_opt, texts)
    for (form, _, output), program in zip(forms, read):
        expected = edited_program if form == "rewired" else original
        assert program == expected, (form, output.decode())
    # Only a program without operands to rewire stays the same.
    assert (edited_program != original) == (rewired(text)[2] > 0)


@pytest.mark.parametrize(("line", "properties"), [c[1:] for c in CLAUSES],
                         ids=[c[0] for c in CLAUSES])
def test_clauses_lower_to_properties(line, properties):
    document = lowered(one_operation(line))
    name = line.split("=", 1)[1].split()[0]
    (operation,) = [op for op in operations(document) if op.name == name]
    assert operation.property_snapshot() == properties


def test_the_condition_is_an_i1_and_the_bare_list_types_the_values():
    document = lowered(WHILE)
    (condition,) = [op for op in operations(document) if op.name == "scf.condition"]
    assert condition.function_type().spelling == "(i1, i32, f32) -> ()"
    yields = [op for op in operations(document) if op.name == "scf.yield"]
    assert [y.function_type().spelling for y in yields] == ["(i32, f32) -> ()"]


def test_reduce_without_regions_has_none():
    document = lowered(PARALLEL)
    reduces = [op for op in operations(document) if op.name == "scf.reduce"]
    assert [r.region_count() for r in reduces] == [0, 1]
    assert [r.function_type().spelling for r in reduces] == ["() -> ()", "(f32) -> ()"]


COMPOSITE = """func.func @c(%a: tensor<2xf32>, %b: tensor<f32>) -> tensor<2xf32> {
  %r = stablehlo.composite "my.op" %a, %b {decomposition = @d, version = 1 : i32} : (tensor<2xf32>, tensor<f32>) -> tensor<2xf32>
  return %r : tensor<2xf32>
}
"""


def test_a_composite_keeps_its_name():
    document = lowered(COMPOSITE)
    (composite,) = [op for op in operations(document) if op.name == "stablehlo.composite"]
    assert composite.attribute_by_name("name").spelling == '"my.op"'
    assert composite.attribute_by_name("decomposition").spelling == "@d"
    assert composite.function_type().spelling == "(tensor<2xf32>, tensor<f32>) -> tensor<2xf32>"
    for form, again_document, output in outputs(COMPOSITE):
        assert lowered(output.decode()).structurally_equal(again_document), form


def test_a_comment_is_no_part_of_the_poison_value():
    document = lowered(one_operation("%r = ub.poison < // the value\n    #ub.poison> : f16"))
    (poison,) = [op for op in operations(document) if op.name == "ub.poison"]
    assert poison.property_snapshot() == [("value", "#ub.poison")]
    assert '"ub.poison"() <{value = #ub.poison}> : () -> f16' in document.canonical_bytes().decode()


# Clauses in another order, of another operation, with flags the clause
# does not have, or in the other place: mlir-opt refuses each.
REFUSED = [
    "%r = arith.truncf %d fastmath<fast> to_nearest_even : f64 to f32",
    "%r = arith.addi %i, %j fastmath<fast> : i32",
    "%r = arith.addf %x, %y fastmath<bogus> : f32",
    "%r = arith.addi %i, %j overflow<> : i32",
    "%r = llvm.or %i, %j disjoint : i32",
    "%r = arith.divf %x, %y exact : f32",
    "%r = ub.poison <#ub.poison> {t = 1 : i32} : f32",
    "%r = ub.poison <> : f32",
    "%r = ub.poison <1 : i32> : f32",
]


@pytest.mark.parametrize("line", REFUSED)
def test_clauses_an_operation_does_not_take_are_refused(line):
    file = k.parse_text(one_operation(line), registry=ALL)
    assert [d.kind for d in file.diagnostics] == ["parser.ShapeMismatch"]
    assert file.lower_strict().document is None


def test_upstream_refuses_them_too(mlir_opt):
    texts = [one_operation(line) for line in REFUSED]
    assert upstream_verdicts(mlir_opt, texts) == {text: False for text in texts}
