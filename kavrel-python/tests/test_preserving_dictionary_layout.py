"""Source-preserving output of attribute edits keeps the layout of the
dictionary it rewrites: every entry kept stays where and as the text writes
it, in the text's order (sorted or not); a removed entry takes only its own
text and one separating comma with it, and the comment lines, blank lines
and line breaks around it stay (a line that held nothing but the entry
goes); a new entry goes after the last one, or in sorted place where the
written entries are sorted; and a dictionary left with comments but no
entries stays as an empty dictionary that keeps them (without comments it
is taken out, as before).

Each case is compared with the same edit made by hand, and line by line
with its source: the comments and blank lines are the source's, and every
line that names no edited attribute stays. The output reads back into the
edited document under both retentions, in both layouts and after
compaction, and mlir-opt reads it as the program edited by hand."""

import re

import pytest

import kavrel._kavrel as k
from dictionary_edits import both, comments, is_subsequence, names_one_of, op, registry, remove
from conftest import strictly_lowered, upstream_generic


FUNC = registry("func", "arith")
FLOW = registry("func", "arith", "cf")


def copy(source, name, target=("t.op", 0)):
    """Sets attribute `name` to the value of the operation's attribute
    `source`."""
    def edit(document, transaction):
        operation = op(document, *target)
        transaction.set_attribute(operation,
                                  k.AttributeSpecHandle(operation.attribute_by_name(source), name))
    edit.names = [name]
    return edit


TAN = """func.func @t(%a: tensor<f32>) -> tensor<f32> {
  %0 = "t.tan"(%a) {
    // CHECK: the tangent
    acc = 1 : i32
  } : (tensor<f32>) -> tensor<f32>
  return %0 : tensor<f32>
}
"""

MODULE = """module attributes { // expected-error@+1 {{a note}}
  t.x = 1 : i32 } {
  func.func @f() {
    return
  }
}
"""

KEYWORD = """func.func @k(%a: i32) -> i32 attributes // c0
    {t.a = 1 : i32} {
  return %a : i32
}
"""

BETWEEN = """func.func @b(%a: i32) -> i32 {
  %r = "t.op"(%a) { // c0
    first = 1 : i32, // c1
    // c2

    second = 2 : i32 } : (i32) -> i32
  return %r : i32
}
"""

UNSORTED = """func.func @u() {
  "t.op"() {zeta = "z", // about zeta
            alpha = "a"} : () -> ()
  return
}
"""

LINES = """func.func @l() {
  "t.op"() {
    // first
    alpha = "a",

    // third
    gamma = 3 : i32
  } : () -> ()
  return
}
"""

ONE_LINE = """func.func @o() {
  "t.op"() { alpha = 1 : i32, beta = 2 : i32, gamma = 3 : i32 } : () -> ()  // after
  return
}
"""

CUSTOM = """func.func @c(%a: i32, %b: i1) -> i32 {
  %c = arith.addi %a, %a {t.k = 1 : i32 // why
  } : i32
  cf.cond_br %b, ^x, ^y {
    // weights
    t.w = 1 : i32,
    t.v = "v"
  }
^x:
  return %c : i32
^y:
  return %a : i32
}
"""

