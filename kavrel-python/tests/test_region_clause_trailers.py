"""What operations read by region clauses take after their last region, and
where their attributes stand, as upstream reads each operation: a dictionary
after the last region only where its form reads one (bare after `scf.for`,
`scf.if`, `scf.execute_region`, `affine.for`; after the word `attributes`
for `scf.while` and the OpenACC constructs; none for `scf.index_switch` and
linalg's operations); an empty brace group there is an empty dictionary,
not a second region; linalg.generic's `attrs = {...}` holds attributes of
the operation, and no other linalg operation takes that clause; linalg.map
and linalg.reduce read their body after the group that declares its
arguments, and a brace group before it as their dictionary; no attribute name given twice, within one dictionary or
across two; and a result type list whose count differs from the results,
or one where the form reads none, gives no strict document.

mlir-opt, where installed, judges each case: it reads every ACCEPTED input
(and, where the case gives a program, reads Kavrel's canonical and custom
outputs as that same program), and refuses every REFUSED input, which
Kavrel lowers to no strict document."""

import subprocess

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
    RegistryConfig(presets=["func", "arith", "scf", "affine", "linalg", "acc", "tosa"]))
# `t.rc` reads region clauses too; upstream has no form of its own for it, so
# a dictionary after its region reads as before.
REGIONS = k.DialectRegistry.from_config(RegistryConfig(
    presets=["func"], operation_shapes=[{"name": "t.rc", "shape": "region_clauses"}]))

GENERIC_MAPS = """#map = affine_map<(d0) -> (d0)>
"""
GENERIC_HEAD = """  %r = linalg.generic {indexing_maps = [#map, #map], iterator_types = ["parallel"]}
      ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>)"""
GENERIC_BODY = """ {
  ^bb0(%x: f32, %y: f32):
    linalg.yield %x : f32
  }"""


def generic(clauses, after=" -> tensor<4xf32>", results="%r = "):
    head = GENERIC_HEAD.replace("%r = ", results)
    return (GENERIC_MAPS + "func.func @f(%a: tensor<4xf32>, %b: tensor<4xf32>) {\n" + head +
            clauses + GENERIC_BODY + after + "\n  return\n}\n")


def loop(trailer, header=""):
    return ("func.func @f(%l: index) {\n  scf.for %i = %l to %l step %l" + header + " {\n  }" +
            trailer + "\n  return\n}\n")


def branch(trailer, results="", header=""):
    return ("func.func @f(%c: i1, %x: i32) {\n  " + results + "scf.if %c" + header +
            " {\n    scf.yield\n  } else {\n    scf.yield\n  }" + trailer + "\n  return\n}\n")


def region(trailer):
    return "func.func @f() {\n  scf.execute_region {\n    scf.yield\n  }" + trailer + \
        "\n  return\n}\n"


def repeat(trailer):
    return ("func.func @w(%x: i32, %go: i1) {\n  scf.while (%a = %x) : (i32) -> () {\n"
            "    scf.condition(%go)\n  } do {\n    scf.yield %x : i32\n  }" + trailer +
            "\n  return\n}\n")


def switch(trailer):
    return ("func.func @s(%i: index) {\n  scf.index_switch %i\n  case 2 {\n    scf.yield\n  }\n"
            "  default {\n    scf.yield\n  }" + trailer + "\n  return\n}\n")


TRAITS = {"indexing_maps": "[#map, #map]", "iterator_types": '["parallel"]'}

# (name, input, operation, its attributes, its region count, the program
#  mlir-opt reads from Kavrel's canonical and custom outputs: the input's
#  (True) or none checked (False: the outputs write a placeholder type, an
#  induction variable's, iterator types as strings, or leave out a region or
#  terminator the custom form implies, which upstream refuses for other
#  reasons))
def named_op(clauses, name="linalg.matmul"):
    """A linalg named operation on 4x4 tensors; T in `clauses` is that type."""
    return ("func.func @f(%a: tensor<4x4xf32>, %b: tensor<4x4xf32>) -> tensor<4x4xf32> {\n"
            f"  %r = {name} " + clauses.replace("T", "tensor<4x4xf32>") +
            "\n  return %r : tensor<4x4xf32>\n}\n")


