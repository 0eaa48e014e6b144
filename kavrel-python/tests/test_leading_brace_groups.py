"""What a brace group is before an operation's first region, and after the
results that end its operand clauses, as upstream reads each form: where the
form reads its attribute dictionary it is that dictionary, empty braces `{}`
included (after `scf.index_switch`'s operand, after `linalg.generic`'s
traits, after an OpenACC recipe's word `attributes`, after `acc.copyin`'s
results); where the form writes no region (anywhere before the `case N` or
`default` of `scf.index_switch`, before a recipe's `init`) it is no region,
and the operation is refused rather than given a region upstream does not
see.

mlir-opt, where installed, judges each case: it reads every ACCEPTED input
with the regions Kavrel gives the operation, and an attribute added by an
edit lands in the dictionary the braces are; it refuses every REFUSED
input."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import (
    all_operations,
    case_named,
    only_operation,
    strictly_lowered,
    upstream_generic,
    upstream_verdicts,
)

PRESETS = k.DialectRegistry.from_config(
    RegistryConfig(presets=["func", "arith", "scf", "linalg", "acc"]))


def switch(header, cases="  case 2 {\n    scf.yield\n  }\n"):
    return ("func.func @s(%i: index) {\n  scf.index_switch %i" + header + "\n" + cases +
            "  default {\n    scf.yield\n  }\n  return\n}\n")


def valued_switch(header):
    return ("func.func @s(%i: index) -> i32 {\n  %c = arith.constant 1 : i32\n"
            "  %r = scf.index_switch %i" + header + "\n  case 2 {\n    scf.yield %c : i32\n  }\n"
            "  default {\n    scf.yield %c : i32\n  }\n  return %r : i32\n}\n")


def generic(dictionaries):
    return ("#map = affine_map<(d0) -> (d0)>\n"
            "func.func @g(%a: tensor<4xf32>, %b: tensor<4xf32>) -> tensor<4xf32> {\n"
            "  %r = linalg.generic {indexing_maps = [#map, #map], iterator_types = [\"parallel\"]}"
            + dictionaries + " ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>) {\n"
            "  ^bb0(%x: f32, %y: f32):\n    linalg.yield %x : f32\n  } -> tensor<4xf32>\n"
            "  return %r : tensor<4xf32>\n}\n")


def recipe(header):
    return ("acc.private.recipe @p : memref<i32>" + header + " init {\n"
            "^bb0(%a: memref<i32>):\n  acc.yield %a : memref<i32>\n}\n"
            "func.func @f() {\n  return\n}\n")


def copyin(clauses):
    return ("func.func @f(%a: memref<f32>) {\n"
            f"  %0 = acc.copyin varPtr(%a : memref<f32>) {clauses}\n  return\n}}\n")


def matmul(clauses):
    """linalg.matmul on 4x4 tensors; T in `clauses` is that type."""
    return ("func.func @f(%a: tensor<4x4xf32>, %b: tensor<4x4xf32>) -> tensor<4x4xf32> {\n"
            "  %r = linalg.matmul " + clauses.replace("T", "tensor<4x4xf32>") +
            "\n  return %r : tensor<4x4xf32>\n}\n")


def map_body(dictionaries):
    return ("func.func @f(%a: tensor<4xf32>, %b: tensor<4xf32>) -> tensor<4xf32> {\n"
            "  %r = linalg.map ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>)" + dictionaries +
            " (%x: f32, %y: f32) {\n    linalg.yield %x : f32\n  }\n"
            "  return %r : tensor<4xf32>\n}\n")


TRAITS = {"indexing_maps": "[#map, #map]", "iterator_types": '["parallel"]'}

# (name, input, operation, its attributes, its region count). Upstream's
# form of linalg.matmul implies its body, and a recipe's an empty `destroy`
# region, which the text does not write: the region counts upstream reads
# there are in IMPLIED_REGIONS.
ACCEPTED = [
    ("scf.index_switch: empty braces after the operand, before the results",
     valued_switch(" {} -> i32"), "scf.index_switch", {}, 2),
    ("scf.index_switch: empty braces after the operand", switch(" {}"), "scf.index_switch", {},
     2),
    ("scf.index_switch: the first case on the line of the empty braces",
     switch(" {} case 2 {\n    scf.yield\n  }", cases=""), "scf.index_switch", {}, 2),
    ("scf.index_switch: empty braces and the default region alone", switch(" {}", cases=""),
     "scf.index_switch", {}, 1),
    ("scf.index_switch: a dotted name in braces after the operand is a unit attribute",
     switch(" { scf.yield }"), "scf.index_switch", {"scf.yield": "unit"}, 2),
    ("scf.index_switch: a case of a negative value",
     switch("", cases="  case -1 {\n    scf.yield\n  }\n"), "scf.index_switch", {}, 2),
    ("linalg.generic: empty braces after its traits", generic(" {}"), "linalg.generic", TRAITS,
     1),
    ("acc.private.recipe: empty braces after the word attributes", recipe(" attributes {}"),
     "acc.private.recipe", {}, 1),
    ("acc.copyin: empty braces after its results", copyin("-> memref<f32> {}"), "acc.copyin",
     {}, 0),
    ("linalg.matmul: empty braces before and after its operand groups",
     matmul("{} ins(%a, %a : T, T) outs(%b : T) {} -> T"), "linalg.matmul", {}, 0),
    ("linalg.map: empty braces before its body's arguments", map_body(" {}"), "linalg.map", {},
     1),
]

IMPLIED_REGIONS = {
    "acc.private.recipe: empty braces after the word attributes": 2,
    "linalg.matmul: empty braces before and after its operand groups": 1,
}

REFUSED = [
    ("scf.index_switch: empty braces after the results", valued_switch(" -> i32 {}")),
    ("scf.index_switch: empty braces after the results, the default region alone",
     valued_switch(" -> i32 {}").replace("  case 2 {\n    scf.yield %c : i32\n  }\n", "")),
    ("scf.index_switch: empty braces twice after the operand", switch(" {} {}")),
    ("scf.index_switch: a dictionary, then empty braces", switch(" {a} {}")),
    ("scf.index_switch: empty braces between the word case and its value",
     switch("", cases="  case {} 2 {\n    scf.yield\n  }\n")),
    ("scf.index_switch: empty braces after a case region",
     switch("", cases="  case 2 {\n    scf.yield\n  } {}\n")),
    ("acc.private.recipe: empty braces before init", recipe(" {}")),
    ("acc.private.recipe: empty braces before init, init on the next line", recipe(" {}\n")),
    ("acc.private.recipe: empty braces twice after the word attributes",
     recipe(" attributes {} {}")),
    ("linalg.generic: empty braces twice after its traits", generic(" {} {}")),
    ("acc.copyin: empty braces twice after its results", copyin("-> memref<f32> {} {}")),
    ("linalg.map: empty braces twice before its body's arguments", map_body(" {} {}")),
]


@pytest.mark.parametrize("name", [c[0] for c in ACCEPTED])
def test_accepted_forms_lower_with_the_regions_written(name):
    _, text, operation_name, attributes, regions = case_named(ACCEPTED, name)
    document = strictly_lowered(k.parse_text(text, registry=PRESETS))
    document.verify_semantics()
    operation = only_operation(document, operation_name)
    assert dict(operation.attribute_snapshot()) == attributes
    assert operation.region_count() == regions
    for index in range(regions):
        assert operation.region(index).block_count() == 1
    assert document.preserving_bytes() == text.encode()


def upstream_operation(mlir_opt, text, name):
    """The operation `name` of the program mlir-opt reads from `text`, as
    Kavrel lowers mlir-opt's generic printing of it."""
    program = upstream_generic(mlir_opt, text)
    return only_operation(strictly_lowered(k.parse_bytes(program), "semantic"), name)


