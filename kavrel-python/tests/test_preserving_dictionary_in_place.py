"""Source-preserving output of attribute edits rewrites a dictionary in place
in two cases it used to write anew:

- A dictionary with a comma after its last entry (`{a = 1, b = 2,}`, which
  Kavrel's grammar reads and mlir-opt refuses): each entry owns the comma
  after it, so a removed entry takes its own comma and the style stays; a
  new entry goes after the last one kept (or in sorted place), before the
  last comma; the entries added where none is kept end with a comma too; an
  emptied dictionary goes unless comments stand in it.
- An entry set to the value it holds (values are interned: the same handle,
  whatever its white space and comments), directly, after another value in
  the same or an earlier transaction, or after a removal: its text stays
  byte for byte, so an edit made only of such sets gives the input back, on
  attributes, on properties and in linalg.generic's clause `attrs = {...}`.

Each case is compared with the same edit made by hand, and line by line
with its source: every comment is the source's, and every line that names
no edited attribute stays. The output reads back into the edited document
under both retentions, in both layouts and after compaction, and mlir-opt
reads it as the program edited by hand (or refuses both, where a comma
stands after the last entry)."""

import re

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import strictly_lowered, upstream_generic_chunks


def registry(*presets):
    return k.DialectRegistry.from_config(RegistryConfig(presets=list(presets)))


FLOW = registry("func", "arith", "cf")
LINALG = registry("func", "linalg")


def op(document, name, index=0):
    return document.operation_table(name).operation(index)


def value_of(source, target):
    """The handle of the value of attribute `source` of operation `target`,
    read now."""
    return lambda document: op(document, *target).attribute_by_name(source)


def set_to(name, value, target=("t.op", 0), prop=False):
    """Sets attribute (property) `name` of `target` to the value `value`
    gives."""
    def edit(document, transaction):
        spec = k.AttributeSpecHandle(value(document), name)
        operation = op(document, *target)
        if prop:
            transaction.set_property(operation, spec)
        else:
            transaction.set_attribute(operation, spec)
    edit.names = [name]
    return edit


def copy(source, name, target=("t.op", 0)):
    """Sets attribute `name` to the value of the operation's attribute
    `source`."""
    return set_to(name, value_of(source, target), target)


def remove(name, target=("t.op", 0)):
    def edit(document, transaction):
        transaction.remove_attribute(op(document, *target), name)
    edit.names = [name]
    return edit


def both(*edits):
    def edit(document, transaction):
        for one in edits:
            one(document, transaction)
    edit.names = [name for one in edits for name in one.names]
    return edit


def away_and_back(name, other=None, target=("t.op", 0)):
    """Two edits: the first sets attribute `name` to the value of `other`
    (removes it without one), the second sets it back to the value it held
    before the first (its handle taken then)."""
    held = {}

    def away(document, transaction):
        operation = op(document, *target)
        held["value"] = operation.attribute_by_name(name)
        if other is None:
            transaction.remove_attribute(operation, name)
        else:
            transaction.set_attribute(
                operation, k.AttributeSpecHandle(operation.attribute_by_name(other), name))

    def back(document, transaction):
        transaction.set_attribute(op(document, *target),
                                  k.AttributeSpecHandle(held["value"], name))

    away.names = back.names = [name]
    return away, back


def round_trip(name, other=None, target=("t.op", 0)):
    """Away and back in one transaction."""
    return both(*away_and_back(name, other, target))


class Commits(tuple):
    """Edits committed one transaction each."""

    @property
    def names(self):
        return [name for one in self for name in one.names]


def commits(edit):
    return edit if isinstance(edit, Commits) else [edit]


# ---- A comma after the last entry ------------------------------------------

GENERIC = """func.func @g() {
  "t.op"() {
    b = "b", // c1
    a = "a",
  } : () -> ()
  return
}
"""

ONE_LINE = """func.func @o() {
  "t.op"() {alpha = "a", beta = "b", gamma = "c",} : () -> ()  // after
  return
}
"""

AFTER_REGION = """func.func @r() {
  "t.op"() ({
    "t.inner"() : () -> ()
  }) {
    // about a
    a = "a", // c1
    b = "b" , // c2
  } : () -> ()
  return
}
"""

HEADER = """func.func @h(%x: i32) -> i32 attributes { // c0
    // c1
    t.a = "a", // c2
    t.b = "b", // c3
    // c4
  } {
  return %x : i32
}
"""

MODULE = """module attributes {t.x = "x", // c
} {
}
"""