# linalg.map writes its dictionary after its operand clauses, then the group
# of its body's arguments.
MAP = ("func.func @f(%a: tensor<4xf32>, %b: tensor<4xf32>) -> tensor<4xf32> {{\n"
       "  %r = linalg.map ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>){dictionary}"
       " {arguments} {{\n{label}    linalg.yield %x : f32\n  }}\n"
       "  return %r : tensor<4xf32>\n}}\n")
# linalg.reduce declares its body's arguments in a group before the region.
REDUCE = ("func.func @f(%a: tensor<4x4xf32>, %b: tensor<4xf32>) -> tensor<4xf32> {{\n"
          "  %r = linalg.reduce ins(%a : tensor<4x4xf32>) outs(%b : tensor<4xf32>)"
          " dimensions = [1]{clauses}\n"
          "      (%x: f32, %y: f32) {{\n"
          "        %s = arith.addf %x, %y : f32\n"
          "        linalg.yield %s : f32\n"
          "      }}\n  return %r : tensor<4xf32>\n}}\n")

ACCEPTED = [
    ("linalg.generic: attrs clause entries are attributes",
     generic(" attrs = {foo = 1 : i32}"), "linalg.generic", {**TRAITS, "foo": "1 : i32"}, 1,
     False),
    ("linalg.generic: a unit entry in the attrs clause",
     generic(" attrs = {someattr}"), "linalg.generic", {**TRAITS, "someattr": "unit"}, 1, False),
    ("linalg.generic: an empty attrs clause",
     generic(" attrs = {}"), "linalg.generic", TRAITS, 1, False),
    ("linalg.generic: an attrs clause over lines with a comment",
     generic(" attrs =\n      // extra ones\n      {foo = 1 : i32,\n       bar = \"b\"}"),
     "linalg.generic", {**TRAITS, "foo": "1 : i32", "bar": '"b"'}, 1, False),
    ("linalg.generic: an attrs clause on memrefs, without results",
     GENERIC_MAPS + "func.func @f(%a: memref<4xf32>, %b: memref<4xf32>) {\n"
     "  linalg.generic {indexing_maps = [#map, #map], iterator_types = [\"parallel\"]}\n"
     "      ins(%a : memref<4xf32>) outs(%b : memref<4xf32>) attrs = {foo} {\n"
     "  ^bb0(%x: f32, %y: f32):\n    linalg.yield %x : f32\n  }\n  return\n}\n",
     "linalg.generic", {**TRAITS, "foo": "unit"}, 1, False),
    ("linalg.reduce: the body's arguments in a group before the region", REDUCE.format(clauses=""),
     "linalg.reduce", {"dimensions": "[1]"}, 1, False),
    ("linalg.map: a dictionary after its operands, then the body's arguments",
     MAP.format(dictionary=" {foo = 1 : i32}", arguments="(%x: f32, %y: f32)", label=""),
     "linalg.map", {"foo": "1 : i32"}, 1, False),
    ("linalg.map: an empty argument group, the arguments on the block's label",
     MAP.format(dictionary=" {foo}", arguments="()", label="  ^bb0(%x: f32, %y: f32):\n"),
     "linalg.map", {"foo": "unit"}, 1, False),
    ("scf.for: an empty brace group after the region", loop(" {}"), "scf.for", {}, 1, False),
    ("scf.for: a blank brace group after the region", loop(" { }"), "scf.for", {}, 1, False),
    ("scf.for: a brace group over two lines after the region", loop(" {\n  }"), "scf.for", {}, 1,
     False),
    ("scf.for: a comment between the region and the dictionary",
     loop(" // about the loop\n  {tag = 1 : i32}"), "scf.for", {"tag": "1 : i32"}, 1, False),
    ("scf.for: a results list and an empty dictionary",
     "func.func @f(%l: index, %x: i32) -> i32 {\n"
     "  %r = scf.for %i = %l to %l step %l iter_args(%a = %x) -> (i32) {\n"
     "    scf.yield %a : i32\n  } {}\n  return %r : i32\n}\n", "scf.for", {}, 1, False),
    ("scf.if: an empty dictionary after the else region", branch(" {}"), "scf.if", {}, 2, True),
    ("scf.if: a bare name is a unit attribute", branch(" {a}"), "scf.if", {"a": "unit"}, 2, True),
    ("scf.if: an operation's name is a unit attribute there too", branch(" {return}"), "scf.if",
     {"return": "unit"}, 2, True),
    ("scf.if: without else, the dictionary after the then region",
     "func.func @f(%c: i1) {\n  scf.if %c {\n    scf.yield\n  } {}\n  return\n}\n", "scf.if", {},
     1, False),
    ("scf.if: a result list without a result name gives the result",
     branch("", header=" -> (i32)").replace("scf.yield\n", "scf.yield %x : i32\n"), "scf.if",
     {}, 2, True),
    ("scf.execute_region: an empty dictionary", region(" {\n  }"), "scf.execute_region", {}, 1,
     True),
    ("scf.while: an empty dictionary after the word", repeat(" attributes {}"), "scf.while", {},
     2, False),
    ("affine.for: an empty dictionary",
     "func.func @f() {\n  affine.for %i = 0 to 10 {\n  } {}\n  return\n}\n", "affine.for", {}, 1,
     False),
]

