"""Registered branches (cf.br, cf.cond_br) as MLIR writes them: several
values per target in custom form, a result of a multi-result operation as a
value, and the generic form that passes the values among the operands. Each
program lowers strictly under the baseline registry, its canonical and
custom output read back into an equal document, and LLVM's mlir-opt reads
both outputs as it reads the program itself. Calls print in their own
syntax too."""

import pytest

import kavrel._kavrel as k
from conftest import upstream_generic

BASELINE = k.DialectRegistry.baseline()


def region(arguments, body):
    return f'"t.f"() ({{\n^bb0({arguments}):\n{body}}}) : () -> ()\n'


TARGETS = '^bb1(%x: i32):\n  "t.r"() : () -> ()\n^bb2(%y: i32, %z: i32):\n  "t.r"() : () -> ()\n'

PROGRAMS = {
    "branch with two values": region(
        "%a: i32, %b: i32",
        '  cf.br ^bb2(%a, %b : i32, i32)\n' + TARGETS),
    "conditional branch with one value and two": region(
        "%c: i1, %a: i32, %r: i32",
        "  cf.cond_br %c, ^bb1(%a : i32), ^bb2(%r, %a : i32, i32)\n" + TARGETS),
    "conditional branch without values": region(
        "%c: i1",
        '  cf.cond_br %c, ^bb3, ^bb3\n^bb3:\n  "t.r"() : () -> ()\n'),
    "result of a multi-result operation": region(
        "",
        '  %v:2 = "t.two"() : () -> (i32, i32)\n  cf.br ^bb1(%v#1 : i32)\n' + TARGETS),
    "branch in generic form": region(
        "%a: i32, %b: i32",
        '  "cf.br"(%b, %a) [^bb2] : (i32, i32) -> ()\n' + TARGETS),
    "conditional branch in generic form": region(
        "%c: i1, %a: i32, %r: i32",
        '  "cf.cond_br"(%c, %r, %a, %r) [^bb1, ^bb2] <{operandSegmentSizes = '
        "array<i32: 1, 1, 2>}> : (i1, i32, i32, i32) -> ()\n" + TARGETS),
    "loop passing values back to its header": region(
        "%n: index",
        "  %c0 = arith.constant 0 : index\n"
        "  cf.br ^head(%c0, %c0 : index, index)\n"
        "^head(%i: index, %acc: index):\n"
        '  %done = "t.cmp"(%i, %n) : (index, index) -> i1\n'
        "  cf.cond_br %done, ^exit(%acc : index), ^body\n"
        "^body:\n"
        "  %next = arith.addi %i, %i : index\n"
        "  cf.br ^head(%next, %acc : index, index)\n"
        "^exit(%r: index):\n"
        '  "t.r"(%r) : (index) -> ()\n'),
}

# Forms that this reader reads besides MLIR's: a type after each value, and
# the values beside their successor in generic form.
EARLIER_FORMS = {
    "branch with a type after each value": region(
        "%a: i32, %b: i32",
        "  cf.br ^bb2(%a : i32, %b : i32)\n" + TARGETS),
    "conditional branch with its values beside its successors": region(
        "%c: i1, %a: i32, %r: i32",
        '  "cf.cond_br"(%c) [^bb1 : (%a : i32), ^bb2 : (%r : i32, %a : i32)] : (i1) -> ()\n'
        + TARGETS),
}


def lower_strictly(text, registry=BASELINE):
    file = k.parse_text(text, registry=registry)
    lowered = file.lower_strict()
    assert file.diagnostics == [] and lowered.diagnostics == [], [
        d.message for d in list(file.diagnostics) + list(lowered.diagnostics)]
    return lowered.document


@pytest.mark.parametrize("name", [*PROGRAMS, *EARLIER_FORMS])
def test_outputs_read_back_into_an_equal_document(name):
    document = lower_strictly(PROGRAMS.get(name) or EARLIER_FORMS[name])
    for printed in (document.canonical_bytes(), document.custom_bytes()):
        again = lower_strictly(printed.decode())
        assert again.structurally_equal(document), printed.decode()


@pytest.mark.parametrize("name", PROGRAMS)
def test_upstream_reads_outputs_as_the_program(name, mlir_opt):
    text = PROGRAMS[name].encode()
    document = lower_strictly(PROGRAMS[name])
    expected = upstream_generic(mlir_opt, text)
    for printed in (document.canonical_bytes(), document.custom_bytes()):
        assert upstream_generic(mlir_opt, printed) == expected, printed.decode()


def test_registered_branches_print_their_own_syntax():
    document = lower_strictly(PROGRAMS["conditional branch in generic form"])
    custom = document.custom_bytes().decode()
    assert "cf.cond_br %v0, ^bb1(%v2 : i32), ^bb2(%v1, %v2 : i32, i32)\n" in custom
    canonical = document.canonical_bytes().decode()
    assert ('"cf.cond_br"(%v0, %v2, %v1, %v2) [^bb1, ^bb2] <{operandSegmentSizes = '
            "array<i32: 1, 1, 2>}> : (i1, i32, i32, i32) -> ()\n") in canonical


def test_the_values_are_successor_arguments_not_operands():
    document = lower_strictly(PROGRAMS["conditional branch in generic form"])
    branch = document.operation_table("cf.cond_br").operation(0)
    entry = document.operation_table("t.f").operation(0).region(0).block(0)
    assert branch.operand_count() == 1
    uses = [(u.kind, u.index, u.successor) for u in document.uses(entry.argument(2))]
    assert uses == [("successor_argument", 0, 0), ("successor_argument", 1, 1)]


# Functions at the top level, where no module holds the symbols.
CALLS = (
    "func.func @g(%x: i32) -> i32 {\n  return %x : i32\n}\n"
    "func.func @f(%a: i32) -> i32 {\n"
    "  %r = func.call @g(%a) : (i32) -> i32\n"
    "  return %r : i32\n}\n"
)


def test_a_call_prints_its_own_syntax_whatever_its_callee_resolves_to():
    document = lower_strictly(CALLS)
    custom = document.custom_bytes()
    assert b"%v0 = func.call @g(%v2) : (i32) -> i32\n" in custom
    assert lower_strictly(custom.decode()).structurally_equal(document)


def test_upstream_reads_the_custom_output_of_calls(mlir_opt):
    document = lower_strictly(CALLS)
    assert upstream_generic(mlir_opt, document.custom_bytes()) == upstream_generic(
        mlir_opt, CALLS.encode())


# A successor value rewired to another of its type changes its name alone,
# in either form of the branch.
@pytest.mark.parametrize("name, argument, expected", [
    ("conditional branch with one value and two", 2,
     b"  cf.cond_br %c, ^bb1(%a : i32), ^bb2(%r, %r : i32, i32)\n"),
    ("conditional branch in generic form", 1,
     b'  "cf.cond_br"(%c, %r, %a, %a) [^bb1, ^bb2] <{operandSegmentSizes = '),
])
def test_an_edited_branch_is_written_back_as_upstream_reads_it(name, argument, expected, mlir_opt):
    document = k.parse_text(PROGRAMS[name], registry=BASELINE).lower_strict("hybrid").document
    branch = document.operation_table("cf.cond_br").operation(0)
    entry = document.operation_table("t.f").operation(0).region(0).block(0)
    with document.edit() as edit:
        edit.rewire_successor_argument(branch, 1, 1, entry.argument(argument))
    preserved = document.preserving_bytes()
    assert expected in preserved
    assert lower_strictly(preserved.decode()).structurally_equal(document)
    assert upstream_generic(mlir_opt, preserved) == upstream_generic(
        mlir_opt, document.canonical_bytes())