CUSTOM = """func.func @c(%a: i32, %b: i1) -> i32 {
  %c = arith.addi %a, %a {t.k = "k", // why
  } : i32
  cf.cond_br %b, ^x, ^y {t.w = "w", t.v = "v",}
^x:
  return %c : i32
^y:
  return %a : i32
}
"""

CLAUSE = """#map = affine_map<(d0) -> (d0)>
func.func @l(%a: tensor<4xf32>, %b: tensor<4xf32>) -> tensor<4xf32> {
  %r = linalg.generic {indexing_maps = [#map, #map], iterator_types = ["parallel"]}
      ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>) attrs = {
        // tags
        t.foo = "f",
        t.bar = "b",
      } {
  ^bb0(%x: f32, %y: f32):
    linalg.yield %x : f32
  } -> tensor<4xf32>
  return %r : tensor<4xf32>
}
"""

GENERIC_OP = ("linalg.generic", 0)
ADDI = ("arith.addi", 0)
BRANCH = ("cf.cond_br", 0)
FUNC_OP = ("func.func", 0)

# (name, registry, source, edit, the source with the same edit made by hand)
TRAILING = [
    ("the last entry: its line goes, the comma before it stays", FLOW, GENERIC, remove("a"),
     GENERIC.replace('    a = "a",\n', "")),
    ("the first entry: the comment after its comma stays", FLOW, GENERIC, remove("b"),
     GENERIC.replace('    b = "b", // c1', "    // c1")),
    ("an entry set in place", FLOW, GENERIC, copy("b", "a"),
     GENERIC.replace('a = "a",', 'a = "b",')),
    ("unsorted: a new entry after the last, before its comma", FLOW, GENERIC, copy("b", "c"),
     GENERIC.replace('a = "a",', 'a = "a", c = "b",')),
    ("every entry: the comment keeps the dictionary", FLOW, GENERIC,
     both(remove("a"), remove("b")),
     GENERIC.replace('    b = "b", // c1\n    a = "a",\n', "    // c1\n")),
    ("every entry replaced: the new one ends with a comma", FLOW, GENERIC,
     both(copy("a", "z"), remove("a"), remove("b")),
     GENERIC.replace('    b = "b", // c1\n    a = "a",\n', '    z = "a", // c1\n')),
    ("one line: the last entry", FLOW, ONE_LINE, remove("gamma"),
     ONE_LINE.replace(' gamma = "c",}', "}")),
    ("one line: the first and the middle entry", FLOW, ONE_LINE,
     both(remove("alpha"), remove("beta")),
     ONE_LINE.replace('alpha = "a", beta = "b", ', "")),
    ("one line: sorted, a new entry in its place", FLOW, ONE_LINE, copy("alpha", "bb"),
     ONE_LINE.replace('beta = "b"', 'bb = "a", beta = "b"')),
    ("one line: sorted, a new entry after the last", FLOW, ONE_LINE, copy("alpha", "zeta"),
     ONE_LINE.replace('gamma = "c",', 'gamma = "c", zeta = "a",')),
    ("one line: every entry, the dictionary goes", FLOW, ONE_LINE,
     both(remove("alpha"), remove("beta"), remove("gamma")),
     ONE_LINE.replace(' {alpha = "a", beta = "b", gamma = "c",}', "")),
    ("after a region: the last entry, a blank before its comma", FLOW, AFTER_REGION,
     remove("b"), AFTER_REGION.replace('    b = "b" , // c2', "    // c2")),
    ("after a region: set and added", FLOW, AFTER_REGION,
     both(copy("b", "a"), copy("a", "c")),
     AFTER_REGION.replace('a = "a", // c1', 'a = "b", // c1')
     .replace('b = "b" ,', 'b = "b", c = "a" ,')),
    ("a function's header: removed and added", FLOW, HEADER,
     both(remove("t.a", FUNC_OP), copy("t.a", "t.c", FUNC_OP)),
     HEADER.replace('    t.a = "a", // c2', "    // c2")
     .replace('t.b = "b",', 't.b = "b", t.c = "a",')),
    ("a function's header: every entry, the comments stay", FLOW, HEADER,
     both(remove("t.a", FUNC_OP), remove("t.b", FUNC_OP)),
     HEADER.replace('    t.a = "a", // c2\n    t.b = "b", // c3\n', "    // c2\n    // c3\n")),
    ("a module's only entry", FLOW, MODULE, remove("t.x", ("builtin.module", 0)),
     MODULE.replace('{t.x = "x", // c', "{ // c")),
    ("an arith form's only entry", FLOW, CUSTOM, remove("t.k", ADDI),
     CUSTOM.replace('{t.k = "k", // why', "{ // why")),
    ("a branch's first entry", FLOW, CUSTOM, remove("t.w", BRANCH),
     CUSTOM.replace('{t.w = "w", t.v = "v",}', '{t.v = "v",}')),
    ("a branch's entries, the dictionary goes", FLOW, CUSTOM,
     both(remove("t.w", BRANCH), remove("t.v", BRANCH)),
     CUSTOM.replace(' {t.w = "w", t.v = "v",}', "")),
    ("linalg's clause: the last entry", LINALG, CLAUSE, remove("t.bar", GENERIC_OP),
     CLAUSE.replace('        t.bar = "b",\n', "")),
    ("linalg's clause: a new entry after the last", LINALG, CLAUSE,
     copy("t.foo", "t.new", GENERIC_OP),
     CLAUSE.replace('t.bar = "b",', 't.bar = "b", t.new = "f",')),
]

