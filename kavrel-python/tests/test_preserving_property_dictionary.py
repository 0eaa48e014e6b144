"""Source-preserving output after property edits rewrites a generic form's
property dictionary `<{...}>` in place, as attribute edits rewrite an
attribute dictionary: the entries that did not change stay as written, with
the comments, line breaks and blank lines around them; a changed entry is
written anew where it stands; a removed one goes with its own text and one
comma (a comment inside its value with it); a new one goes in sorted place
where the entries are written sorted, else after the last. A dictionary
that ends up empty goes whole, since mlir-opt reads `<{}>` as other than
none, unless a comment stands in it: then it stays, emptied, with the
comment, and the operation writes an empty one; one written empty takes
a new entry between its braces. An entry that holds the value it held in
the source keeps its text byte for byte (set to its own value, set away and
back in one transaction or several, removed and set again), and so does an
operation written in a custom form whose properties end up as they were:
such edits give the input back. A comment between the operands and `<{`
stays.

Each output is the source edited by hand; it keeps every comment line but
those of the text the edit takes out, reads back into the edited document
under hybrid and semantic retention, in both layouts, under the baseline
registry and under all presets, and mlir-opt reads it as it reads the
source edited by hand."""

import re

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import strictly_lowered, upstream_generic

BASELINE = k.DialectRegistry.baseline()
ALL_PRESETS = k.DialectRegistry.from_config(
    RegistryConfig(presets=k.DialectRegistry.preset_names()))
REGISTRIES = {"baseline": BASELINE, "all presets": ALL_PRESETS}

GENERIC = """"t.values"() {s = "v", one = 1 : i32, ten = 10 : i32} : () -> ()
%0 = "t.def"() : () -> i32
"t.op"(%0) // between the operands and the properties
    <{
  // about b
  b = 1 : i32, // after b
  d = "d",

  // about f
  f = [1, // inside f
       2] // after f
}> {x = 1 : i32} : (i32) -> ()
"t.flat"(%0) <{a = 1 : i32, c = 10 : i32}> : (i32) -> ()
"t.unsorted"() <{c = 10 : i32, a = 1 : i32}> : () -> ()
"t.empty"() <{}> : () -> ()
"t.none"(%0) {y = 2 : i32} : (i32) -> ()
"t.lone"(%0)
  // before its properties
  <{a = 1 : i32}>
  : (i32) -> ()
"t.inner"() <{
  a = 1 : i32 // inside
}> : () -> ()
"""

# Operations in custom forms that carry properties: a function (in the
# baseline registry) and an arith operation (in its preset).
FUNCTION = """// A function.
func.func @f(%a: i32) -> i32 { // the body
  return %a : i32
}
"t.values"() {s = "v", name = "f", other = "g"} : () -> ()
"""

ARITH = """func.func @f(%a: i32, %b: i32) -> i32 {
  %0 = arith.addi %a, %b overflow<nsw> : i32 // the sum
  return %0 : i32
}
"t.values"() {s = "v", nsw = #arith.overflow<nsw>, nuw = #arith.overflow<nuw>} : () -> ()
"""


def op(document, name, index=0):
    return document.operation_table(name).operation(index)


def held(name):
    """The value of attribute `name` of t.values."""
    return lambda document: op(document, "t.values").attribute_by_name(name)


def set_property(target, name, value):
    def run(document, transaction):
        transaction.set_property(op(document, target),
                                 k.AttributeSpecHandle(value(document), name))
    return run


def remove_property(target, name):
    return lambda document, transaction: transaction.remove_property(op(document, target), name)


def set_attribute(target, name, value):
    def run(document, transaction):
        transaction.set_attribute(op(document, target),
                                  k.AttributeSpecHandle(value(document), name))
    return run


def replace(text, *pairs):
    for old, new in pairs:
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    return text


