"""Forms read, and values refused, as mlir-opt reads and refuses them: a
function type inside a dictionary before a type trailer, `ub.poison`'s
value, linalg.generic's leading brace groups, a symbol's visibility and an
integer literal of a type that holds no integer. Every table is judged by
mlir-opt both ways: what it reads is read as it reads it, what it refuses
is refused (in lowering or in verification) with its words."""

import re

import pytest

import kavrel._kavrel as k
from conftest import (all_operations, strictly_lowered, upstream_first_errors,
                      upstream_generic_chunks, upstream_output_readings, upstream_verdicts)
from kavrel.config import RegistryConfig

PRESETS = k.DialectRegistry.from_config(RegistryConfig(presets=k.DialectRegistry.preset_names()))
BASELINE = k.DialectRegistry.baseline()


def verdict(text, registry=PRESETS):
    """None when the text lowers strictly and verifies, else the first
    message of the stage that refuses it."""
    file = k.parse_text(text, registry=registry)
    if file.diagnostics:
        return file.diagnostics[0].message
    result = file.lower_strict()
    if result.diagnostics or result.document is None:
        return result.diagnostics[0].message
    try:
        result.document.verify_semantics()
    except k.SemanticVerificationError as error:
        return str(error).split("failed verification: ", 1)[-1]
    return None


def in_function(arguments, body, results="", returned=""):
    tail = f"  return {returned}\n" if returned else "  return\n"
    return f"func.func @f({arguments}){results} {{\n{body}\n{tail}}}\n"


def outputs(document):
    return [document.canonical_bytes().decode(), document.custom_bytes().decode(),
            document.preserving_bytes().decode()]


# ---- a function type in a dictionary before a type trailer ----------------

SELECT = "%p: i1, %a: i32, %b: i32"
TRAILER_CASES = {
    "format, function type": in_function(
        SELECT, "  %0 = llvm.select %p, %a, %b {t.x = (i32) -> i32} : i1, i32", " -> i32", "%0 : i32"),
    "format, function types in a list and a dictionary": in_function(
        SELECT, "  %0 = llvm.select %p, %a, %b {t.x = [(i32) -> i32], t.y = {z = (i1, i1) -> "
        "(i32, i32)}} : i1, i32", " -> i32", "%0 : i32"),
    "format, affine map": in_function(
        SELECT, "  %0 = llvm.select %p, %a, %b {t.x = affine_map<(d0) -> (d0)>} : i1, i32",
        " -> i32", "%0 : i32"),
    "optional typed operands, function type": in_function(
        "%m: memref<2xf32>", "  memref.dealloc %m {t.x = (i32) -> i32} : memref<2xf32>"),
    "optional typed operands, affine map": in_function(
        "%m: memref<2xf32>", "  memref.dealloc %m {t.x = affine_map<(d0) -> (d0)>} : memref<2xf32>"),
    "binary operands": in_function(
        "%a: i32", "  %0 = arith.addi %a, %a {t.x = (i32) -> i32} : i32", " -> i32", "%0 : i32"),
    "conversion": in_function(
        "%a: i32", "  %0 = arith.extsi %a {t.x = (i32) -> i32} : i32 to i64", " -> i64",
        "%0 : i64"),
    "variadic operands": "%0 = ub.poison {t.x = (i32) -> i32} : i32\n",
    "unary operand": in_function(
        "%a: f32", "  %0 = math.absf %a {t.x = (i32) -> i32} : f32", " -> f32", "%0 : f32"),
    "call": in_function(
        "%a: i32", "  %0 = func.call @f(%a) {t.x = (i32) -> i32} : (i32) -> i32", " -> i32",
        "%0 : i32"),
}