# ---- An entry set to the value it holds ------------------------------------

ISSUE = """func.func @i() {
  "t.op"() {a = [1, // one
2], b = 3 : i32} : () -> ()
  return
}
"""

SPACED = """func.func @s() {
  "t.op"() {zeta = [1, // one
      2], alpha = [1,2], mid = "m"} : () -> ()
  return
}
"""

SORTED = """func.func @t() {
  "t.op"() {
    // first
    a = [1,   2], // spaced
    b = "b",

    c = "c"
  } : () -> ()
  return
}
"""

PROPERTIES = """func.func @p() {
  "t.op"() <{p = [1, // one
      2], q = "q"}> {a = [1, 2], b = "b"} : () -> ()
  return
}
"""

HEADER_EQUAL = """func.func @e(
    %x: i32  // x
  ) -> i32 attributes { // c0
    t.a = [1,  2], // c1
    // c2
    t.b = "b"} {
  return %x : i32
}
"""

CLAUSE_EQUAL = """#map = affine_map<(d0) -> (d0)>
func.func @q(%a: tensor<4xf32>, %b: tensor<4xf32>) -> tensor<4xf32> {
  %r = linalg.generic {indexing_maps = [#map,   #map], // maps
                       iterator_types = ["parallel"]}
      ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>) attrs = {
        t.foo = [1,  2], // tags
        t.bar = "b"} {
  ^bb0(%x: f32, %y: f32):
    linalg.yield %x : f32
  } -> tensor<4xf32>
  return %r : tensor<4xf32>
}
"""

AFTER_REGION_EQUAL = """func.func @r() {
  "t.op"() ({
    "t.inner"() {t.v = [1, 2]} : () -> ()
  }) {a = [1,
         2], // a
      b = "b"} : () -> ()
  return
}
"""

INNER = ("t.inner", 0)

UNCHANGED = [
    ("the issue: an entry set to the value it holds", FLOW, ISSUE, copy("a", "a"), ISSUE),
    ("an equal value spelled otherwise", FLOW, SPACED, copy("alpha", "zeta"), SPACED),
    ("unsorted: every entry set to the value it holds", FLOW, SPACED,
     both(copy("zeta", "zeta"), copy("alpha", "alpha"), copy("mid", "mid")), SPACED),
    ("mixed: only the changed entry is written anew", FLOW, SPACED,
     both(copy("alpha", "zeta"), copy("zeta", "mid")),
     SPACED.replace('mid = "m"', "mid = [1, 2]")),
    ("sorted: set to another value and back", FLOW, SORTED, round_trip("a", "b"), SORTED),
    ("sorted: set to another value, back in a later transaction", FLOW, SORTED,
     Commits(away_and_back("a", "b")), SORTED),
    ("sorted: removed and set back", FLOW, SORTED, round_trip("a"), SORTED),
    ("sorted: removed, set back in a later transaction", FLOW, SORTED,
     Commits(away_and_back("b")), SORTED),
    ("sorted: one back, one equal, another removed", FLOW, SORTED,
     both(round_trip("a", "b"), copy("c", "c"), remove("b")),
     SORTED.replace('    b = "b",\n', "")),
    ("a property set to the value it holds", FLOW, PROPERTIES,
     set_to("p", value_of("a", ("t.op", 0)), prop=True), PROPERTIES),
    ("a property and an attribute set to the values they hold", FLOW, PROPERTIES,
     both(copy("b", "b"), set_to("p", value_of("a", ("t.op", 0)), prop=True)),
     PROPERTIES),
    ("a function's header, its name and an entry", FLOW, HEADER_EQUAL,
     both(set_to("sym_name", lambda d: op(d, *FUNC_OP).attribute_by_name("sym_name"),
                 FUNC_OP),
          copy("t.a", "t.a", FUNC_OP)),
     HEADER_EQUAL),
    ("a function's name, written outside the dictionary, set away and back", FLOW,
     HEADER_EQUAL, Commits(away_and_back("sym_name", "t.b", FUNC_OP)), HEADER_EQUAL),
    ("a function's header: one equal, one changed", FLOW, HEADER_EQUAL,
     both(copy("t.a", "t.a", FUNC_OP), copy("t.a", "t.b", FUNC_OP)),
     HEADER_EQUAL.replace('t.b = "b"}', "t.b = [1, 2]}")),
    ("linalg: a trait and a clause entry set to the values they hold", LINALG, CLAUSE_EQUAL,
     both(copy("indexing_maps", "indexing_maps", GENERIC_OP),
          copy("t.foo", "t.foo", GENERIC_OP)),
     CLAUSE_EQUAL),
    ("linalg: a clause entry set away and back", LINALG, CLAUSE_EQUAL,
     Commits(away_and_back("t.foo", "t.bar", GENERIC_OP)), CLAUSE_EQUAL),
    ("after a region: set to an equal value from another operation", FLOW, AFTER_REGION_EQUAL,
     set_to("a", value_of("t.v", INNER)), AFTER_REGION_EQUAL),
    ("a comma after the last entry, set to the value it holds", FLOW, GENERIC,
     both(copy("a", "a"), copy("b", "b")), GENERIC),
]

