"""Block and function arguments as MLIR writes them: a location after an
argument's type, comments anywhere in an argument list, and empty argument
and result dictionaries. Each program lowers strictly; its canonical, custom
and source-preserving outputs (after an edit of every function) read back
into an equal document; and LLVM's mlir-opt, where it is installed, reads
the same program with the same argument locations from every output as from
the original."""

import re
import subprocess

import pytest

import kavrel._kavrel as k
from conftest import all_operations as operations, strictly_lowered

BASELINE = k.DialectRegistry.baseline()


def lowered(text, retention="hybrid"):
    return strictly_lowered(k.parse_text(text, registry=BASELINE), retention)


def functions(document):
    return [op for op in operations(document) if op.name == "func.func"]


def touched_functions(text):
    """The source-preserving output after a no-op edit of every function,
    which prints each of them again."""
    document = lowered(text)
    with document.edit() as edit:
        for function in functions(document):
            edit.set_attribute(function, k.AttributeSpecHandle(function.attribute_by_name("sym_name")))
    return document.preserving_bytes()


def compacted(text):
    """The canonical output after the document's pools were compacted, which
    moves every list of every record."""
    document = lowered(text)
    with document.edit() as edit:
        edit.compact_pools()
    return document.canonical_bytes()


def outputs(text):
    document = lowered(text)
    return [document.canonical_bytes(), document.custom_bytes(), touched_functions(text),
            compacted(text)]


def upstream_readings(mlir_opt, texts):
    """mlir-opt's generic printing of each of `texts` (bytes) with its
    locations, aliases written in place, from one run over all of them.
    mlir-opt gives an operation or argument written without a location the
    place of its text (`loc("<stdin>":2:3)`), which differs between a program
    and its outputs: those are cut out, and every location that a text wrote
    stays."""
    run = subprocess.run(
        [mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic",
         "--mlir-print-local-scope", "--mlir-print-debuginfo", "--split-input-file", "-"],
        input=b"\n// -----\n".join(texts), capture_output=True, timeout=120)
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    readings = [re.sub(rb' loc\("<stdin>":\d+:\d+\)', b"", chunk).strip()
                for chunk in run.stdout.split(b"// -----\n")]
    assert len(readings) == len(texts)
    return readings


def assert_read_alike(mlir_opt, expected, texts):
    """mlir-opt reads each of `texts` as it reads `expected` (all bytes)."""
    original, *others = upstream_readings(mlir_opt, [expected, *texts])
    for text, reading in zip(texts, others):
        assert reading == original, text.decode()


# ---- locations of arguments --------------------------------------------------------

# (id, program, the same program without its argument locations)
LOCATED = [
    ("function-argument",
     'func.func @f(%a: i32 loc("x.py":1:2)) {\n  return\n}\n',
     'func.func @f(%a: i32) {\n  return\n}\n'),
    ("dictionary-then-location",
     'func.func @f(%a: i32 {a.b = 1} loc("x.py":1:2), %b: f32) {\n  return\n}\n',
     'func.func @f(%a: i32 {a.b = 1}, %b: f32) {\n  return\n}\n'),
    ("labelled-block",
     'func.func @f(%b: i1) {\n  cf.br ^bb1(%b : i1)\n^bb1(%y: i1 loc("arg":2:2)):\n'
     '  return\n}\n',
     'func.func @f(%b: i1) {\n  cf.br ^bb1(%b : i1)\n^bb1(%y: i1):\n  return\n}\n'),
    ("generic-region-entry-block",
     '"t.op"() ({\n^bb0(%x: i32 loc("e":1:1), %z: f32):\n  "t.t"() : () -> ()\n}) : () -> ()\n',
     '"t.op"() ({\n^bb0(%x: i32, %z: f32):\n  "t.t"() : () -> ()\n}) : () -> ()\n'),
    ("generic-function",
     '"func.func"() ({\n^bb0(%a: i32 loc("g":4:5)):\n  "func.return"() : () -> ()\n'
     '}) {function_type = (i32) -> (), sym_name = "f"} : () -> ()\n',
     '"func.func"() ({\n^bb0(%a: i32):\n  "func.return"() : () -> ()\n'
     '}) {function_type = (i32) -> (), sym_name = "f"} : () -> ()\n'),
    ("location-alias",
     '#l = loc("here":3:4)\nfunc.func @f(%a: i32 loc(#l)) {\n  return\n}\n',
     '#l = loc("here":3:4)\nfunc.func @f(%a: i32) {\n  return\n}\n'),
    ("fused-name-callsite-unknown",
     'func.func @f(%a: i32 loc(fused<"m">["a":1:1, "b"]), %b: f32 loc("nm"("c":1:2)),\n'
     '             %c: i8 loc(callsite("g" at "h":1:1)), %d: i1 loc(unknown)) {\n'
     '  return\n}\n',
     'func.func @f(%a: i32, %b: f32, %c: i8, %d: i1) {\n  return\n}\n'),
    ("with-an-operation-location",
     'func.func @f(%a: i32 loc("a":1:1)) {\n  return loc("r":2:2)\n} loc("f":3:3)\n',
     'func.func @f(%a: i32) {\n  return loc("r":2:2)\n} loc("f":3:3)\n'),
]