REFUSED = [
    ("linalg.generic: a dictionary after its region",
     generic("", after=" {iterator_types = [\"reduction\"]} -> tensor<4xf32>")),
    ("linalg.generic: a dictionary after its results", generic("", after=" -> tensor<4xf32> {a}")),
    ("linalg.generic: an empty brace group after its region", generic("", after=" {} -> tensor<4xf32>")),
    ("linalg.generic: a trait given again in the attrs clause",
     generic(" attrs = {iterator_types = [\"parallel\"]}")),
    ("linalg.generic: a name twice in the attrs clause", generic(" attrs = {a, a}")),
    ("linalg.generic: two result types for one result",
     generic("", after=" -> (tensor<4xf32>, tensor<4xf32>)")),
    ("linalg.generic: no result for the result name", generic("", after="")),
    ("scf.execute_region: no result list for the result name",
     region("").replace("scf.execute_region", "%r = scf.execute_region")),
    ("linalg.generic: two result names for one result type",
     generic("", results="%r:2 = ")),
    ("scf.for: attributes after its region", loop(" attributes {a}")),
    ("scf.for: a name twice in its dictionary", loop(" {a = 1, a = 2}")),
    ("scf.for: a block label in the brace group after its region",
     loop(" {\n  ^bb0:\n    scf.yield\n  }")),
    ("scf.for: an operation in the brace group after its region",
     loop(" {\n    \"t.op\"() : () -> ()\n  }")),
    ("scf.for: a result type after its region", loop(" -> i32")),
    ("scf.for: a dictionary and a result type after its region", loop(" {a} -> i32")),
    ("scf.for: one result type for two results",
     "func.func @f(%l: index, %x: i32) {\n"
     "  %r:2 = scf.for %i = %l to %l step %l iter_args(%a = %x) -> (i32) {\n"
     "    scf.yield %a : i32\n  }\n  return\n}\n"),
    ("scf.for: two result types for one iter arg",
     "func.func @f(%l: index, %x: i32) {\n"
     "  %r = scf.for %i = %l to %l step %l iter_args(%a = %x) -> (i32, i32) {\n"
     "    scf.yield %a : i32\n  }\n  return\n}\n"),
    ("scf.if: one result type for two results",
     branch("", results="%r:2 = ", header=" -> (i32)").replace(
         "scf.yield\n", "scf.yield %x, %x : i32, i32\n")),
    ("scf.if: a result type after its regions", branch(" -> i32")),
    ("scf.if: attributes after its regions", branch(" attributes {a}")),
    ("scf.execute_region: two result types for one result",
     region("").replace("scf.execute_region", "%r = scf.execute_region -> (i32, f32)")),
    ("scf.execute_region: a result type after its region", region(" -> i32")),
    ("scf.while: a bare dictionary after the do region", repeat(" {a}")),
    ("scf.while: an empty brace group after the do region", repeat(" {}")),
    ("scf.index_switch: a dictionary after the default region", switch(" {a}")),
    ("scf.index_switch: attributes after the default region", switch(" attributes {a}")),
    ("affine.if: two result types for one result",
     "#set = affine_set<(d0) : (d0 >= 0)>\nfunc.func @f(%i: index, %x: i32) {\n"
     "  %r = affine.if #set(%i) -> (i32, i32) {\n    affine.yield %x, %x : i32, i32\n"
     "  } else {\n    affine.yield %x, %x : i32, i32\n  }\n  return\n}\n"),
    ("affine.for: attributes after its region",
     "func.func @f() {\n  affine.for %i = 0 to 10 {\n  } attributes {a}\n  return\n}\n"),
    ("linalg.matmul: an attrs clause after its operands",
     named_op("ins(%a, %a : T, T) outs(%b : T) attrs = {foo = 1 : i32} -> T")),
    ("linalg.matmul: an attrs clause before its operands",
     named_op("attrs = {foo} ins(%a, %a : T, T) outs(%b : T) -> T")),
    ("linalg.transpose: an attrs clause after its permutation",
     named_op("ins(%a : T) outs(%b : T) permutation = [1, 0] attrs = {foo}",
              "linalg.transpose")),
    ("linalg.reduce: an attrs clause before its body",
     REDUCE.format(clauses=" attrs = {foo = 1 : i32}")),
    ("linalg.map: a body without its argument group",
     MAP.format(dictionary="", arguments="", label="  ^bb0(%x: f32, %y: f32):\n")),
    ("linalg.reduce: a body without its argument group",
     REDUCE.format(clauses="").replace("(%x: f32, %y: f32) {", "{\n  ^bb0(%x: f32, %y: f32):")),
    ("acc.parallel: a bare dictionary after its region",
     "func.func @f() {\n  acc.parallel {\n    acc.yield\n  } {a}\n  return\n}\n"),
]


