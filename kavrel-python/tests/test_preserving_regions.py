"""Source-preserving output after edits of operations that hold regions and of
operations whose text is unusual (a value name written right before a
comment, two operations on one line).

The text of every region that no edit reaches stays as written, comments and
blank lines included: a function whose attribute changes gets a new header
line and keeps its body; an operation that only reads another value of the
same type keeps its text but for that value's name; another custom form is
written in generic form around the text of its regions. Only the lines of the
edited operations' own text change, the output reads back structurally equal
to the edited document, and LLVM's mlir-opt, where installed, reads it as the
program that the same edit, made by hand in the source, gives."""

import difflib
import re

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import strictly_lowered, upstream_generic


def registry(*presets):
    return k.DialectRegistry.from_config(RegistryConfig(presets=list(presets)))


LOOPS = registry("func", "arith", "scf")
FLOW = registry("func", "arith", "cf")
EMPTY = k.DialectRegistry.empty()


def op(document, name, index=0):
    return document.operation_table(name).operation(index)


def argument(document, position, function=0):
    return op(document, "func.func", function).region(0).block(0).argument(position)


def noted(document, operation, name="kavrel.note"):
    """The edit that gives `operation` an attribute `name` holding the first
    function's name, a string."""
    value = op(document, "func.func").attribute_by_name("sym_name")
    return lambda edit: edit.set_attribute(operation, k.AttributeSpecHandle(value, name))


# The example of a function whose comments an attribute edit used to lose.
IF = """func.func @f(%x: i32, %y: i32, %c: i1, %d: i1) -> i32 {
  // keep me

  %r = scf.if %c -> (i32) {
    // then
    %t = arith.addi %x, %y : i32
    scf.yield %t : i32
  } else {
    scf.yield %y : i32  // else
  }
  return %r : i32
}
"""

FOR = """func.func @loop(%lb: index, %ub: index, %st: index, %x: i32, %z: i32) -> i32 {
  // sum up
  %r = scf.for %i = %lb to %ub step %st iter_args(%acc = %x) -> (i32) {
    // inside the loop

    %n = arith.addi %acc, %acc : i32
    scf.yield %n : i32  // next
  }
  scf.for %j = %lb to %ub step %st {
    // no results
    "t.use"(%j, %z) : (index, i32) -> ()
  }
  return %r : i32
}
"""

WHILE = """func.func @w(%init: i32, %other: i32, %go: i1) -> i32 {
  %res = scf.while (%a = %init) : (i32) -> i32 {
    // before
    "scf.condition"(%go, %a) : (i1, i32) -> ()
  } do {
  ^bb0(%b: i32):
    // after
    %n = arith.addi %b, %b : i32
    scf.yield %n : i32
  }
  return %res : i32
}
"""

GENERIC = """"t.module"() ({
^bb0(%x: i32):
  // before the op with regions
  "t.outer"(%x) ({
  ^bb1(%y: i32):
    // first region
    "t.use"(%y) : (i32) -> ()
  }, {
    // second region, no arguments
    "t.use"(%x) : (i32) -> ()
  }) {k = 1 : i32} : (i32) -> ()
}) : () -> ()
"""

NESTED = """func.func @n(%lb: index, %ub: index, %c: i1, %x: i32, %y: i32) {
  // outer loop
  scf.for %i = %lb to %ub step %ub {
    // an if inside
    scf.if %c {
      // innermost
      %s = arith.addi %x, %y : i32  // sum
      "t.use"(%s, %i) : (i32, index) -> ()
    }
  }
  return
}
"""

# A value name written right before a comment, in results, block arguments
# and labels.
COMMENTED = """func.func @g(%x: i32) -> i32 {
  %a// c
 = arith.addi %x, %x : i32
  %b = arith.addi %a, %a : i32
  cf.br ^next(%b : i32)
^next// label comment
(%p// arg comment
: i32):
  %q = arith.addi %p, %p : i32
  return %q : i32
}
"""


def header_attribute(document, edit):
    noted(document, op(document, "func.func"))(edit)