# A dialect mlir-opt does not hold, with the same format as llvm.select.
STABLEHLO_SELECT = ("func.func @f(%p: tensor<i1>, %a: tensor<f32>, %b: tensor<f32>) -> tensor<f32> {\n"
                    "  %0 = stablehlo.select %p, %a, %b {t.x = (i32) -> i32} : tensor<i1>, "
                    "tensor<f32>\n  return %0 : tensor<f32>\n}\n")


def test_mlir_opt_reads_every_trailer_case(mlir_opt):
    verdicts = upstream_verdicts(mlir_opt, list(TRAILER_CASES.values()))
    assert all(verdicts.values()), [n for n, t in TRAILER_CASES.items() if not verdicts[t]]


def test_trailer_cases_read_as_mlir_opt_reads_them(mlir_opt):
    readings = upstream_output_readings(mlir_opt, list(TRAILER_CASES.values()), PRESETS)
    for name, text in TRAILER_CASES.items():
        upstream, canonical, custom = readings[text]
        assert upstream is not None and canonical == upstream and custom == upstream, name


def test_a_format_counts_only_its_own_type_directives():
    document = strictly_lowered(k.parse_text(STABLEHLO_SELECT, registry=PRESETS))
    document.verify_semantics()
    (select,) = [op for op in all_operations(document) if op.name == "stablehlo.select"]
    assert select.result_count() == 1
    assert select.function_type().spelling == "(tensor<i1>, tensor<f32>, tensor<f32>) -> tensor<f32>"
    assert select.attribute_by_name("t.x").spelling == "(i32) -> i32"


# The holder's `sig` is the value each edit sets as `t.x` on the operation.
HOLDER = '  "t.h"() {sig = (i32) -> i32} : () -> ()\n'
EDITED = {
    "llvm.select": (in_function(SELECT, HOLDER + "  %0 = llvm.select %p, %a, %b : i1, i32",
                                " -> i32", "%0 : i32"),
                    "%0 = llvm.select %p, %a, %b : i1, i32",
                    "%0 = llvm.select %p, %a, %b {t.x = (i32) -> i32} : i1, i32"),
    "memref.dealloc": (in_function("%m: memref<2xf32>", HOLDER + "  memref.dealloc %m : memref<2xf32>"),
                       "memref.dealloc %m : memref<2xf32>",
                       "memref.dealloc %m {t.x = (i32) -> i32} : memref<2xf32>"),
    "stablehlo.select": (STABLEHLO_SELECT.replace(" {t.x = (i32) -> i32}", "").replace(
                             "{\n  %0", "{\n" + HOLDER + "  %0"),
                         "stablehlo.select %p, %a, %b :",
                         "stablehlo.select %p, %a, %b {t.x = (i32) -> i32} :"),
}


def set_function_type_attribute(text, name):
    document = strictly_lowered(k.parse_text(text, registry=PRESETS))
    (holder,) = [op for op in all_operations(document) if op.name == "t.h"]
    (target,) = [op for op in all_operations(document) if op.name == name]
    with document.edit() as transaction:
        transaction.set_attribute(target, k.AttributeSpecHandle(holder.attribute_by_name("sig"),
                                                                "t.x"))
    document.verify_semantics()
    return document


@pytest.mark.parametrize("name", EDITED)
def test_a_function_type_set_on_an_operation_with_a_trailer_reads_back(name):
    text, old, new = EDITED[name]
    document = set_function_type_attribute(text, name)
    for output in outputs(document):
        for retention in ("hybrid", "semantic"):
            again = strictly_lowered(k.parse_text(output, registry=PRESETS), retention)
            again.verify_semantics()
            assert again.structurally_equal(document), output
    # The text edited by hand, with the dictionary where the custom form
    # writes it, before the trailer's colon, reads as the edited document.
    by_hand = strictly_lowered(k.parse_text(text.replace(old, new), registry=PRESETS))
    by_hand.verify_semantics()
    assert by_hand.structurally_equal(document)


