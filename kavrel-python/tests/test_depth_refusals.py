"""Text nested past a limit, under all presets: each group the parser
refuses for its nesting (a dictionary, region, location or type) gives one
finding, which names the limit, whether it nests one level past the limit or
20,000; the custom forms around it still match, the best-effort document
holds only the operations the text holds outside the refused groups, and the
text comes back byte for byte. Within the limits the same texts read without
a finding."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig

ALL_PRESETS = k.DialectRegistry.from_config(
    RegistryConfig(presets=k.DialectRegistry.preset_names()))
LIMIT = 4
FAR = 20000
NESTING = {"delimiter nesting depth limit exceeded", "types nest deeper than 64 levels",
           f"payload nesting exceeds max_delimiter_depth limit of {LIMIT}"}
# What lowering names when it reads the text of a refused group itself: the
# limits of its own reading.
LOWERED = NESTING | {"attribute nesting depth limit exceeded", "value nests deeper than 256 levels"}


def dictionaries(n):
    return "{a = " * n + "1" + "}" * n


def tuples(n):
    return "tuple<" * n + "i32" + ">" * n


def callsites(n):
    return "callsite(" * n + '"x"' + ' at "c")' * n


def function(body):
    return ("func.func @f(%a: i32, %b: i32, %c: i1, %n: index, %t: tensor<4xf32>) {\n"
            + body + "  return\n}\n")


def linalg(leading="", attrs="", output="tensor<4xf32>"):
    return ("  %r = linalg.generic {indexing_maps = [affine_map<(d0) -> (d0)>, "
            'affine_map<(d0) -> (d0)>], iterator_types = ["parallel"]' + leading + "}"
            f" ins(%t : tensor<4xf32>) outs(%t : {output}){attrs} {{\n"
            "  ^bb0(%x: f32, %y: f32):\n    linalg.yield %x : f32\n  } -> tensor<4xf32>\n")


def fors(n):
    return function("".join(f"scf.for %i{level} = %n to %n step %n {{\n" for level in range(n))
                    + "}\n" * n)


def whiles(n):
    return function("scf.while : () -> () {\n  scf.condition(%c)\n} do {\n" * n + "}\n" * n)


def whiles_in_before_regions(n):
    return function("scf.while : () -> () {\n" * n
                    + "  scf.condition(%c)\n} do {\n  scf.yield\n}\n" * n)


def ifs(n):
    return function("scf.if %c {\n" * n + "} else {\n}\n" * n)


def generic_in_ifs(n):
    """A linalg.generic whose region opens at the depth of n + 1; it has no
    dictionary, whose entries would nest deeper than its region."""
    return function("scf.if %c {\n" * n
                    + "  %r = linalg.generic ins(%t : tensor<4xf32>) outs(%t : tensor<4xf32>) {\n"
                      "  ^bb0(%x: f32, %y: f32):\n    linalg.yield %x : f32\n  } -> tensor<4xf32>\n"
                    + "}\n" * n)


def modules(n):
    return "module {\n" * n + "func.func @f() {\n  return\n}\n" + "}\n" * n


def generic_regions(n):
    return '"t.op"() ({\n' * n + '"t.leaf"() : () -> ()\n' + "}) : () -> ()\n" * n


def located(location):
    return f'"t.op"() : () -> () loc({location})\n'


GENERIC = ["func.func", "linalg.generic", "linalg.yield", "func.return"]
FUNCTION = ["func.func", "func.return"]

# id: (text of `n` levels, the most levels within the limits, the refused
# groups past them, the operations read then, and far past them when the
# refusal takes in more of the text).
PLACES = {
    "dictionary of a generic form": (
        lambda n: f'"t.op"() {{a = {dictionaries(n)}}} : () -> ()\n', LIMIT - 1, 1, ["t.op"]),
    "properties of a generic form": (
        lambda n: f'"t.op"() <{{a = {dictionaries(n)}}}> : () -> ()\n', LIMIT, 1, ["t.op"]),
    "regions of generic forms": (generic_regions, LIMIT, 1, ["t.op"] * 5),
    "dictionary of a custom form": (
        lambda n: function(f"  %0 = arith.addi %a, %b {{x = {dictionaries(n)}}} : i32\n"),
        LIMIT - 2, 1, ["func.func", "arith.addi", "func.return"]),
    "leading dictionary of linalg.generic": (
        lambda n: function(linalg(leading=", x = " + dictionaries(n))), LIMIT - 2, 1, GENERIC),
    "attrs clause of linalg.generic": (
        lambda n: function(linalg(attrs=f" attrs = {{x = {dictionaries(n)}}}")),
        LIMIT - 2, 1, GENERIC),
    "type in a clause of linalg.generic": (
        lambda n: function(linalg(output=f"tensor<4xf32, {dictionaries(n)}>")), 2, 1, GENERIC),
    "dictionary after the region of scf.for": (
        lambda n: function(f"  scf.for %i = %n to %n step %n {{\n  }} {{x = {dictionaries(n)}}}\n"),
        LIMIT - 2, 1, ["func.func", "scf.for", "func.return"]),
    "regions of nested scf.for": (
        fors, LIMIT - 1, 1, ["func.func"] + ["scf.for"] * 4 + ["func.return"]),
    "after-regions of nested scf.while": (
        whiles, LIMIT - 1, 2,
        ["func.func"] + ["scf.while", "scf.condition"] * 3 + ["scf.while", "func.return"]),
    "before-regions of nested scf.while": (
        whiles_in_before_regions, LIMIT - 1, 2,
        ["func.func"] + ["scf.while"] * 4 + ["scf.condition", "scf.yield"] * 3 + ["func.return"]),
    "both regions of nested scf.if": (
        ifs, LIMIT - 1, 2, ["func.func"] + ["scf.if"] * 4 + ["func.return"]),
    "region of linalg.generic": (
        generic_in_ifs, LIMIT - 2, 1,
        ["func.func"] + ["scf.if"] * 3 + ["linalg.generic", "func.return"],
        ["func.func"] + ["scf.if"] * 4 + ["func.return"]),
    "region of a function in nested modules": (
        modules, LIMIT - 1, 1, ["builtin.module"] * 4 + ["func.func"], ["builtin.module"] * 5),
    "call site location": (lambda n: located(callsites(n)), LIMIT - 1, 1, ["t.op"]),
    "fused location": (lambda n: located("fused[" * n + '"x"' + "]" * n), LIMIT - 1, 1, ["t.op"]),
    "named location": (lambda n: located('"n"(' * n + '"x"' + ")" * n), LIMIT - 1, 1, ["t.op"]),
    "location of a custom form": (
        lambda n: function(f"  %0 = arith.addi %a, %b : i32 loc({callsites(n)})\n"),
        LIMIT - 1, 1, ["func.func", "arith.addi", "func.return"]),
    "location of a block argument": (
        lambda n: f'"t.op"() ({{\n^bb0(%x: i32 loc({callsites(n)})):\n  "t.leaf"() : () -> ()\n'
                  "}) : () -> ()\n",
        LIMIT - 1, 1, ["t.op", "t.leaf"]),
    "type of a generic form": (
        lambda n: f'%0 = "t.op"() : () -> {tuples(n)}\n', 63, 1, ["t.op"]),
    "type of a typed string": (
        lambda n: f'"t.op"() {{a = "s" : {tuples(n)}}} : () -> ()\n', 63, 1, ["t.op"]),
    "type of a custom form": (
        lambda n: function(f"  %0 = arith.addi %a, %b : {tuples(n)}\n"), 63, 1,
        ["func.func", "arith.addi", "func.return"]),
    "type of a function argument": (
        lambda n: f"func.func @g(%a: {tuples(n)}) {{\n  return\n}}\n", 63, 1, FUNCTION),
    "type of a typed number": (
        lambda n: f'"t.op"() {{a = 1 : {tuples(n)}}} : () -> ()\n', 63, 1, ["t.op"]),
    # The type has the payload's shape, so that its nesting is its one fault.
    "element payload": (
        lambda n: (f'"t.op"() {{a = dense<{"[" * n}1{"]" * n}> : tensor<{"1x" * n}i32>}}'
                   ' : () -> ()\n'),
        LIMIT - 1, 1, ["t.op"]),
    "tensor encoding": (
        lambda n: f'%0 = "t.op"() : () -> tensor<4xf32, {dictionaries(n)}>\n', LIMIT, 1, ["t.op"]),
}


def names(document):
    table = document.operation_table()
    return [table.operation(i).name for i in range(table.count)]


@pytest.mark.parametrize("place", PLACES.values(), ids=PLACES)
def test_within_the_limits_the_text_reads_without_a_finding(place):
    text, within = place[0], place[1]
    file = k.parse_text(text(within), registry=ALL_PRESETS, max_delimiter_depth=LIMIT)
    assert file.diagnostics == []


@pytest.mark.parametrize("past", ["one level", "far"])
@pytest.mark.parametrize("place", PLACES.values(), ids=PLACES)
def test_past_the_limits_each_refused_group_is_one_finding(place, past):
    text, within, refusals, operations = place[:4]
    far = past == "far"
    if far and len(place) > 4:
        operations = place[4]
    source = text(FAR if far else within + 1)
    file = k.parse_text(source, registry=ALL_PRESETS, max_delimiter_depth=LIMIT)
    assert [d.message for d in file.diagnostics if d.message not in NESTING] == []
    assert len(file.diagnostics) == refusals
    assert file.original_bytes() == source.encode()
    assert b"".join(file.token(i).text() for i in range(file.token_count)) == source.encode()
    best = file.lower_best_effort("hybrid")
    assert best.diagnostics and {d.message for d in best.diagnostics} <= LOWERED
    assert len(best.diagnostics) <= 2 * refusals
    assert names(best.document) == operations
    assert best.document.preserving_bytes() == source.encode()


def test_a_call_site_is_never_read_as_an_operation():
    """`at` inside a refused call site is no operation name, however deep:
    the one finding stands at the first opener past the limit."""
    source = located(callsites(FAR))
    file = k.parse_text(source, registry=ALL_PRESETS, max_delimiter_depth=LIMIT)
    opener = len(located("")) - 2 + len("callsite(") * LIMIT - 1
    assert [(d.kind, d.range) for d in file.diagnostics] == [
        ("parser.DepthLimit", (opener, opener + 1))]
    assert source[opener - len("callsite"):opener + 1] == "callsite("
    assert names(file.lower_best_effort("hybrid").document) == ["t.op"]