# (name, registry, source, edit, the source with the same edit made by hand)
CASES = [
    ("the only entry under a comment line", FUNC, TAN, remove("acc", ("t.tan", 0)),
     TAN.replace("    acc = 1 : i32\n", "")),
    ("a module's only entry after a test directive", FUNC, MODULE,
     remove("t.x", ("builtin.module", 0)),
     MODULE.replace("  t.x = 1 : i32 } {", "  } {")),
    ("a comment between the keyword and the dictionary", FUNC, KEYWORD,
     remove("t.a", ("func.func", 0)),
     KEYWORD.replace("{t.a = 1 : i32}", "{}")),
    ("the first entry: the comments after it stay", FUNC, BETWEEN, remove("first"),
     BETWEEN.replace("    first = 1 : i32, // c1\n", "    // c1\n")),
    ("the last entry: its comma goes, the comments before it stay", FUNC, BETWEEN,
     remove("second"),
     BETWEEN.replace("i32, // c1", "i32 // c1").replace("second = 2 : i32 }", "}")),
    ("both entries: the comments keep an empty dictionary", FUNC, BETWEEN,
     both(remove("first"), remove("second")),
     BETWEEN.replace("    first = 1 : i32, // c1\n", "    // c1\n")
     .replace("second = 2 : i32 }", "}")),
    ("unsorted: an entry set in place", FUNC, UNSORTED, copy("zeta", "alpha"),
     UNSORTED.replace('alpha = "a"', 'alpha = "z"')),
    ("unsorted: the first entry removed", FUNC, UNSORTED, remove("zeta"),
     UNSORTED.replace('{zeta = "z", // about zeta', "{ // about zeta")),
    ("unsorted: the last entry removed", FUNC, UNSORTED, remove("alpha"),
     UNSORTED.replace('"z", // about', '"z" // about').replace('alpha = "a"}', "}")),
    ("unsorted: a new entry goes last", FUNC, UNSORTED, copy("zeta", "beta"),
     UNSORTED.replace('alpha = "a"}', 'alpha = "a", beta = "z"}')),
    ("unsorted: set, removed and added at once", FUNC, UNSORTED,
     both(copy("zeta", "mid"), copy("alpha", "zeta"), remove("alpha")),
     UNSORTED.replace('zeta = "z", // about zeta', 'zeta = "a", mid = "z" // about zeta')
     .replace('alpha = "a"}', '}')),
    ("lines: a new entry in sorted place", FUNC, LINES, copy("alpha", "beta"),
     LINES.replace("    gamma", '    beta = "a", gamma')),
    ("lines: the first entry's line goes", FUNC, LINES, remove("alpha"),
     LINES.replace('    alpha = "a",\n', "")),
    ("lines: the last entry's line goes, with the comma before it", FUNC, LINES,
     remove("gamma"),
     LINES.replace('alpha = "a",', 'alpha = "a"').replace("    gamma = 3 : i32\n", "")),
    ("lines: every entry goes, the comment and blank lines stay", FUNC, LINES,
     both(remove("alpha"), remove("gamma")),
     LINES.replace('    alpha = "a",\n', "").replace("    gamma = 3 : i32\n", "")),
    ("lines: every entry replaced by a new one", FUNC, LINES,
     both(copy("alpha", "zeta"), remove("alpha"), remove("gamma")),
     LINES.replace('    alpha = "a",\n', '    zeta = "a"\n')
     .replace("    gamma = 3 : i32\n", "")),
    ("one line: the middle entry", FUNC, ONE_LINE, remove("beta"),
     ONE_LINE.replace("beta = 2 : i32, ", "")),
    ("one line: the first and the last entry", FUNC, ONE_LINE,
     both(remove("alpha"), remove("gamma")),
     ONE_LINE.replace("alpha = 1 : i32, ", "").replace(", gamma = 3 : i32", "")),
    ("one line: every entry, the dictionary goes", FUNC, ONE_LINE,
     both(remove("alpha"), remove("beta"), remove("gamma")),
     ONE_LINE.replace(" { alpha = 1 : i32, beta = 2 : i32, gamma = 3 : i32 }", "")),
    ("an arith form's only entry before a comment", FLOW, CUSTOM,
     remove("t.k", ("arith.addi", 0)),
     CUSTOM.replace("{t.k = 1 : i32 // why", "{ // why")),
    ("a branch's entries under a comment line", FLOW, CUSTOM,
     both(remove("t.w", ("cf.cond_br", 0)), remove("t.v", ("cf.cond_br", 0))),
     CUSTOM.replace('    t.w = 1 : i32,\n    t.v = "v"\n', "")),
    ("a branch's first entry, a new one after the last", FLOW, CUSTOM,
     both(remove("t.w", ("cf.cond_br", 0)), copy("t.v", "t.x", ("cf.cond_br", 0))),
     CUSTOM.replace("    t.w = 1 : i32,\n", "").replace('t.v = "v"\n', 't.v = "v", t.x = "v"\n')),
]


def case_named(name):
    return next(c for c in CASES if c[0] == name)


def edited(case, compact=False):
    _, reg, source, edit, _ = case
    document = strictly_lowered(k.parse_text(source, registry=reg))
    with document.edit() as transaction:
        edit(document, transaction)
        if compact:
            transaction.compact_pools()
    return document


def without_entries(line, names):
    """The line without the entries of the names (the tests give their values
    as strings), its commas and its blanks."""
    for name in names:
        line = re.sub(r"(?<![\w.$])" + re.escape(name) + r'\s*=\s*"[^"]*"', "", line)
    return re.sub(r"[\s,]", "", line)


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_only_the_entries_change(name):
    case = case_named(name)
    source, edit, expected = case[2], case[3], case[4]
    output = edited(case).preserving_bytes().decode()
    assert output == expected
    # Line by line: the comments and blank lines are the source's, and each
    # line that names no edited attribute stays, in order.
    assert comments(output) == comments(source)
    blank = [line for line in output.splitlines() if not line.strip()]
    assert blank == [line for line in source.splitlines() if not line.strip()]
    # A line keeps its text but for the entries added to it and the commas
    # between entries.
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


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_upstream_reads_the_program_edited_by_hand(name, mlir_opt):
    case = case_named(name)
    output = edited(case).preserving_bytes()
    assert upstream_generic(mlir_opt, output) == upstream_generic(mlir_opt, case[4].encode())
