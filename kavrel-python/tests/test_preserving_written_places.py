"""Source-preserving output writes what an edit changed where the operation's
own form writes it, and keeps every other byte of the operation's text:

- A new attribute on an operation whose custom form writes no dictionary
  goes where upstream's form reads one: for linalg's named forms before
  their operand groups (`linalg.exp {a} ins(...)`, after the clauses that
  come first: `linalg.matmul indexing_maps = [...] {a} ins(...)`), for the
  others of linalg where each one reads it, and for the forms the registry
  reads by their shape before the colon of their type trailer
  (`math.absf %a {a} : f32`).
- A new callee of a call written in its custom form replaces its `@name`
  alone, as a property or as an attribute.
- Removing `arg_attrs` or `res_attrs` from a function written in its custom
  form takes out the dictionary after each argument or result alone.

Each case is the edit made by hand on the custom text. Its output must be
that text, byte for byte (so the comments in the operation stay), read
back into the edited document under both retentions, and mlir-opt must read
the text as Kavrel's canonical output of the edit. The same edit on
mlir-opt's generic form of the program must give output that mlir-opt reads
as the hand edit too."""

import pytest

import kavrel._kavrel as k
from conftest import all_operations, strictly_lowered, upstream_generic_chunks
from kavrel.config import RegistryConfig

BASELINE = k.DialectRegistry.baseline()
PRESETS = k.DialectRegistry.from_config(RegistryConfig(presets=k.DialectRegistry.preset_names()))
REGISTRIES = {"baseline": BASELINE, "presets": PRESETS}

# The values the edits set are those of `t.h`.
HOLDER = '  "t.h"() {note = "n", target = @alt, own = @dsum} : () -> ()\n'


def lowered(text, registry, retention="hybrid"):
    return strictly_lowered(k.parse_text(text, registry=registry), retention)


def find(document, name, index):
    return [op for op in all_operations(document) if op.name == name][index]


def held(document, key):
    return find(document, "t.h", 0).attribute_by_name(key)


def set_(command, name, index, key, as_name):
    def edit(document, transaction):
        spec = k.AttributeSpecHandle(held(document, key), as_name)
        getattr(transaction, command)(find(document, name, index), spec)
    return edit


def note(name, index=0):
    """A new attribute `t.note` on the `index`-th operation called `name`."""
    return set_("set_attribute", name, index, "note", "t.note")


def remove(command, name, index, as_name):
    def edit(document, transaction):
        getattr(transaction, command)(find(document, name, index), as_name)
    return edit


def replaced(text, *pairs):
    for old, new in pairs:
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    return text


# ---- linalg -----------------------------------------------------------------

LINALG = '''func.func @l(%f: f32, %a: tensor<3xf32>, %b: tensor<3xf32>, %m: tensor<3x3xf32>, %p: tensor<3x3x1xf32>) -> tensor<3xf32> {
''' + HOLDER + '''  // the exponential
  %0 = linalg.exp ins(%a : tensor<3xf32>) // in
         outs(%b : tensor<3xf32>) -> tensor<3xf32>
  %1 = linalg.matmul indexing_maps = [affine_map<(d0, d1, d2) -> (d2, d0)>, affine_map<(d0, d1, d2) -> (d2, d1)>, affine_map<(d0, d1, d2) -> (d0, d1)>] // maps
         ins(%m, %m : tensor<3x3xf32>, tensor<3x3xf32>) outs(%m : tensor<3x3xf32>) -> tensor<3x3xf32>
  %2 = linalg.fill ins(%f : f32) outs(%b : tensor<3xf32>) -> tensor<3xf32>
  %3 = linalg.add ins(%a, %b : tensor<3xf32>, tensor<3xf32>) outs(%b : tensor<3xf32>) -> tensor<3xf32>
  %4 = linalg.transpose ins(%m : tensor<3x3xf32>) outs(%m : tensor<3x3xf32>) permutation = [1, 0] // swapped
  %5 = linalg.map ins(%a : tensor<3xf32>) outs(%b : tensor<3xf32>) // body next
    (%x: f32, %y: f32) {
      linalg.yield %x : f32
    }
  %6 = linalg.softmax dimension(1) ins(%m : tensor<3x3xf32>) outs(%m : tensor<3x3xf32>) -> tensor<3x3xf32>
  %7 = linalg.pack %m padding_value(%f : f32) inner_dims_pos = [0] inner_tiles = [1] into %p : tensor<3x3xf32> -> tensor<3x3x1xf32>
  %8 = linalg.broadcast ins(%a : tensor<3xf32>) outs(%m : tensor<3x3xf32>) dimensions = [1]
  %9 = linalg.reduce ins(%m : tensor<3x3xf32>) outs(%a : tensor<3xf32>) dimensions = [1] // along rows
    (%x: f32, %y: f32) {
      linalg.yield %x : f32
    }
  %10 = linalg.matmul ins(%m, %m : tensor<3x3xf32>, tensor<3x3xf32>) outs(%m : tensor<3x3xf32>) -> tensor<3x3xf32>
  return %0 : tensor<3xf32>
}
func.func private @alt()
'''

