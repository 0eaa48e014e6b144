"""Source-preserving output after operand, use, result-type, successor and
attribute edits: only the lines of the operations whose text must change
are written anew, at the column of the line they replace; every other line,
comment and blank line of the source comes out as it was written. The output
lowers strictly into a document structurally equal to the edited one, and
LLVM's mlir-opt, where installed, reads it as the program it reads from the
edited document's canonical output."""

import difflib
import re

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import upstream_generic


def registry(*presets):
    return k.DialectRegistry.from_config(RegistryConfig(presets=list(presets)))


FUNC_ARITH = registry("func", "arith")
FLOW = registry("func", "arith", "cf")
LOOPS = registry("func", "arith", "scf")
EMPTY = k.DialectRegistry.empty()


def op(document, name, index=0):
    return document.operation_table(name).operation(index)


def entry_block(document, name="func.func", index=0):
    return op(document, name, index).region(0).block(0)


DOUBLE = """func.func @f(%x: i32, %y: i32) -> i32 {
  %s = arith.addi %x, %y : i32
  // keep: t is s + s
  %t = arith.addi %s, %s : i32  // doubled
  return %t : i32
}
"""

# Generic form, three levels of regions, comments before, after and between
# operations, blank lines, a multi-result value and a name of the form that
# fresh names take (`%v0`), which they must not reuse.
NESTED = """// Nested regions.
"t.module"() ({
  %a = "t.def"() : () -> i32  // first

  %b = "t.def"() : () -> i32
  %v0:2 = "t.pair"() : () -> (i32,i32)
  "t.outer"() ({
    // depth two
    "t.mid"(%a) ({
      %c = "t.add"(%a, %v0#1) : (i32, i32) -> i32  // depth three
      // between
      "t.use"(%c) : (i32) -> ()

      "t.use"(%a) : (i32) -> ()
    }) : (i32) -> ()
    "t.use"(%v0#0) : (i32) -> ()
  }) : () -> ()
  "t.anonymous"() ({
    // kept with its region
    "t.keep"(%b) : (i32) -> ()
  }) : () -> i32
  "t.use"(%b) : (i32) -> ()
}) : () -> ()
// the end
"""

BRANCHES = """func.func @g(%c: i1, %a: i32, %b: i32) -> i32 {
  // to the join
  cf.cond_br %c, ^left(%a : i32), ^join(%b, %a : i32, i32)
^left(%l: i32):  // one way
  %d = arith.addi %l, %l : i32
  cf.br ^join(%d, %l : i32, i32)  // back
^join(%p: i32, %q: i32):
  %r = arith.addi %p, %q : i32
  return %r : i32
}
"""

LOOP = """func.func @f(%lb: index, %ub: index, %st: index, %x: i32) -> i32 {
  %r = scf.for %i = %lb to %ub step %st iter_args(%acc = %x) -> (i32) {
    // inside the loop
    %n = arith.addi %acc, %acc : i32
    %m = arith.addi %n, %x : i32  // second
    scf.yield %m : i32
  }
  return %r : i32
}
"""

# A result of the type lowering gives what it cannot type, which matches any
# type: retyping it is a valid edit whose users are written anew too.
PLACEHOLDER = """"t.f"() ({
^bb0:
  %p = "t.def"() : () -> !kavrel.unparsed<>
  %w = "t.wide"() : () -> i64  // wide
  "t.other"(%p) : (!kavrel.unparsed<>) -> ()
  "t.other"(%w) : (i64) -> ()
}) : () -> ()
"""


def rewire_t(document, edit):
    edit.rewire_operand(op(document, "arith.addi", 1), 1, entry_block(document).argument(0))


def all_uses_of_s(document, edit):
    edit.replace_all_uses(op(document, "arith.addi", 0).result(0), entry_block(document).argument(0))


def retype_s_as_it_was(document, edit):
    s = op(document, "arith.addi", 0)
    edit.replace_result_types(s, [s.result_type(0)])


def attribute_on_s(document, edit):
    name = op(document, "func.func").attribute_by_name("sym_name")
    edit.set_attribute(op(document, "arith.addi", 0), k.AttributeSpecHandle(name, "origin"))


def rewire_at_depth_three(document, edit):
    edit.rewire_operand(op(document, "t.add"), 1, op(document, "t.def", 1).result(0))


def all_uses_of_pair(document, edit):
    pair = op(document, "t.pair")
    edit.replace_all_uses(pair.result(0), pair.result(1))


def retype_pair_as_it_was(document, edit):
    pair = op(document, "t.pair")
    edit.replace_result_types(pair, [pair.result_type(0), pair.result_type(1)])


def read_the_anonymous_result(document, edit):
    edit.rewire_operand(op(document, "t.use", 3), 0, op(document, "t.anonymous").result(0))


def all_uses_of_a(document, edit):
    edit.replace_all_uses(op(document, "t.def", 0).result(0), op(document, "t.def", 1).result(0))


def rewire_successor_value(document, edit):
    edit.rewire_successor_argument(op(document, "cf.br"), 0, 1, entry_block(document).argument(1))


def rewire_conditional_successor(document, edit):
    edit.rewire_successor_argument(op(document, "cf.cond_br"), 1, 0, entry_block(document).argument(1))


def all_uses_of_block_argument(document, edit):
    left = op(document, "func.func").region(0).block(1)
    edit.replace_all_uses(left.argument(0), entry_block(document).argument(1))


def rewire_in_loop(document, edit):
    edit.rewire_operand(op(document, "arith.addi", 1), 1, op(document, "arith.addi", 0).result(0))