def test_mlir_opt_reads_the_edited_outputs_as_the_text_edited_by_hand(mlir_opt):
    upstream = {n: c for n, c in EDITED.items() if not n.startswith("stablehlo")}
    documents = [set_function_type_attribute(text, name) for name, (text, _, _) in upstream.items()]
    by_hand = upstream_generic_chunks(mlir_opt, [t.replace(o, n) for t, o, n in upstream.values()])
    assert None not in by_hand
    for kind in range(3):
        readings = upstream_generic_chunks(mlir_opt, [outputs(d)[kind] for d in documents])
        assert readings == by_hand, kind


# ---- ub.poison's value ----------------------------------------------------

INVALID_KIND = "invalid kind of attribute specified"
NOT_POISON = "attribute 'value' failed to satisfy constraint: PoisonAttrInterface instance"
# (text, None when mlir-opt reads it, else Kavrel's message)
POISON_CASES = {
    "short form": ("%0 = ub.poison : i32\n", None),
    "the poison attribute": ("%0 = ub.poison <#ub.poison> : i32\n", None),
    "its long form": ("%0 = ub.poison <#ub<poison>> : i32\n", None),
    "with empty brackets": ("%0 = ub.poison <#ub.poison<>> : i32\n", None),
    "with a dictionary": ("%0 = ub.poison {a = 1} <#ub.poison> : i32\n", None),
    "generic property": ('%0 = "ub.poison"() <{value = #ub.poison}> : () -> i32\n', None),
    "generic attribute": ('%0 = "ub.poison"() {value = #ub.poison} : () -> i32\n', None),
    "a string": ('%0 = ub.poison <"x"> : i32\n', INVALID_KIND),
    "unit": ("%0 = ub.poison <unit> : i32\n", INVALID_KIND),
    "another dialect's attribute": ("%0 = ub.poison <#x.y> : i32\n", INVALID_KIND),
    "the LLVM dialect's poison": ("%0 = ub.poison <#llvm.poison> : i32\n", INVALID_KIND),
    "a dictionary": ("%0 = ub.poison <{a = 1}> : i32\n", INVALID_KIND),
    "generic property integer": ('%0 = "ub.poison"() <{value = 1 : i32}> : () -> i32\n',
                                 INVALID_KIND),
    "generic attribute string": ('%0 = "ub.poison"() {value = "x"} : () -> i32\n', NOT_POISON),
    "generic attribute integer": ('%0 = "ub.poison"() {value = 1 : i32, x = 1} : () -> i32\n',
                                  NOT_POISON),
    # Beside a property dictionary, a value of another kind in the attribute
    # dictionary is no property: the operation keeps its default.
    "generic attribute beside properties": (
        '%0 = "ub.poison"() <{}> {value = "x"} : () -> i32\n', None),
}


def test_mlir_opt_judges_the_poison_cases_as_the_table_says(mlir_opt):
    errors = upstream_first_errors(mlir_opt, [text for text, _ in POISON_CASES.values()])
    for name, (text, message) in POISON_CASES.items():
        assert (errors[text] is None) == (message is None), name
        if message in (INVALID_KIND, NOT_POISON) and name != "generic property integer":
            assert errors[text].endswith(message), name


@pytest.mark.parametrize("name", POISON_CASES)
def test_only_the_poison_attribute_is_a_poison_value(name):
    text, message = POISON_CASES[name]
    assert verdict(text) == message


def test_the_poison_values_read_read_as_mlir_opt_reads_them(mlir_opt):
    texts = [text for text, message in POISON_CASES.values() if message is None]
    readings = upstream_output_readings(mlir_opt, texts, PRESETS)
    for text in texts:
        upstream, canonical, custom = readings[text]
        assert upstream is not None and canonical == upstream and custom == upstream, text


# ---- linalg.generic's leading brace groups --------------------------------

NO_ITERATORS = 'expected "iterator_types" array attribute'
TRAITS = "indexing_maps = [#map, #map], iterator_types = [\"parallel\"]"