# (name, source, registries, transactions (each a list of edits), the
# source edited by hand as the output must write it)
KEPT = [
    ("an entry set between comments", GENERIC, REGISTRIES,
     [[set_property("t.op", "b", held("s"))]],
     replace(GENERIC, ("  b = 1 : i32, // after b", '  b = "v", // after b'))),
    ("an entry removed between comments", GENERIC, REGISTRIES,
     [[remove_property("t.op", "d")]],
     replace(GENERIC, ('  d = "d",\n', ""))),
    ("the last entry removed, a comment inside its value with it", GENERIC, REGISTRIES,
     [[remove_property("t.op", "f")]],
     replace(GENERIC, ('  d = "d",\n', '  d = "d"\n'),
             ("  f = [1, // inside f\n       2] // after f", "// after f"))),
    ("a new entry in sorted place", GENERIC, REGISTRIES,
     [[set_property("t.op", "c", held("s"))]],
     replace(GENERIC, ('  d = "d",', '  c = "v", d = "d",'))),
    ("a new entry after the last of unsorted ones", GENERIC, REGISTRIES,
     [[set_property("t.unsorted", "e", held("s"))]],
     replace(GENERIC,
             ("<{c = 10 : i32, a = 1 : i32}>", '<{c = 10 : i32, a = 1 : i32, e = "v"}>'))),
    ("an entry set to the value it holds", GENERIC, REGISTRIES,
     [[set_property("t.flat", "c", held("ten"))]], GENERIC),
    ("an entry set away and back in one transaction", GENERIC, REGISTRIES,
     [[set_property("t.op", "b", held("s")), set_property("t.op", "b", held("one"))]], GENERIC),
    ("an entry set away and back in two transactions", GENERIC, REGISTRIES,
     [[set_property("t.op", "b", held("s"))], [set_property("t.op", "b", held("one"))]],
     GENERIC),
    ("an entry removed and set again", GENERIC, REGISTRIES,
     [[remove_property("t.op", "b")], [set_property("t.op", "b", held("one"))]], GENERIC),
    ("a new entry set and removed", GENERIC, REGISTRIES,
     [[set_property("t.flat", "b", held("s"))], [remove_property("t.flat", "b")]], GENERIC),
    ("an entry set away and back beside one set anew", GENERIC, REGISTRIES,
     [[set_property("t.flat", "a", held("s")), set_property("t.flat", "c", held("s"))],
      [set_property("t.flat", "a", held("one"))]],
     replace(GENERIC, ("<{a = 1 : i32, c = 10 : i32}>", '<{a = 1 : i32, c = "v"}>'))),
    ("every entry removed", GENERIC, REGISTRIES,
     [[remove_property("t.flat", "a"), remove_property("t.flat", "c")]],
     replace(GENERIC, ('"t.flat"(%0) <{a = 1 : i32, c = 10 : i32}> :', '"t.flat"(%0) :'))),
    ("the only entry removed of a dictionary that starts its line", GENERIC, REGISTRIES,
     [[remove_property("t.lone", "a")]],
     replace(GENERIC, ("  <{a = 1 : i32}>\n", ""))),
    ("the only entry set after a comment between the operands and the dictionary", GENERIC,
     REGISTRIES, [[set_property("t.lone", "a", held("s"))]],
     replace(GENERIC, ("  <{a = 1 : i32}>\n", '  <{a = "v"}>\n'))),
    ("an entry beside a comment, and the comment inside another", GENERIC, REGISTRIES,
     [[set_property("t.inner", "b", held("s"))]],
     replace(GENERIC, ("  a = 1 : i32 // inside\n}>", '  a = 1 : i32, b = "v" // inside\n}>'))),
    # MLIR reads `<{}>` as other than none, so an emptied dictionary that
    # keeps its comment makes the operation write an empty one.
    ("a dictionary emptied where a comment stands in it", GENERIC, REGISTRIES,
     [[remove_property("t.inner", "a")]],
     replace(GENERIC, ("  a = 1 : i32 // inside\n}>", "  // inside\n}>"))),
    ("an entry set in a dictionary written empty", GENERIC, REGISTRIES,
     [[set_property("t.empty", "a", held("s"))]],
     replace(GENERIC, ('"t.empty"() <{}>', '"t.empty"() <{a = "v"}>'))),
    ("a property and an attribute", GENERIC, REGISTRIES,
     [[set_property("t.op", "b", held("s")), set_attribute("t.op", "x", held("ten"))]],
     replace(GENERIC, ("  b = 1 : i32, // after b", '  b = "v", // after b'),
             ("}> {x = 1 : i32}", "}> {x = 10:i32}"))),
    ("a property where the text writes none", GENERIC, REGISTRIES,
     [[set_property("t.none", "p", held("s"))]],
     replace(GENERIC, ('"t.none"(%0) {y = 2 : i32}', '"t.none"(%0) <{p = "v"}> {y = 2 : i32}'))),
    # A custom form whose properties end up as they were keeps its text.
    ("a function's name set away and back", FUNCTION, REGISTRIES,
     [[set_property("func.func", "sym_name", held("other"))],
      [set_property("func.func", "sym_name", held("name"))]], FUNCTION),
    ("a property no header writes set and removed on a function", FUNCTION, REGISTRIES,
     [[set_property("func.func", "p", held("s"))], [remove_property("func.func", "p")]],
     FUNCTION),
    ("overflow flags set away and back in one transaction", ARITH, {"all presets": ALL_PRESETS},
     [[set_property("arith.addi", "overflowFlags", held("nuw")),
       set_property("arith.addi", "overflowFlags", held("nsw"))]], ARITH),
    ("overflow flags set away and back in two transactions", ARITH,
     {"all presets": ALL_PRESETS},
     [[set_property("arith.addi", "overflowFlags", held("nuw"))],
      [set_property("arith.addi", "overflowFlags", held("nsw"))]], ARITH),
    ("overflow flags removed and set again", ARITH, {"all presets": ALL_PRESETS},
     [[remove_property("arith.addi", "overflowFlags")],
      [set_property("arith.addi", "overflowFlags", held("nsw"))]], ARITH),
    ("overflow flags set to the value they hold", ARITH, {"all presets": ALL_PRESETS},
     [[set_property("arith.addi", "overflowFlags", held("nsw"))]], ARITH),
]