def same_condition(document, edit):
    edit.replace_all_uses(argument(document, 2), argument(document, 2))


def y_to_x(document, edit):
    edit.replace_all_uses(argument(document, 1), argument(document, 0))


def other_condition(document, edit):
    edit.rewire_operand(op(document, "scf.if"), 0, argument(document, 3))


def attribute_on_if(document, edit):
    noted(document, op(document, "scf.if"))(edit)


def everything_at_once(document, edit):
    header_attribute(document, edit)
    other_condition(document, edit)
    y_to_x(document, edit)


def other_initial_value(document, edit):
    edit.rewire_operand(op(document, "scf.for"), 3, argument(document, 4))


def attribute_on_loop_without_results(document, edit):
    noted(document, op(document, "scf.for", 1))(edit)


def attribute_on_loop_and_body(document, edit):
    noted(document, op(document, "scf.for"))(edit)
    edit.rewire_operand(op(document, "arith.addi"), 1, argument(document, 3))


def other_while_input(document, edit):
    edit.rewire_operand(op(document, "scf.while"), 0, argument(document, 1))


def attribute_on_while(document, edit):
    noted(document, op(document, "scf.while"))(edit)


def generic_attribute(document, edit):
    name = op(document, "t.outer").attribute_by_name("k")
    edit.set_attribute(op(document, "t.use", 1), k.AttributeSpecHandle(name))
    edit.set_attribute(op(document, "t.outer"), k.AttributeSpecHandle(name, "j"))


def nested_edits(document, edit):
    header_attribute(document, edit)
    noted(document, op(document, "scf.if"), "kavrel.inner")(edit)
    edit.replace_all_uses(argument(document, 4), argument(document, 3))


def commented_reader(document, edit):
    edit.rewire_operand(op(document, "arith.addi", 1), 0, op(document, "arith.addi", 0).result(0))


def commented_definer(document, edit):
    noted(document, op(document, "arith.addi", 0))(edit)
    noted(document, op(document, "arith.addi", 1))(edit)


def commented_block(document, edit):
    block = op(document, "func.func").region(0).block(1)
    edit.replace_all_uses(block.argument(0), block.argument(0))
    noted(document, op(document, "arith.addi", 2))(edit)
    noted(document, op(document, "cf.br"))(edit)