def generic(head):
    return ("#map = affine_map<(d0) -> (d0)>\n"
            "func.func @f(%a: tensor<4xf32>, %b: tensor<4xf32>) -> tensor<4xf32> {\n"
            f"  %0 = linalg.generic {head} ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>) {{\n"
            "  ^bb0(%x: f32, %y: f32):\n    linalg.yield %x : f32\n  } -> tensor<4xf32>\n"
            "  return %0 : tensor<4xf32>\n}\n")


# (text, None when mlir-opt reads it, else Kavrel's message)
GENERIC_CASES = {
    "traits": (generic("{" + TRAITS + "}"), None),
    "traits, then attributes": (generic("{" + TRAITS + "} {a.x = 1}"), None),
    "traits, then an empty dictionary": (generic("{" + TRAITS + "} {}"), None),
    "traits holding an attribute": (generic("{" + TRAITS + ", a.x = 1}"), None),
    "iterator types first, the maps after": (
        generic('{iterator_types = ["parallel"]} {indexing_maps = [#map, #map]}'), None),
    "attributes, then traits": (generic("{a.x = 1} {" + TRAITS + "}"), NO_ITERATORS),
    "empty, then traits": (generic("{} {" + TRAITS + "}"), NO_ITERATORS),
    "maps first, the iterator types after": (
        generic('{indexing_maps = [#map, #map]} {iterator_types = ["parallel"]}'), NO_ITERATORS),
    "empty and nothing else": (generic("{}"), NO_ITERATORS),
    "iterator types not an array": (
        generic('{indexing_maps = [#map, #map], iterator_types = "parallel"}'), NO_ITERATORS),
}


def test_mlir_opt_judges_the_generic_cases_as_the_table_says(mlir_opt):
    errors = upstream_first_errors(mlir_opt, [text for text, _ in GENERIC_CASES.values()])
    for name, (text, message) in GENERIC_CASES.items():
        assert (errors[text] is None) == (message is None), name
        if message is not None:
            assert errors[text].endswith(message), name


@pytest.mark.parametrize("name", GENERIC_CASES)
def test_the_first_brace_group_is_the_traits(name):
    text, message = GENERIC_CASES[name]
    assert verdict(text) == message


def upstream_generic_entries(reading):
    """The names of the entries mlir-opt gives linalg.generic (properties and
    attributes), but the operand segment sizes it adds."""
    lines = reading.splitlines()
    start = next(i for i, line in enumerate(lines) if '"linalg.generic"' in line)
    end = next(i for i in range(start, len(lines)) if lines[i].lstrip().startswith("})"))
    names = re.findall(r"([A-Za-z_][\w.]*) = ", lines[start] + lines[end])
    return sorted(set(names) - {"operandSegmentSizes"})


def test_the_generic_cases_read_hold_the_entries_mlir_opt_gives_them(mlir_opt):
    # The outputs write linalg.generic in its generic form, whose traits
    # mlir-opt reads only with the iterator types as its enumeration: the
    # entries are compared instead.
    texts = [text for text, message in GENERIC_CASES.values() if message is None]
    readings = upstream_generic_chunks(mlir_opt, texts)
    for text, reading in zip(texts, readings):
        document = strictly_lowered(k.parse_text(text, registry=PRESETS))
        (op,) = [op for op in all_operations(document) if op.name == "linalg.generic"]
        names = sorted({e[0] for e in op.attribute_snapshot() + op.property_snapshot()})
        assert reading is not None and names == upstream_generic_entries(reading), text


# ---- a symbol's visibility ------------------------------------------------