@pytest.mark.parametrize("name", [c[0] for c in ACCEPTED])
def test_accepted_forms_lower_as_written(name):
    _, text, op_name, attributes, regions, _ = case_named(ACCEPTED, name)
    file = k.parse_text(text, registry=PRESETS)
    document = strictly_lowered(file)
    document.verify_semantics()
    operation = only_operation(document, op_name)
    assert dict(operation.attribute_snapshot()) == attributes
    assert operation.region_count() == regions
    # Each region keeps its entry block and the arguments the form declares.
    for index in range(regions):
        assert operation.region(index).block_count() == 1
    for output in (document.canonical_bytes(), document.custom_bytes()):
        again = strictly_lowered(k.parse_bytes(output, registry=PRESETS))
        assert again.structurally_equal(document), output.decode()
    assert document.preserving_bytes() == text.encode()


def test_a_result_list_without_names_gives_the_results():
    text = case_named(ACCEPTED, "scf.if: a result list without a result name gives the result")[1]
    operation = only_operation(strictly_lowered(k.parse_text(text, registry=PRESETS)), "scf.if")
    assert [operation.result_type(i).spelling for i in range(operation.result_count())] == ["i32"]


@pytest.mark.parametrize("name", [c[0] for c in ACCEPTED])
def test_upstream_reads_the_accepted_forms(name, mlir_opt):
    _, text, _, _, _, compared = case_named(ACCEPTED, name)
    program = upstream_generic(mlir_opt, text.encode())
    if compared:
        document = strictly_lowered(k.parse_text(text, registry=PRESETS), "semantic")
        assert upstream_generic(mlir_opt, document.canonical_bytes()) == program
        assert upstream_generic(mlir_opt, document.custom_bytes()) == program


def test_upstream_refuses_the_refused_forms(mlir_opt):
    texts = [c[1] for c in REFUSED]
    verdicts = upstream_verdicts(mlir_opt, texts)
    assert [c[0] for c in REFUSED if verdicts[c[1]]] == []


@pytest.mark.parametrize("name", [c[0] for c in REFUSED])
def test_refused_forms_give_no_strict_document(name):
    text = case_named(REFUSED, name)[1]
    file = k.parse_text(text, registry=PRESETS)
    result = file.lower_strict("hybrid")
    assert result.document is None
    # Something says why: the file's diagnostics or the lowering's findings.
    assert [d.message for d in file.diagnostics] + [d.message for d in result.diagnostics]
    # Best effort still gives a document, and the text is kept byte for byte.
    assert file.original_bytes() == text.encode()
    assert file.lower_best_effort("hybrid").document is not None