# (name, registry, source, edit, the 1-based lines of the source that may
#  change, the source with the same edit made by hand (for mlir-opt), or why
#  mlir-opt cannot read the output)
CASES = [
    ("an attribute of a function: its header alone", LOOPS, IF, header_attribute, {1},
     IF.replace(") -> i32 {", ') -> i32 attributes {kavrel.note = "f"} {', 1)),
    ("a use replaced by itself: nothing changes", LOOPS, IF, same_condition, set(), IF),
    ("uses replaced in both regions: the names alone", LOOPS, IF, y_to_x, {6, 9},
     IF.replace("%x, %y : i32", "%x, %x : i32").replace("scf.yield %y", "scf.yield %x")),
    ("the condition rewired: the name alone", LOOPS, IF, other_condition, {4},
     IF.replace("scf.if %c", "scf.if %d")),
    ("an attribute of the scf.if: its dictionary after the last region", LOOPS, IF,
     attribute_on_if, {10},
     IF.replace("scf.yield %y : i32  // else\n  }",
                'scf.yield %y : i32  // else\n  } {kavrel.note = "f"}')),
    ("three edits in one transaction, inside and outside the regions", LOOPS, IF,
     everything_at_once, {1, 4, 6, 9},
     IF.replace(") -> i32 {", ') -> i32 attributes {kavrel.note = "f"} {', 1)
     .replace("scf.if %c", "scf.if %d").replace("%x, %y : i32", "%x, %x : i32")
     .replace("scf.yield %y", "scf.yield %x")),
    ("a loop's initial value rewired", LOOPS, FOR, other_initial_value, {3},
     FOR.replace("%acc = %x", "%acc = %z")),
    ("an attribute of a loop without results", LOOPS, FOR, attribute_on_loop_without_results,
     {12}, FOR.replace("(index, i32) -> ()\n  }\n", '(index, i32) -> ()\n  } {kavrel.note = "loop"}\n')),
    ("an attribute of a loop and a use in its body", LOOPS, FOR, attribute_on_loop_and_body,
     {6, 8},
     FOR.replace("%acc, %acc : i32", "%acc, %x : i32")
     .replace("// next\n  }\n", '// next\n  } {kavrel.note = "loop"}\n')),
    ("a while loop's input rewired", LOOPS, WHILE, other_while_input, {2},
     WHILE.replace("%a = %init", "%a = %other")),
    ("an attribute of a while loop: its dictionary after the last region", LOOPS, WHILE,
     attribute_on_while, {10},
     WHILE.replace("scf.yield %n : i32\n  }\n", 'scf.yield %n : i32\n  } attributes {kavrel.note = "w"}\n')),
    ("attributes of a generic operation with regions and of one inside them", EMPTY, GENERIC,
     generic_attribute, {4, 10, 11},
     GENERIC.replace('"t.use"(%x) : (i32) -> ()', '"t.use"(%x) {k = 1 : i32} : (i32) -> ()')
     .replace("{k = 1 : i32} : (i32) -> ()\n})", "{j = 1 : i32, k = 1 : i32} : (i32) -> ()\n})")),
    ("nested region operations: edits at three depths in one transaction", LOOPS, NESTED,
     nested_edits, {1, 7, 9},
     NESTED.replace(") {\n  // outer", ') attributes {kavrel.note = "n"} {\n  // outer')
     .replace("%x, %y : i32", "%x, %x : i32")
     .replace("(i32, index) -> ()\n    }", '(i32, index) -> ()\n    } {kavrel.inner = "n"}')),
    ("a name written right before a comment, read", FLOW, COMMENTED, commented_reader, set(),
     COMMENTED),
    ("a name written right before a comment, defined", FLOW, COMMENTED, commented_definer,
     {2, 3, 4},
     COMMENTED.replace("%a// c\n = arith.addi %x, %x : i32",
                       '%a = arith.addi %x, %x {kavrel.note = "g"} : i32')
     .replace("%b = arith.addi %a, %a : i32", '%b = arith.addi %a, %a {kavrel.note = "g"} : i32')),
    ("a label and an argument written right before comments", FLOW, COMMENTED,
     commented_block, {5, 9},
     COMMENTED.replace("cf.br ^next(%b : i32)", 'cf.br ^next(%b : i32) {kavrel.note = "g"}')
     .replace("%q = arith.addi %p, %p : i32", '%q = arith.addi %p, %p {kavrel.note = "g"} : i32')),
]


def edited(case):
    _, reg, source, edit, _, _ = case
    document = strictly_lowered(k.parse_text(source, registry=reg))
    with document.edit() as transaction:
        edit(document, transaction)
    return document


def case_named(name):
    return next(c for c in CASES if c[0] == name)


def indentation(line):
    return line[:len(line) - len(line.lstrip(" \t"))]


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_only_the_edited_operations_own_lines_change(name):
    case = case_named(name)
    source, may_change = case[2], case[4]
    output = edited(case).preserving_bytes().decode()
    before, after = source.splitlines(), output.splitlines()
    changed = set()
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(a=before, b=after, autojunk=False).get_opcodes():
        if tag == "equal":
            continue
        lines = set(range(i1 + 1, i2 + 1))
        changed |= lines
        assert tag == "replace" and lines <= may_change, (tag, before[i1:i2], after[j1:j2])
        # The new text starts at the column of the line it replaces.
        assert indentation(after[j1]) == indentation(before[i1]), after[j1]
    # Text written anew may come out as it was written (a generic head).
    assert changed if may_change else output == source
    # Comments stay, but those inside an edited operation's own text.
    kept = [c for i, line in enumerate(before, 1) if i not in may_change
            for c in re.findall(r"//.*", line)]
    assert kept == [c for line in after for c in re.findall(r"//.*", line)
                    if c in kept] and all(c in output for c in kept)