@pytest.mark.parametrize(("text", "plain"), [c[1:] for c in LOCATED], ids=[c[0] for c in LOCATED])
def test_argument_locations_read_back_from_every_output(text, plain):
    document = lowered(text)
    for output in outputs(text):
        assert b" loc(" in output
        again = lowered(output.decode())
        assert again.structurally_equal(document), output.decode()
        assert document.structurally_equal(again), output.decode()
    # Only the argument locations differ.
    assert not lowered(plain).structurally_equal(document)
    assert not document.structurally_equal(lowered(plain))


@pytest.mark.parametrize(("text", "plain"), [c[1:] for c in LOCATED], ids=[c[0] for c in LOCATED])
def test_upstream_reads_the_argument_locations_from_every_output(mlir_opt, text, plain):
    original, without = upstream_readings(mlir_opt, [text.encode(), plain.encode()])
    assert original != without
    assert_read_alike(mlir_opt, text.encode(), outputs(text))


def test_a_declaration_drops_argument_locations_as_mlir_does(mlir_opt):
    text = 'func.func private @d(i32 loc("d":1:1), f32 {a.b = 1} loc(unknown)) -> i32\n'
    plain = 'func.func private @d(i32, f32 {a.b = 1}) -> i32\n'
    document = lowered(text)
    assert document.structurally_equal(lowered(plain))
    (declaration,) = functions(document)
    assert declaration.signature == "(i32, f32) -> i32"
    assert_read_alike(mlir_opt, text.encode(), [plain.encode(), *outputs(text)])


def argument_of(document, path):
    """The value at `path`: (operation index, region, block, argument)."""
    operation, region, block, argument = path
    return operations(document)[operation].region(region).block(block).argument(argument)


@pytest.mark.parametrize(("text", "path", "location"), [
    ('func.func @f(%a: i32 loc("x.py":1:2), %b: i1) {\n  return\n}\n', (0, 0, 0, 0),
     'loc("x.py":1:2)'),
    ('func.func @f(%a: i32 loc("x.py":1:2), %b: i1) {\n  return\n}\n', (0, 0, 0, 1), None),
    ('#l = loc("here":3:4)\nfunc.func @f(%a: i32 loc(#l)) {\n  return\n}\n', (0, 0, 0, 0),
     'loc("here":3:4)'),
    ('func.func @f(%b: i1) {\n  cf.br ^bb1(%b : i1)\n^bb1(%y: i1 loc(fused["a":1:1, "b"])):\n'
     '  return\n}\n', (0, 0, 1, 0), 'loc(fused["a":1:1, "b"])'),
    ('"t.op"() ({\n^bb0(%x: i32 loc("e" // a comment\n:1:1)):\n  "t.t"() : () -> ()\n'
     '}) : () -> ()\n', (0, 0, 0, 0), 'loc("e":1:1)'),
    ('"t.op"() ({\n^bb0(%x: i32):\n  "t.t"() : () -> ()\n}) : () -> ()\n', (0, 0, 0, 0), None),
])
def test_a_block_argument_shows_its_location(text, path, location):
    document = lowered(text)
    assert argument_of(document, path).location == location