def test_a_name_given_twice_across_dictionaries_is_named():
    text = case_named(REFUSED, "linalg.generic: a trait given again in the attrs clause")[1]
    result = k.parse_text(text, registry=PRESETS).lower_best_effort("semantic")
    messages = [d.message for d in result.diagnostics]
    assert any("duplicate" in m and "`iterator_types`" in m for m in messages), messages


@pytest.mark.parametrize("trailer, attributes, regions", [
    (" {tag}", {"tag": "unit"}, 1),
    (" attributes {tag}", {"tag": "unit"}, 1),
    (" { \"t.b\"() : () -> () }", {}, 2),
])
def test_a_form_upstream_does_not_define_reads_as_before(trailer, attributes, regions):
    text = "func.func @f() {\n  t.rc {\n    \"t.a\"() : () -> ()\n  }" + trailer + \
        "\n  return\n}\n"
    document = strictly_lowered(k.parse_text(text, registry=REGIONS))
    operation = only_operation(document, "t.rc")
    assert dict(operation.attribute_snapshot()) == attributes
    assert operation.region_count() == regions


def test_a_form_upstream_does_not_define_still_refuses_a_name_twice():
    text = "func.func @f() {\n  t.rc {a} {\n  } {a}\n  return\n}\n"
    result = k.parse_text(text, registry=REGIONS).lower_strict("semantic")
    assert result.document is None
    assert any("duplicate" in d.message and "`a`" in d.message for d in result.diagnostics)


def test_an_edited_operation_with_an_emptied_trailing_dictionary_reads_back(mlir_opt):
    # The empty dictionary after the region reads as one: after an edit the
    # loop keeps its single region and block.
    text = loop(" {}")
    document = strictly_lowered(k.parse_text(text, registry=PRESETS))
    function = only_operation(document, "func.func")
    name = function.attribute_by_name("sym_name")
    assert name is not None
    with document.edit() as edit:
        edit.set_attribute(only_operation(document, "scf.for"), k.AttributeSpecHandle(name, "n"))
    output = document.preserving_bytes()
    again = strictly_lowered(k.parse_bytes(output, registry=PRESETS))
    assert again.structurally_equal(document), output.decode()
    assert only_operation(again, "scf.for").region(0).block_count() == 1
    run = subprocess.run([mlir_opt, "--allow-unregistered-dialect", "-"], input=output,
                         capture_output=True, timeout=120)
    assert run.returncode == 0, run.stderr.decode(errors="replace")


@pytest.mark.parametrize("name, arguments", [
    ("linalg.reduce", "(%x: f32, %y: f32)"),
    ("linalg.map", "(%x: f32, %y: f32)"),
])
def test_linalg_bodies_take_the_arguments_their_group_declares(name, arguments):
    # The group right before the region is the body's arguments; `ins(...)`
    # and `outs(...)` stay operand clauses even where the region follows.
    clauses = " dimensions = [1]" if name == "linalg.reduce" else ""
    result = "tensor<4xf32>" if name == "linalg.reduce" else "tensor<4x4xf32>"
    text = ("func.func @f(%a: tensor<4x4xf32>, %b: " + result + ") -> " + result + " {\n"
            "  %r = " + name + " ins(%a : tensor<4x4xf32>) outs(%b : " + result + ")" + clauses +
            "\n      " + arguments + " {\n        linalg.yield %y : f32\n      }\n"
            "  return %r : " + result + "\n}\n")
    document = strictly_lowered(k.parse_text(text, registry=PRESETS))
    operation = only_operation(document, name)
    assert operation.operand_count() == 2
    block = operation.region(0).block(0)
    assert [block.argument(i).type_value.spelling for i in range(block.argument_count())] == \
        ["f32", "f32"]
    (terminator,) = [op for op in all_operations(document) if op.name == "linalg.yield"]
    assert terminator.operand(0) == block.argument(1)
    assert document.preserving_bytes() == text.encode()