@pytest.mark.parametrize("compact", [False, True])
@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_the_output_reads_back_as_the_edited_document(name, compact):
    case = case_named(name)
    document = edited(case)
    output = document.preserving_bytes(compact=compact)
    for retention in ("hybrid", "semantic"):
        again = strictly_lowered(k.parse_bytes(output, registry=case[1]), retention)
        assert again.structurally_equal(document), output.decode()


@pytest.mark.parametrize("name", [c[0] for c in CASES if "\n" in c[5]])
def test_upstream_reads_the_program_edited_by_hand(name, mlir_opt):
    case = case_named(name)
    output = edited(case).preserving_bytes()
    assert upstream_generic(mlir_opt, output) == upstream_generic(mlir_opt, case[5].encode())


def test_a_function_header_is_written_in_its_custom_form_before_the_kept_body():
    output = edited(case_named("an attribute of a function: its header alone")).preserving_bytes()
    assert output.decode().splitlines()[0] == (
        'func.func @f(%x: i32, %y: i32, %c: i1, %d: i1) -> i32 attributes {kavrel.note = "f"} {')
    assert output.decode().splitlines()[1:] == IF.splitlines()[1:]


# Custom forms written anew in generic form around their regions (a
# property set), with comments on every line between two regions and
# between a region's `{` and its entry label, labels with and without
# arguments. Each: the source, the operation, and the generic form's text
# between the regions.
SEPARATED = [
    ("an if whose else follows comments", """func.func @f(%c: i1, %x: i32) -> i32 {
  %r = scf.if %c -> (i32) {
    scf.yield %x : i32
  } // then ends
  // between
  else { // else-line
    // else body

    scf.yield %x : i32
  }
  return %r : i32
}
""", "scf.if", "  }, // then ends\n  // between\n  { // else-line\n"),
    ("a while whose do region has a label without arguments", """func.func @w(%go: i1) {
  scf.while : () -> () {
    "scf.condition"(%go) : (i1) -> ()
  } do { // do-line
    // a comment line

  ^bb3:
    scf.yield
  }
  return
}
""", "scf.while", "  }, { // do-line\n    // a comment line\n\n  ^bb3:\n"),
    ("a while on one line", """func.func @w(%go: i1) {
  scf.while : () -> () { "scf.condition"(%go) : (i1) -> () } do { scf.yield }
  return
}
""", "scf.while", '"scf.condition"(%go) : (i1) -> () }, { scf.yield }'),
]


@pytest.mark.parametrize("case", SEPARATED, ids=[c[0] for c in SEPARATED])
def test_a_custom_form_written_anew_keeps_the_comments_between_its_regions(case):
    _, source, name, between = case
    document = strictly_lowered(k.parse_text(source, registry=LOOPS))
    value = op(document, "func.func").attribute_by_name("sym_name")
    with document.edit() as transaction:
        transaction.set_property(op(document, name), k.AttributeSpecHandle(value, "p"))
    output = document.preserving_bytes().decode()
    assert f'"{name}"' in output and between in output, output
    # Every comment and blank line stays, in order.
    comments = re.findall(r"//.*|\n\s*\n", source)
    assert re.findall(r"//.*|\n\s*\n", output) == comments
    for compact in (False, True):
        again = strictly_lowered(k.parse_bytes(document.preserving_bytes(compact=compact),
                                               registry=LOOPS), "semantic")
        assert again.structurally_equal(document), output


def test_a_custom_form_whose_generic_form_would_write_placeholders_is_refused():
    # The arguments of the while loop's regions, which its own text
    # declares, get no types from it: its generic form would write the
    # placeholder type, which upstream refuses. An attribute keeps the form.
    document = edited(case_named("an attribute of a while loop: its dictionary after the last region"))
    assert document.preserving_bytes()
    value = op(document, "func.func").attribute_by_name("sym_name")
    with document.edit() as transaction:
        transaction.set_property(op(document, "scf.while"), k.AttributeSpecHandle(value, "p"))
    with pytest.raises(ValueError, match=r"^cannot preserve `scf.while` at line 2: .* placeholder type"):
        document.preserving_bytes()