NOTE = '{t.note = "n"}'

# (id, edits, (old, new) pairs that make the text edited by hand)
LINALG_CASES = [
    ("a named form after its name", [note("linalg.exp")],
     [("linalg.exp ins", f"linalg.exp {NOTE} ins")]),
    ("after the maps a named form writes first", [note("linalg.matmul", 0)],
     [("(d0, d1)>] // maps", f"(d0, d1)>] {NOTE} // maps")]),
    ("a fill", [note("linalg.fill")], [("linalg.fill ins", f"linalg.fill {NOTE} ins")]),
    ("an addition", [note("linalg.add")], [("linalg.add ins", f"linalg.add {NOTE} ins")]),
    ("after the permutation", [note("linalg.transpose")],
     [("[1, 0] // swapped", f"[1, 0] {NOTE} // swapped")]),
    ("before the arguments of a body", [note("linalg.map")],
     [("tensor<3xf32>) // body next", f"tensor<3xf32>) {NOTE} // body next")]),
    ("before the clause a form writes first", [note("linalg.softmax")],
     [("linalg.softmax dimension", f"linalg.softmax {NOTE} dimension")]),
    ("before a type trailer, past a colon in parentheses", [note("linalg.pack")],
     [("into %p :", f"into %p {NOTE} :")]),
    ("after the dimensions", [note("linalg.broadcast")],
     [("tensor<3x3xf32>) dimensions = [1]\n", f"tensor<3x3xf32>) dimensions = [1] {NOTE}\n")]),
    ("after the dimensions, before the body", [note("linalg.reduce")],
     [("[1] // along rows", f"[1] {NOTE} // along rows")]),
    ("two operations", [note("linalg.matmul", 1), note("linalg.exp")],
     [("linalg.exp ins", f"linalg.exp {NOTE} ins"),
      ("%10 = linalg.matmul ins", f"%10 = linalg.matmul {NOTE} ins")]),
]

# ---- shape forms ---------------------------------------------------------------

SHAPES = '''func.func @s(%a: f32, %c: complex<f32>, %t: tensor<3xf32>, %i: i32, %mem: memref<4xf32>) -> f32 {
''' + HOLDER + '''  %0 = math.absf %a : f32 // unary
  %1 = complex.add %c, // first
         %c : complex<f32>
  %2 = tosa.add %t, %t : (tensor<3xf32>, tensor<3xf32>) -> tensor<3xf32>
  %3 = llvm.add %i, %i overflow<nsw> : i32
  %4 = arith.addf %a, %a : f32
  %5 = math.fma %a, %a, %a : f32
  %6 = llvm.fneg %a : f32
  %7 = memref.assume_alignment %mem, 16 : memref<4xf32>
  return %a : f32
}
func.func private @alt()
'''