NOT_A_WORD = 'visibility expected to be one of ["public", "private", "nested"]'
NOT_A_STRING = "attribute 'sym_visibility' failed to satisfy constraint: string attribute"
FUNCTION = '"func.func"() <{sym_name = "f", function_type = () -> ()%s}> ({}) %s: () -> ()\n'
MODULE = '"builtin.module"() %s({\n^bb0:\n}) %s: () -> ()\n'
# (text, None when mlir-opt reads it, else Kavrel's message)
VISIBILITY_CASES = {
    "function, private property": (FUNCTION % (', sym_visibility = "private"', ""), None),
    "function, nested property": (FUNCTION % (', sym_visibility = "nested"', ""), None),
    "function, bogus property": (FUNCTION % (', sym_visibility = "bogus"', ""), NOT_A_WORD),
    "function, escaped private": (FUNCTION % (', sym_visibility = "pri\\76ate"', ""), None),
    "function, capitalised": (FUNCTION % (', sym_visibility = "Private"', ""), NOT_A_WORD),
    "function, integer property": (FUNCTION % (", sym_visibility = 3 : i32", ""), NOT_A_STRING),
    "function, unit property": (FUNCTION % (", sym_visibility", ""), NOT_A_STRING),
    "function, bogus attribute": (FUNCTION % ("", '{sym_visibility = "bogus"} '), NOT_A_WORD),
    "function, private property over a bogus attribute": (
        FUNCTION % (', sym_visibility = "private"', '{sym_visibility = "bogus"} '), None),
    "function, bogus property over a private attribute": (
        FUNCTION % (', sym_visibility = "bogus"', '{sym_visibility = "private"} '), NOT_A_WORD),
    "named module, bogus property": (MODULE % ('<{sym_name = "m", sym_visibility = "bogus"}> ', ""),
                                     NOT_A_WORD),
    "named module, bogus attribute": (MODULE % ("", '{sym_name = "m", sym_visibility = "bogus"} '),
                                      NOT_A_WORD),
    "named module, integer attribute": (
        MODULE % ("", '{sym_name = "m", sym_visibility = 3 : i32} '), NOT_A_STRING),
    "named module, private": ("module @m attributes {sym_visibility = \"private\"} {\n}\n", None),
    "named module, custom form, bogus": (
        "module @m attributes {sym_visibility = \"bogus\"} {\n}\n", NOT_A_WORD),
    "module without a name, bogus": ("module attributes {sym_visibility = \"bogus\"} {\n}\n",
                                     None),
    "module without a name, integer": (MODULE % ("", "{sym_visibility = 3 : i32} "),
                                       NOT_A_STRING),
    # Beside a property dictionary, a value of another kind in the attribute
    # dictionary is no property: the module keeps no visibility.
    "named module beside properties, integer attribute": (
        MODULE % ("<{}> ", '{sym_name = "m", sym_visibility = 3 : i32} '), None),
    "function beside properties, integer attribute": (
        FUNCTION % ("", "{sym_visibility = 3 : i32} "),
        "symbol declaration cannot have public visibility"),
    "an unregistered operation": ('"t.op"() {sym_name = "x", sym_visibility = "bogus"} : '
                                  "() -> ()\n", None),
}


def test_mlir_opt_judges_the_visibility_cases_as_the_table_says(mlir_opt):
    errors = upstream_first_errors(mlir_opt, [text for text, _ in VISIBILITY_CASES.values()])
    for name, (text, message) in VISIBILITY_CASES.items():
        assert (errors[text] is None) == (message is None), name
        if message == NOT_A_WORD:
            assert NOT_A_WORD in errors[text], name


@pytest.mark.parametrize("registry", [BASELINE, PRESETS], ids=["baseline", "presets"])
@pytest.mark.parametrize("name", VISIBILITY_CASES)
def test_a_visibility_is_one_of_three_words(registry, name):
    text, message = VISIBILITY_CASES[name]
    assert verdict(text, registry) == message


def test_the_visibility_cases_read_read_as_mlir_opt_reads_them(mlir_opt):
    texts = [text for text, message in VISIBILITY_CASES.values() if message is None]
    readings = upstream_output_readings(mlir_opt, texts, PRESETS)
    for text in texts:
        upstream, canonical, custom = readings[text]
        assert upstream is not None and canonical == upstream and custom == upstream, text