def retype_placeholder(document, edit):
    edit.replace_result_types(op(document, "t.def"), [op(document, "t.wide").result_type(0)])


# (name, registry, source, edit, the lines that may change (a piece of each),
#  how mlir-opt checks it: "canonical", or why it cannot)
CASES = [
    ("rewire_operand", FUNC_ARITH, DOUBLE, rewire_t, ["%t = arith.addi"], "canonical"),
    ("replace_all_uses", FUNC_ARITH, DOUBLE, all_uses_of_s, ["%t = arith.addi"], "canonical"),
    ("replace_result_types, same types", FUNC_ARITH, DOUBLE, retype_s_as_it_was,
     ["%s = arith.addi"], "canonical"),
    ("set_attribute", FUNC_ARITH, DOUBLE, attribute_on_s, ["%s = arith.addi"], "canonical"),
    ("rewire_operand at depth three", EMPTY, NESTED, rewire_at_depth_three, ['%c = "t.add"'],
     "canonical"),
    ("replace_all_uses of a multi-result value", EMPTY, NESTED, all_uses_of_pair,
     ['"t.use"(%v0#0)'], "canonical"),
    ("replace_result_types of a multi-result operation", EMPTY, NESTED, retype_pair_as_it_was,
     ['%v0:2 = "t.pair"'], "canonical"),
    ("replace_all_uses with users at depths two and three, one holding a region", EMPTY, NESTED,
     all_uses_of_a, ['"t.mid"(%a)', '%c = "t.add"', '"t.use"(%a)'], "canonical"),
    ("a value the source does not name", EMPTY, NESTED, read_the_anonymous_result,
     ['"t.anonymous"()', '"t.use"(%b)'], "canonical"),
    ("rewire_successor_argument", FLOW, BRANCHES, rewire_successor_value, ["cf.br ^join"],
     "canonical"),
    ("rewire_successor_argument of a conditional branch", FLOW, BRANCHES,
     rewire_conditional_successor, ["cf.cond_br"], "canonical"),
    ("replace_all_uses of a block argument", FLOW, BRANCHES, all_uses_of_block_argument,
     ["%d = arith.addi", "cf.br ^join"], "canonical"),
    ("rewire_operand inside a registered loop body", LOOPS, LOOP, rewire_in_loop,
     ["%m = arith.addi"], "the canonical form types the loop with the placeholder type"),
    ("replace_result_types that changes a type", EMPTY, PLACEHOLDER, retype_placeholder,
     ['%p = "t.def"', '"t.other"(%p)'], "the source spells the placeholder type"),
]


def lower_strictly(text, reg, retention="hybrid"):
    file = k.parse_text(text, registry=reg)
    result = file.lower_strict(retention)
    messages = [d.message for d in list(file.diagnostics) + list(result.diagnostics)]
    assert result.document is not None and messages == [], (messages, text)
    return result.document


def edited(name):
    _, reg, source, edit, _, _ = next(c for c in CASES if c[0] == name)
    document = lower_strictly(source, reg)
    with document.edit() as transaction:
        edit(document, transaction)
    return document


def indentation(line):
    return line[:len(line) - len(line.lstrip(" \t"))]


WRITTEN_AS_BEFORE = {"replace_result_types of a multi-result operation"}


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_only_the_edited_operations_lines_change(name):
    _, reg, source, _, may_change, _ = next(c for c in CASES if c[0] == name)
    document = edited(name)
    output = document.preserving_bytes().decode()
    before, after = source.splitlines(), output.splitlines()
    editable = {i for i, line in enumerate(before) if any(piece in line for piece in may_change)}
    assert len(editable) == len(may_change), "each piece names one line of the source"
    changed = set()
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(a=before, b=after, autojunk=False).get_opcodes():
        if tag == "equal":
            continue
        changed.update(range(i1, i2))
        assert tag == "replace" and set(range(i1, i2)) <= editable, (tag, before[i1:i2], after[j1:j2])
        # The new text starts at the column of the line it replaces, and its
        # further lines are indented at least as deep.
        assert indentation(after[j1]) == indentation(before[i1]), after[j1]
        assert all(indentation(line).startswith(indentation(before[i1])) for line in after[j1:j2])
    # An operation written anew whose every type the source spelled as it
    # is read writes the source's own text again.
    assert changed or (name in WRITTEN_AS_BEFORE and output == source), \
        "the edit changes some text"
    # Comments at the ends of edited lines stay after the new text.
    assert re.findall(r"//.*", source) == re.findall(r"//.*", output)


@pytest.mark.parametrize("compact", [False, True])
@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_the_output_reads_back_as_the_edited_document(name, compact):
    reg = next(c for c in CASES if c[0] == name)[1]
    document = edited(name)
    output = document.preserving_bytes(compact=compact).decode()
    assert lower_strictly(output, reg).structurally_equal(document), output
    assert lower_strictly(output, reg, "semantic").structurally_equal(document), output


@pytest.mark.parametrize("name", [c[0] for c in CASES if c[5] == "canonical"])
def test_upstream_reads_the_edited_program(name, mlir_opt):
    document = edited(name)
    assert upstream_generic(mlir_opt, document.preserving_bytes()) == upstream_generic(
        mlir_opt, document.canonical_bytes())


def test_the_example_keeps_every_untouched_line():
    # The rewired operand reads a value of the type it read before: only its
    # name changes, and the operation keeps its custom form.
    document = edited("rewire_operand")
    assert document.preserving_bytes().decode() == DOUBLE.replace(
        "%t = arith.addi %s, %s : i32", "%t = arith.addi %s, %x : i32")