SHAPE_CASES = [
    ("a unary operand", [note("math.absf")], [("%a : f32 // unary", f"%a {NOTE} : f32 // unary")]),
    ("two operands across a comment", [note("complex.add")],
     [("%c : complex<f32>", f"%c {NOTE} : complex<f32>")]),
    ("a function type trailer", [note("tosa.add")],
     [("%t, %t : (", f"%t, %t {NOTE} : (")]),
    ("after a clause", [note("llvm.add")], [("overflow<nsw> :", f"overflow<nsw> {NOTE} :")]),
    ("operand clauses", [note("math.fma")], [("%a, %a, %a :", f"%a, %a, %a {NOTE} :")]),
    ("after a bare integer", [note("memref.assume_alignment")],
     [("%mem, 16 :", f"%mem, 16 {NOTE} :")]),
    ("a unary form of another dialect", [note("llvm.fneg")],
     [("llvm.fneg %a :", f"llvm.fneg %a {NOTE} :")]),
]

# A dialect mlir-opt does not ship: judged by the hand edit and the reading
# back alone.
STABLEHLO = '''func.func @h(%a: tensor<2xf32>) -> tensor<2xf32> {
''' + HOLDER + '''  %0 = stablehlo.add %a, %a : tensor<2xf32> // sum
  %1 = stablehlo.abs %0 : tensor<2xf32>
  return %1 : tensor<2xf32>
}
func.func private @alt()
'''

STABLEHLO_CASES = [
    ("two operands", [note("stablehlo.add")], [("%a, %a :", f"%a, %a {NOTE} :")]),
    ("one operand", [note("stablehlo.abs")], [("%0 :", f"%0 {NOTE} :")]),
]

# ---- callees ---------------------------------------------------------------------

CALLS = '''func.func @c(%a: i32) -> i32 {
''' + HOLDER + '''  %0 = func.call // the callee
      @dsum(%a) // its operand
      {t.k = 1 : i32} : (i32) -> i32 // and its type
  %1 = call @dsum(%0) : (i32) -> i32
  return %1 : i32
}
func.func private @dsum(i32) -> i32
func.func private @alt(i32) -> i32
'''

CALL_CASES = [
    ("a callee as an attribute", [set_("set_attribute", "func.call", 0, "target", "callee")],
     [("@dsum(%a)", "@alt(%a)")]),
    ("a callee as a property", [set_("set_property", "func.call", 0, "target", "callee")],
     [("@dsum(%a)", "@alt(%a)")]),
    ("a callee written short", [set_("set_property", "func.call", 1, "target", "callee")],
     [("call @dsum(%0)", "call @alt(%0)")]),
    ("a callee and an attribute", [set_("set_attribute", "func.call", 0, "target", "callee"),
                                   note("func.call", 0)],
     [("@dsum(%a)", "@alt(%a)"), ("{t.k = 1 : i32}", '{t.k = 1 : i32, t.note = "n"}')]),
    ("a callee and a new dictionary", [set_("set_property", "func.call", 1, "target", "callee"),
                                       note("func.call", 1)],
     [("call @dsum(%0) :", f"call @alt(%0) {NOTE} :")]),
    ("a callee set to its own", [set_("set_attribute", "func.call", 0, "own", "callee")], []),
]

# ---- argument and result attributes ------------------------------------------------

HEADERS = '''func.func @g(%a: i32 {t.k = 1 : i32}, // first
             %b: i32 {t.k = 2 : i32}) -> (i32 {t.r = 3 : i32} // result
    ) {
''' + HOLDER + '''  return %a : i32
}
func.func private @decl(i32 {t.k = 1 : i32}, // an input
                        f32) -> (i32 {t.r}, f32 {t.s}) // two results
func.func private @alt()
'''

HEADER_CASES = [
    ("arguments' attributes as an attribute", [remove("remove_attribute", "func.func", 0, "arg_attrs")],
     [(" {t.k = 1 : i32}, // first", ", // first"), (" {t.k = 2 : i32})", ")")]),
    ("arguments' attributes as a property", [remove("remove_property", "func.func", 0, "arg_attrs")],
     [(" {t.k = 1 : i32}, // first", ", // first"), (" {t.k = 2 : i32})", ")")]),
    ("results' attributes", [remove("remove_attribute", "func.func", 0, "res_attrs")],
     [("(i32 {t.r = 3 : i32} // result", "(i32 // result")]),
    ("a declaration's inputs", [remove("remove_property", "func.func", 1, "arg_attrs")],
     [("(i32 {t.k = 1 : i32}, // an input", "(i32, // an input")]),
    ("a declaration's results", [remove("remove_attribute", "func.func", 1, "res_attrs")],
     [("(i32 {t.r}, f32 {t.s})", "(i32, f32)")]),
    ("both, and an attribute", [remove("remove_attribute", "func.func", 1, "res_attrs"),
                                remove("remove_attribute", "func.func", 1, "arg_attrs"),
                                note("func.func", 1)],
     [("(i32 {t.r}, f32 {t.s}) // two", f"(i32, f32) attributes {NOTE} // two"),
      ("(i32 {t.k = 1 : i32}, // an input", "(i32, // an input")]),
]