EDITABLE = ('func.func private @f()\nmodule @m {\n}\n'
            '"t.h"() {bogus = "bogus", number = 3 : i32, private = "private"} : () -> ()\n')
# (operation, value of `t.h` set as `sym_visibility`, the message at commit)
VISIBILITY_EDITS = [
    ("func.func", "bogus", NOT_A_WORD),
    ("func.func", "number", NOT_A_STRING),
    ("builtin.module", "bogus", NOT_A_WORD),
    ("builtin.module", "number", NOT_A_STRING),
    ("builtin.module", "private", None),
]


@pytest.mark.parametrize("command", ["set_attribute", "set_property"])
@pytest.mark.parametrize("target, key, message", VISIBILITY_EDITS)
def test_a_visibility_set_by_an_edit_is_checked_at_commit(command, target, key, message):
    document = strictly_lowered(k.parse_text(EDITABLE, registry=BASELINE))
    before = [document.canonical_bytes(), document.preserving_bytes()]
    (holder,) = [op for op in all_operations(document) if op.name == "t.h"]
    (operation,) = [op for op in all_operations(document) if op.name == target]
    spec = k.AttributeSpecHandle(holder.attribute_by_name(key), "sym_visibility")

    def commit():
        with document.edit() as transaction:
            getattr(transaction, command)(operation, spec)

    if message is None:
        commit()
        document.verify_semantics()
        return
    with pytest.raises(k.SemanticVerificationError, match=message.replace("[", r"\[")):
        commit()
    assert [document.canonical_bytes(), document.preserving_bytes()] == before


def test_mlir_opt_refuses_the_texts_of_the_refused_edits(mlir_opt):
    texts = [EDITABLE.replace("private @f()", "@f() attributes {sym_visibility = 3 : i32}"),
             EDITABLE.replace("module @m {", 'module @m attributes {sym_visibility = "bogus"} {'),
             EDITABLE.replace("module @m {", "module @m attributes {sym_visibility = 3 : i32} {")]
    assert not any(upstream_verdicts(mlir_opt, texts).values())


# ---- an integer literal of a type that holds no integer -------------------

NOT_VALID = "integer literal not valid for specified type"
LITERAL_TYPES = ["tensor<2xi32>", "vector<2xf32>", "complex<f32>", "tensor<i1>",
                 "memref<2xi32>", "tuple<i32>", "vector<[2]xi32>", "!x.y"]
LITERAL_CASES = {f"{literal} : {type_}": (f"%0 = arith.constant {literal} : {type_}\n", NOT_VALID)
                 for literal in ("0x1F", "-0x1F", "1") for type_ in LITERAL_TYPES}
LITERAL_CASES.update({
    "hex of i32": ("%0 = arith.constant 0x1F : i32\n", None),
    "hex of index": ("%0 = arith.constant 0x1F : index\n", None),
    "hex of f32": ("%0 = arith.constant 0x3F800000 : f32\n", None),
    "hex in a dictionary": ('"t.x"() {v = 0x1F : tensor<2xi32>} : () -> ()\n', NOT_VALID),
    "hex through an alias": ('!t = tensor<2xi32>\n"t.x"() {v = 0x1F : !t} : () -> ()\n',
                             NOT_VALID),
})


def test_mlir_opt_judges_the_literal_cases_as_the_table_says(mlir_opt):
    errors = upstream_first_errors(mlir_opt, [text for text, _ in LITERAL_CASES.values()])
    for name, (text, message) in LITERAL_CASES.items():
        assert errors[text] == message, name


@pytest.mark.parametrize("name", LITERAL_CASES)
def test_an_integer_literal_names_its_type_as_the_reason(name):
    text, message = LITERAL_CASES[name]
    assert verdict(text) == message
    assert verdict(text, BASELINE) == message
