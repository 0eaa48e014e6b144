"""A brace group where an operation's form reads no attribute dictionary (a
second dictionary, a second `attrs` clause, a dictionary in a place the
form writes none) is refused, as upstream refuses it, in every shape:
operand clauses, region clauses, the plain custom shapes, function headers
with `attributes {...}`, calls, branches, modules and the generic form.
Nothing the user wrote is dropped: a refused operation gives a diagnostic
and no strict document; a shape's refusal names the operation, that of a
built-in form or of the generic form what follows the dictionary.
The dictionaries a form does read still read, all of them: linalg's before
its operand groups and after its last clause, linalg.generic's pair before
its operand groups and its one `attrs = {...}`, OpenACC's after the
results, a loop's after its region, a function's after `attributes`.

mlir-opt, where installed, judges each case: it refuses every REFUSED input
and reads every ACCEPTED one, and reads Kavrel's canonical and custom
outputs of it as the same program."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import (
    all_operations,
    case_named,
    strictly_lowered,
    upstream_generic,
    upstream_verdicts,
)

PRESETS = k.DialectRegistry.from_config(RegistryConfig(
    presets=["func", "arith", "scf", "linalg", "acc", "tosa", "cf"]))


def reduce_any(dictionaries):
    return ("func.func @f(%a: tensor<3xi1>) -> tensor<1xi1> {\n"
            f"  %0 = tosa.reduce_any %a {dictionaries} : (tensor<3xi1>) -> tensor<1xi1>\n"
            "  return %0 : tensor<1xi1>\n}\n")


def concat(dictionaries):
    return ("func.func @f(%a: tensor<3xf32>) -> tensor<6xf32> {\n"
            f"  %0 = tosa.concat %a, %a {dictionaries} : (tensor<3xf32>, tensor<3xf32>) ->"
            " tensor<6xf32>\n  return %0 : tensor<6xf32>\n}\n")


def matmul(clauses):
    """linalg.matmul on 4x4 tensors; T in `clauses` is that type."""
    return ("func.func @f(%a: tensor<4x4xf32>, %b: tensor<4x4xf32>) -> tensor<4x4xf32> {\n"
            "  %r = linalg.matmul " + clauses.replace("T", "tensor<4x4xf32>") +
            "\n  return %r : tensor<4x4xf32>\n}\n")


MATMUL_GROUPS = "ins(%a, %a : T, T) outs(%b : T)"


def copyin(clauses):
    return ("func.func @f(%a: memref<f32>) {\n"
            f"  %0 = acc.copyin varPtr(%a : memref<f32>) {clauses}\n  return\n}}\n")


GENERIC = ("#map = affine_map<(d0) -> (d0)>\n"
           "func.func @f(%a: tensor<4xf32>, %b: tensor<4xf32>) -> tensor<4xf32> {{\n"
           "  %r = linalg.generic {{indexing_maps = [#map, #map], iterator_types = [\"parallel\"]}}"
           "{leading} ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>){clauses} {{\n"
           "  ^bb0(%x: f32, %y: f32):\n    linalg.yield %x : f32\n  }} -> tensor<4xf32>\n"
           "  return %r : tensor<4xf32>\n}}\n")


def generic(leading="", clauses=""):
    return GENERIC.format(leading=leading, clauses=clauses)


def loop(trailer, header=""):
    return ("func.func @f(%l: index) {\n  scf.for" + header + " %i = %l to %l step %l {\n  }" +
            trailer + "\n  return\n}\n")


def switch(dictionaries):
    return ("func.func @s(%i: index) {\n  scf.index_switch %i" + dictionaries +
            "\n  case 2 {\n    scf.yield\n  }\n  default {\n    scf.yield\n  }\n  return\n}\n")


def addi(dictionaries):
    return ("func.func @f(%a: i32) -> i32 {\n"
            f"  %0 = arith.addi %a, %a {dictionaries} : i32\n  return %0 : i32\n}}\n")


def function(header):
    return "func.func @g()" + header + " {\n  return\n}\n"


def call(dictionaries):
    return ("func.func @g() {\n  return\n}\nfunc.func @f() {\n"
            f"  func.call @g() {dictionaries} : () -> ()\n  return\n}}\n")


def branches(terminator):
    return "func.func @f(%c: i1) {\n  " + terminator + "\n^bb1:\n  return\n}\n"


def unregistered(dictionaries):
    return "func.func @f() {\n  \"x.y\"() " + dictionaries + " : () -> ()\n  return\n}\n"


# (name, input, the operation refused)
REFUSED = [
    ("operand clauses: a second dictionary",
     reduce_any("{axis = 0 : i32} {keep = 1 : i32}"), "tosa.reduce_any"),
    ("operand clauses: the same name in a second dictionary",
     reduce_any("{axis = 0 : i32} {axis = 1 : i32}"), "tosa.reduce_any"),
    ("operand clauses: an empty second dictionary", reduce_any("{axis = 0 : i32} {}"),
     "tosa.reduce_any"),
    ("operand clauses: a second dictionary after a list of operands",
     concat("{axis = 0 : i32} {b}"), "tosa.concat"),
    ("operand clauses: a third dictionary on linalg",
     matmul("{a} " + MATMUL_GROUPS + " {b} {c} -> T"), "linalg.matmul"),
    ("operand clauses: two dictionaries before linalg's operand groups",
     matmul("{a} {b} " + MATMUL_GROUPS + " -> T"), "linalg.matmul"),
    ("operand clauses: a second dictionary after OpenACC's results",
     copyin("-> memref<f32> {x} {y}"), "acc.copyin"),
    ("operand clauses: a dictionary before OpenACC's results",
     copyin("{x} -> memref<f32>"), "acc.copyin"),
    ("region clauses: a second attrs clause",
     generic(clauses=" attrs = {foo = 1 : i32} attrs = {bar = 2 : i32}"), "linalg.generic"),
    ("region clauses: a third dictionary before linalg.generic's operand groups",
     generic(leading=" {foo} {bar}"), "linalg.generic"),
    ("region clauses: a dictionary among linalg.generic's operand groups",
     generic(clauses=" {foo}"), "linalg.generic"),
    ("region clauses: a second dictionary after the region", loop(" {a} {b}"), "scf.for"),
    ("region clauses: a dictionary before a loop's header", loop("", header=" {a}"), "scf.for"),
    ("region clauses: a second dictionary after the switch's operand", switch(" {a} {b}"),
     "scf.index_switch"),
    ("plain shape: a second dictionary", addi("{x} {y}"), "arith.addi"),
    ("function header: a second dictionary after attributes", function(" attributes {a} {b}"),
     None),
    ("function header: attributes twice", function(" attributes {a} attributes {b}"), None),
    ("generic form: a second dictionary", unregistered("{a} {b}"), None),
    ("call: a second dictionary", call("{a} {b}"), None),
    ("branch: a second dictionary", branches("cf.br ^bb1 {a} {b}"), None),
    ("conditional branch: a second dictionary", branches("cf.cond_br %c, ^bb1, ^bb1 {a} {b}"),
     None),
    ("module: a second dictionary after attributes", "module attributes {a} {b} {\n}\n", None),
]

# What the refusal of a second dictionary names: for the built-in forms and
# the generic form, what follows it; for scf.index_switch, the operation, and
# then the words after it.
NAMED = [
    ("function header: a second dictionary after attributes", ["unknown custom operation `b`"]),
    ("generic form: a second dictionary", ["unknown custom operation `b`"]),
    ("call: a second dictionary", ["unknown custom operation `b`"]),
    ("branch: a second dictionary", ["unknown custom operation `b`"]),
    ("conditional branch: a second dictionary", ["unknown custom operation `b`"]),
    ("module: a second dictionary after attributes", ["unknown custom operation `b`"]),
    ("region clauses: a second dictionary after the switch's operand",
     ["custom operation `scf.index_switch` does not match registered shape `region_clauses`",
      "unknown custom operation `case`", "unknown custom operation `default`"]),
]

# (name, input, the operation, its attributes)
# (name, input, the operation, its attributes, whether mlir-opt reads
#  Kavrel's canonical and custom outputs: False where they leave out what the
#  presets do not describe (linalg's implied maps and body, OpenACC's data
#  clause, the switch's cases), which upstream refuses for other reasons)
ACCEPTED = [
    ("operand clauses: one dictionary", reduce_any("{axis = 0 : i32}"), "tosa.reduce_any",
     {"axis": "0 : i32"}, True),
    ("operand clauses: linalg's dictionaries around its operand groups",
     matmul("{tag_one} " + MATMUL_GROUPS + " {tag_two} -> T"), "linalg.matmul",
     {"tag_one": "unit", "tag_two": "unit"}, False),
    ("operand clauses: linalg's dictionary after its operand groups",
     matmul(MATMUL_GROUPS + " {tag_two} -> T"), "linalg.matmul", {"tag_two": "unit"}, False),
    ("operand clauses: OpenACC's dictionary after its results",
     copyin("-> memref<f32> {tag_one}"), "acc.copyin", {"tag_one": "unit"}, False),
    ("region clauses: linalg.generic's second dictionary before its operand groups",
     generic(leading=" {tag_one}"), "linalg.generic", {"tag_one": "unit"}, False),
    ("region clauses: linalg.generic's attrs clause",
     generic(clauses=" attrs = {tag_one = 1 : i32}"), "linalg.generic", {"tag_one": "1 : i32"},
     False),
    ("region clauses: a dictionary after the region", loop(" {tag_one}"), "scf.for",
     {"tag_one": "unit"}, False),
    ("region clauses: the switch's dictionary after its operand", switch(" {tag_one}"),
     "scf.index_switch", {"tag_one": "unit"}, False),
    ("plain shape: one dictionary", addi("{tag_one}"), "arith.addi", {"tag_one": "unit"}, True),
    ("function header: attributes", function(" attributes {tag_one}"), "func.func",
     {"tag_one": "unit"}, True),
    ("generic form: one dictionary", unregistered("{tag_one}"), "x.y", {"tag_one": "unit"}, True),
]


def test_upstream_refuses_the_refused_forms(mlir_opt):
    verdicts = upstream_verdicts(mlir_opt, [c[1] for c in REFUSED])
    assert [c[0] for c in REFUSED if verdicts[c[1]]] == []


@pytest.mark.parametrize("name", [c[0] for c in REFUSED])
def test_refused_forms_give_no_strict_document(name):
    _, text, operation = case_named(REFUSED, name)
    file = k.parse_text(text, registry=PRESETS)
    result = file.lower_strict("hybrid")
    assert result.document is None
    messages = [d.message for d in file.diagnostics] + [d.message for d in result.diagnostics]
    assert messages
    if operation is not None:
        assert any(f"`{operation}`" in m for m in messages), messages
    # The text stays as written, and best effort still gives a document.
    assert file.original_bytes() == text.encode()
    assert file.lower_best_effort("hybrid").document is not None


@pytest.mark.parametrize(("name", "messages"), NAMED, ids=[c[0] for c in NAMED])
def test_the_refusal_names_what_it_names(name, messages):
    _, text, operation = case_named(REFUSED, name)
    found = [d.message for d in k.parse_text(text, registry=PRESETS).diagnostics]
    for message in messages:
        assert message in found, found
    if operation is None:
        # Nothing names an operation the registry describes.
        assert not any("custom operation `" + word in " ".join(found)
                       for word in ("func.", "cf.", "builtin.", "module`")), found


@pytest.mark.parametrize("name", [c[0] for c in ACCEPTED])
def test_accepted_forms_hold_every_dictionary(name):
    _, text, operation, attributes, _ = case_named(ACCEPTED, name)
    document = strictly_lowered(k.parse_text(text, registry=PRESETS))
    document.verify_semantics()
    (found,) = [op for op in all_operations(document) if op.name == operation]
    snapshot = dict(found.attribute_snapshot())
    assert {key: snapshot.get(key) for key in attributes} == attributes
    assert document.preserving_bytes() == text.encode()


@pytest.mark.parametrize("name", [c[0] for c in ACCEPTED])
def test_upstream_reads_the_accepted_forms_as_kavrel_writes_them(name, mlir_opt):
    _, text, _, attributes, compared = case_named(ACCEPTED, name)
    program = upstream_generic(mlir_opt, text.encode())
    # Upstream holds every attribute Kavrel holds: no dictionary is left out
    # on either side.
    for key in attributes:
        assert key.encode() in program, program.decode()
    if compared:
        document = strictly_lowered(k.parse_text(text, registry=PRESETS), "semantic")
        assert upstream_generic(mlir_opt, document.canonical_bytes()) == program
        assert upstream_generic(mlir_opt, document.custom_bytes()) == program