# (id, program that lowers only best effort, argument path, location). A
# location that did not lower, or holds a part that did not, is told as
# written; its neighbours answer as in a complete document.
NOT_LOWERED = [
    ("range", 'func.func @f(%a: i32 loc("f":1:2 to :9)) {\n  return\n}\n', (0, 0, 0, 0),
     'loc("f":1:2 to :9)'),
    ("unknown alias", 'func.func @f(%a: i32 loc(#nope)) {\n  return\n}\n', (0, 0, 0, 0),
     "loc(#nope)"),
    ("unknown alias in a generic region",
     '"t.op"() ({\n^bb0(%a: i32 loc(#nope)):\n  "t.t"() : () -> ()\n}) : () -> ()\n',
     (0, 0, 0, 0), "loc(#nope)"),
    ("white space kept", 'func.func @f(%a: i32 loc(  #nope )) {\n  return\n}\n', (0, 0, 0, 0),
     "loc(  #nope )"),
    ("unknown alias in a fused member",
     'func.func @f(%a: i32 loc(fused["a":1:1, #nope])) {\n  return\n}\n', (0, 0, 0, 0),
     'loc(fused["a":1:1, #nope])'),
    ("unknown alias through an alias",
     '#l = loc(#nope)\nfunc.func @f(%a: i32 loc(#l)) {\n  return\n}\n', (0, 0, 0, 0),
     "loc(#l)"),
    ("lowered neighbour",
     'func.func @f(%a: i32 loc(#nope), %b: i32 loc("x":1:1)) {\n  return\n}\n',
     (0, 0, 0, 1), 'loc("x":1:1)'),
    ("neighbour without a location",
     'func.func @f(%a: i32 loc(#nope), %b: i32) {\n  return\n}\n', (0, 0, 0, 1), None),
    ("lowered alias beside one that did not",
     '#l = loc("here":3:4)\nfunc.func @f(%a: i32 loc(#l), %b: i32 loc(#nope)) {\n'
     '  return\n}\n', (0, 0, 0, 0), 'loc("here":3:4)'),
    ("later block", 'func.func @f(%b: i1) {\n  cf.br ^bb1(%b : i1)\n'
     '^bb1(%y: i1 loc(callsite(#nope at "a":1:1))):\n  return\n}\n', (0, 0, 1, 0),
     'loc(callsite(#nope at "a":1:1))'),
]


@pytest.mark.parametrize("retention", ["semantic", "hybrid", "syntax"])
@pytest.mark.parametrize(("text", "path", "location"), [c[1:] for c in NOT_LOWERED],
                         ids=[c[0] for c in NOT_LOWERED])
def test_a_location_that_did_not_lower_is_told_as_written(text, path, location, retention):
    result = k.parse_text(text, registry=BASELINE).lower_best_effort(retention)
    assert not result.semantically_complete
    assert argument_of(result.document, path).location == location


def test_other_values_have_no_location():
    document = lowered('%r = "t.def"() : () -> i32 loc("r":1:1)\n'
                       '"t.use"(%r) : (i32) -> ()\n')
    (definition, use) = operations(document)
    assert definition.result(0).location is None
    assert use.operand(0).location is None
    unresolved = k.parse_text('"t.use"(%u) : (i32) -> ()\n').lower_best_effort().document
    assert unresolved is not None
    value = operations(unresolved)[0].operand(0)
    assert value.kind == "invalid"
    assert value.location is None


def test_a_stale_value_raises_as_its_type_does():
    document = lowered('%r = "t.def"() : () -> i32\n', retention="semantic")
    (definition,) = operations(document)
    result = definition.result(0)
    with document.edit() as edit:
        edit.erase(definition)
    with pytest.raises(k.StaleHandleError):
        result.type_value
    with pytest.raises(k.StaleHandleError):
        result.location


# ---- comments in argument lists -------------------------------------------------------