CASES = [(name, registry) for name, _, registries, _, _ in KEPT for registry in registries]


def case_named(name):
    return next(c for c in KEPT if c[0] == name)


def edited(source, registry, transactions):
    document = strictly_lowered(k.parse_text(source, registry=registry))
    for edits in transactions:
        with document.edit() as transaction:
            for edit in edits:
                edit(document, transaction)
    return document


def comments(text):
    """Every line comment of the text, in order (no string of these texts
    holds `//`)."""
    return re.findall(r"//[^\n]*", text)


@pytest.mark.parametrize("name, registry", CASES, ids=[f"{n} ({r})" for n, r in CASES])
def test_the_output_is_the_source_edited_by_hand(name, registry):
    _, source, registries, transactions, expected = case_named(name)
    document = edited(source, registries[registry], transactions)
    for compact in (False, True):
        output = document.preserving_bytes(compact=compact).decode()
        assert output == expected
        for retention in ("hybrid", "semantic"):
            again = strictly_lowered(k.parse_text(output, registry=registries[registry]),
                                     retention)
            assert again.structurally_equal(document), output
            assert document.structurally_equal(again), output


@pytest.mark.parametrize("name", [c[0] for c in KEPT])
def test_only_the_comments_of_an_entry_taken_out_go(name):
    _, source, registries, transactions, _ = case_named(name)
    output = edited(source, next(iter(registries.values())), transactions).preserving_bytes()
    written = comments(output.decode())
    # In the source's order, and none but the one inside f's value taken out
    # (the comments of these sources are all different).
    assert written == [c for c in comments(source) if c in written]
    assert set(comments(source)) - set(written) <= {"// inside f"}


@pytest.mark.parametrize("name", [c[0] for c in KEPT])
def test_upstream_reads_the_source_edited_by_hand(name, mlir_opt):
    _, source, registries, transactions, expected = case_named(name)
    wanted = upstream_generic(mlir_opt, expected.encode())
    assert wanted
    document = edited(source, next(iter(registries.values())), transactions)
    assert upstream_generic(mlir_opt, document.preserving_bytes()) == wanted
    assert upstream_generic(mlir_opt, document.canonical_bytes()) == wanted


def test_upstream_reads_an_empty_property_dictionary_as_other_than_none(mlir_opt):
    written = upstream_generic(mlir_opt, b'"t.op"() <{}> : () -> ()\n')
    absent = upstream_generic(mlir_opt, b'"t.op"() : () -> ()\n')
    assert written and absent and written != absent


@pytest.mark.parametrize("source", [GENERIC, FUNCTION, ARITH],
                         ids=["generic", "function", "arith"])
def test_upstream_reads_each_source(source, mlir_opt):
    assert upstream_generic(mlir_opt, source.encode())