# (text, its cases, the registries that read its custom form, whether
#  mlir-opt reads the program)
TABLES = {
    "linalg": (LINALG, LINALG_CASES, ["presets"], True),
    "shapes": (SHAPES, SHAPE_CASES, ["presets"], True),
    "stablehlo": (STABLEHLO, STABLEHLO_CASES, ["presets"], False),
    "calls": (CALLS, CALL_CASES, ["baseline", "presets"], True),
    "headers": (HEADERS, HEADER_CASES, ["baseline", "presets"], True),
}

CUSTOM = [(table, registry) for table, (_, _, registries, _) in TABLES.items()
          for registry in registries]


def commit(document, edits):
    with document.edit() as transaction:
        for edit in edits:
            edit(document, transaction)


def edited(text, registry, edits):
    document = lowered(text, REGISTRIES[registry])
    commit(document, edits)
    document.verify_semantics()
    return document


@pytest.mark.parametrize("table, registry", CUSTOM, ids=[f"{t}-{r}" for t, r in CUSTOM])
def test_custom_forms_write_the_hand_edit_byte_for_byte(table, registry):
    text, cases, _, _ = TABLES[table]
    for name, edits, pairs in cases:
        document = edited(text, registry, edits)
        expected = replaced(text, *pairs)
        output = document.preserving_bytes().decode()
        assert output == expected, f"{name}:\n{output}"
        for retention in ("hybrid", "semantic"):
            again = lowered(output, REGISTRIES[registry], retention)
            assert again.structurally_equal(document), name


def generic_form(mlir_opt, text):
    """mlir-opt's generic form of the program."""
    (generic,) = upstream_generic_chunks(mlir_opt, [text])
    return generic + "\n"


@pytest.mark.parametrize("registry", REGISTRIES)
@pytest.mark.parametrize("table", [t for t, v in TABLES.items() if v[3]])
def test_mlir_opt_reads_every_output_as_the_hand_edit(mlir_opt, table, registry):
    """The outputs of the edit on the custom text (where the registry reads
    it) and on mlir-opt's generic form: mlir-opt reads each as the text
    edited by hand, and the generic form's output reads back into its
    edited document under both retentions."""
    text, cases, registries, _ = TABLES[table]
    generic = generic_form(mlir_opt, text)
    columns = {"generic": generic}
    if registry in registries:
        columns["custom"] = text
    hand = upstream_generic_chunks(mlir_opt, [replaced(text, *c[2]) for c in cases])
    for form, source in columns.items():
        documents = [edited(source, registry, edits) for _, edits, _ in cases]
        outputs = [d.preserving_bytes().decode() for d in documents]
        for (name, *_), document, output in zip(cases, documents, outputs):
            for retention in ("hybrid", "semantic"):
                again = lowered(output, REGISTRIES[registry], retention)
                assert again.structurally_equal(document), f"{name}, {form}:\n{output}"
        readings = upstream_generic_chunks(mlir_opt, outputs)
        for (name, *_), by_hand, reading, output in zip(cases, hand, readings, outputs):
            assert by_hand is not None and reading == by_hand, f"{name}, {form}:\n{output}"


@pytest.mark.parametrize("table", [t for t, v in TABLES.items() if v[2] == ["presets"]])
def test_the_baseline_does_not_read_the_custom_forms(table):
    text = TABLES[table][0]
    file = k.parse_text(text, registry=BASELINE)
    assert all(d.message.startswith("unknown custom operation") for d in file.diagnostics)
    assert file.diagnostics