CASES = TRAILING + UNCHANGED


def case_named(name):
    return next(c for c in CASES if c[0] == name)


def edited(case, compact=False):
    _, reg, source, edit, _ = case
    document = strictly_lowered(k.parse_text(source, registry=reg))
    for one in commits(edit):
        with document.edit() as transaction:
            one(document, transaction)
            if compact:
                transaction.compact_pools()
    return document


def comments(text):
    file = k.parse_text(text)
    tokens = (file.token(i) for i in range(file.token_count))
    return [token.text() for token in tokens if token.kind == "LineComment"]


def names_one_of(line, names):
    return any(re.search(r"(?<![\w.$])" + re.escape(name) + r"(?![\w.$])", line) for name in names)


def without_entries(line, names):
    """The line without the entries of the names whose values are strings,
    its commas and its blanks."""
    for name in names:
        line = re.sub(r"(?<![\w.$])" + re.escape(name) + r'\s*=\s*"[^"]*"', "", line)
    return re.sub(r"[\s,]", "", line)


def is_subsequence(lines, of):
    rest = iter(of)
    return all(line in rest for line in lines)


def test_the_cases_have_distinct_names():
    assert len({c[0] for c in CASES}) == len(CASES)


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_only_the_entries_that_change_change(name):
    case = case_named(name)
    source, edit, expected = case[2], case[3], case[4]
    output = edited(case).preserving_bytes().decode()
    assert output == expected
    # Line by line: every comment is the source's, and each line that names
    # no edited attribute stays, in order.
    assert comments(output) == comments(source)
    untouched = [without_entries(line, edit.names) for line in source.splitlines()
                 if not names_one_of(line, edit.names)]
    assert is_subsequence(untouched,
                          [without_entries(line, edit.names) for line in output.splitlines()])


@pytest.mark.parametrize("compact", [False, True])
@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_the_output_reads_back_as_the_edited_document(name, compact):
    case = case_named(name)
    document = edited(case, compact)
    for layout in (False, True):
        output = document.preserving_bytes(compact=layout)
        for retention in ("hybrid", "semantic"):
            again = strictly_lowered(k.parse_bytes(output, registry=case[1]), retention)
            assert again.structurally_equal(document), output.decode()


def test_upstream_reads_each_output_as_the_program_edited_by_hand(mlir_opt):
    outputs = [edited(case).preserving_bytes().decode() for case in CASES]
    hand = [case[4] for case in CASES]
    read = upstream_generic_chunks(mlir_opt, outputs + hand)
    for case, output, by_hand in zip(CASES, read, read[len(CASES):]):
        assert output == by_hand, case[0]
    # What upstream reads at all: every case but those that keep a comma
    # after a dictionary's last entry, which mlir-opt refuses.
    trailing = re.compile(r",\s*(//[^\n]*\n\s*)*}")
    for case, by_hand in zip(CASES, read[len(CASES):]):
        assert (by_hand is None) == bool(trailing.search(case[4])), case[0]