@pytest.mark.parametrize("name", [c[0] for c in ACCEPTED])
def test_upstream_reads_the_regions_kavrel_gives(name, mlir_opt):
    _, text, operation_name, _, regions = case_named(ACCEPTED, name)
    read = upstream_operation(mlir_opt, text.encode(), operation_name)
    assert read.region_count() == IMPLIED_REGIONS.get(name, regions)


@pytest.mark.parametrize("name", [c[0] for c in ACCEPTED])
def test_an_added_attribute_lands_in_the_braces(name, mlir_opt):
    _, text, operation_name, _, regions = case_named(ACCEPTED, name)
    document = strictly_lowered(k.parse_text(text, registry=PRESETS))
    symbol = next(op for op in all_operations(document) if op.name == "func.func")
    with document.edit() as edit:
        edit.set_attribute(only_operation(document, operation_name),
                           k.AttributeSpecHandle(symbol.attribute_by_name("sym_name"), "kavrel.n"))
    output = document.preserving_bytes()
    again = strictly_lowered(k.parse_bytes(output, registry=PRESETS))
    assert again.structurally_equal(document), output.decode()
    read = upstream_operation(mlir_opt, output, operation_name)
    assert read.region_count() == IMPLIED_REGIONS.get(name, regions)
    assert read.attribute_by_name("kavrel.n") is not None, output.decode()


def test_upstream_refuses_the_refused_forms(mlir_opt):
    verdicts = upstream_verdicts(mlir_opt, [c[1] for c in REFUSED])
    assert [c[0] for c in REFUSED if verdicts[c[1]]] == []


@pytest.mark.parametrize("name", [c[0] for c in REFUSED])
def test_refused_forms_give_no_strict_document(name):
    text = case_named(REFUSED, name)[1]
    operation_name = name.split(":")[0]
    file = k.parse_text(text, registry=PRESETS)
    result = file.lower_strict("hybrid")
    assert result.document is None
    messages = [d.message for d in file.diagnostics]
    assert any(f"`{operation_name}`" in m for m in messages), messages
    # Best effort keeps the text as written and gives a document.
    assert file.original_bytes() == text.encode()
    assert file.lower_best_effort("hybrid").document is not None