# (id, program with comments, the same program without them)
COMMENTED = [
    ("between-type-and-dictionary",
     'func.func @f(%a: i32 // c\n{a.b = 1}) {\n  return\n}\n',
     'func.func @f(%a: i32 {a.b = 1}) {\n  return\n}\n'),
    ("before-the-colon",
     'func.func @f(%a // c\n: i32 {a.b = 1}) {\n  return\n}\n',
     'func.func @f(%a : i32 {a.b = 1}) {\n  return\n}\n'),
    ("after-the-colon",
     'func.func @f(%a: // c\ni32 {a.b = 1}) {\n  return\n}\n',
     'func.func @f(%a: i32 {a.b = 1}) {\n  return\n}\n'),
    ("inside-a-type",
     'func.func @f(%a: tensor<?x1 // c\nxf32> {a.b = 1}) {\n  return\n}\n',
     'func.func @f(%a: tensor<?x1xf32> {a.b = 1}) {\n  return\n}\n'),
    ("before-a-location",
     'func.func @f(%a: i32 {a.b = 1} // c\nloc("x":1:2), %b: i1 // d\nloc(unknown)) {\n'
     '  return\n}\n',
     'func.func @f(%a: i32 {a.b = 1} loc("x":1:2), %b: i1 loc(unknown)) {\n  return\n}\n'),
    ("between-arguments-and-results",
     'func.func @f(// c\n%a: i32, // d\n%b: i1 // e\n) -> (i32 // f\n{r.s = 2}) {\n'
     '  return %a : i32\n}\n',
     'func.func @f(%a: i32, %b: i1) -> (i32 {r.s = 2}) {\n  return %a : i32\n}\n'),
    ("declaration",
     'func.func private @d(i32 // c\n{a.b = 1}, f32 // d\nloc("x":1:2), tensor<2 // e\nxi8>)\n',
     'func.func private @d(i32 {a.b = 1}, f32 loc("x":1:2), tensor<2xi8>)\n'),
    ("labelled-block",
     'func.func @f(%b: i1) {\n  cf.br ^bb1(%b, %b : i1, i1)\n^bb1(%y // c\n: i1 // d\n'
     'loc("arg":2:2), // e\n%z: i1):\n  return\n}\n',
     'func.func @f(%b: i1) {\n  cf.br ^bb1(%b, %b : i1, i1)\n^bb1(%y: i1 loc("arg":2:2), '
     '%z: i1):\n  return\n}\n'),
    ("generic-region",
     '"t.op"() ({\n^bb0(%x // c\n: tensor<4 // d\nxi32> // e\n, %z: f32):\n'
     '  "t.t"() : () -> ()\n}) : () -> ()\n',
     '"t.op"() ({\n^bb0(%x: tensor<4xi32>, %z: f32):\n  "t.t"() : () -> ()\n}) : () -> ()\n'),
]


@pytest.mark.parametrize(("text", "plain"), [c[1:] for c in COMMENTED],
                         ids=[c[0] for c in COMMENTED])
def test_comments_in_argument_lists_are_white_space(text, plain):
    document = lowered(text)
    assert document.structurally_equal(lowered(plain))
    for output in outputs(text):
        assert lowered(output.decode()).structurally_equal(document), output.decode()
    assert b"//" not in document.canonical_bytes() + document.custom_bytes()


@pytest.mark.parametrize(("text", "plain"), [c[1:] for c in COMMENTED],
                         ids=[c[0] for c in COMMENTED])
def test_upstream_reads_commented_argument_lists_alike(mlir_opt, text, plain):
    assert_read_alike(mlir_opt, plain.encode(), [text.encode(), *outputs(text)])


# ---- empty argument and result dictionaries -----------------------------------------

# (id, program, attributes of its function: name -> spelling, or None for
# an attribute it must not have)
DICTIONARIES = [
    ("all-empty",
     'func.func @f(%a: i32 {}) -> (i32 {}) {\n  return %a : i32\n}\n',
     {"arg_attrs": None, "res_attrs": None}),
    ("blank-and-commented",
     'func.func @f(%a: i32 { }, %b: i1 {// c\n}) -> (i32 {  }) {\n  return %a : i32\n}\n',
     {"arg_attrs": None, "res_attrs": None}),
    ("declaration",
     'func.func private @d(i32 {}, f32 {}) -> (i32 {})\n',
     {"arg_attrs": None, "res_attrs": None}),
    ("one-argument-with-an-entry",
     'func.func @f(%a: i32 {}, %b: i32 {a.b = 1}) -> (i32 {}) {\n  return %a : i32\n}\n',
     {"arg_attrs": "[{}, {a.b = 1}]", "res_attrs": None}),
    ("one-result-with-an-entry",
     'func.func private @d(i32 {}) -> (i32 {}, f32 {x.y})\n',
     {"arg_attrs": None, "res_attrs": "[{}, {x.y}]"}),
]


@pytest.mark.parametrize(("text", "expected"), [c[1:] for c in DICTIONARIES],
                         ids=[c[0] for c in DICTIONARIES])
def test_empty_dictionaries_make_no_attribute_list(text, expected):
    document = lowered(text)
    (function,) = functions(document)
    for name, spelling in expected.items():
        found = function.attribute_by_name(name)
        assert (None if found is None else found.spelling) == spelling, name
    document.verify_semantics()
    for output in outputs(text):
        assert lowered(output.decode()).structurally_equal(document), output.decode()


@pytest.mark.parametrize("text", [c[1] for c in DICTIONARIES], ids=[c[0] for c in DICTIONARIES])
def test_upstream_reads_empty_dictionaries_alike(mlir_opt, text):
    assert_read_alike(mlir_opt, text.encode(), outputs(text))
