"""Call-site and fused locations are cut where MLIR's grammar cuts them: a call
site at the first `at` keyword outside its strings and brackets, with any
white space around it or none, a fused list at its commas outside strings
(an empty list fuses nothing).
Strict lowering accepts exactly the locations mlir-opt reads, wherever they
stand (after an operation, as an attribute, behind an alias), and an
accepted location reads back from every output as the same location, for
Kavrel and for mlir-opt."""

import subprocess

import pytest

import kavrel._kavrel as k
from conftest import strictly_lowered, upstream_verdicts

BASELINE = k.DialectRegistry.baseline()

# id: (location body, whether it is a location).
LOCATIONS = {
    # Strings are passed over, whatever they hold.
    "at inside the callee's name": ('callsite("a at b" at "c")', True),
    "at inside the caller's name": ('callsite("a" at "b at c")', True),
    "bracket inside a name": ('callsite("a(" at "b")', True),
    "escaped quote inside a name": ('callsite("a\\" at b" at "c")', True),
    "at inside a child's name": ('callsite("a"("x at y") at "b")', True),
    "comma inside a fused name": ('fused["a,b", "c"]', True),
    "at inside fused metadata": ('fused<"a at b">["a", "b"]', True),
    "escaped quote in a name": ('"a\\"b"', True),
    # Any white space around `at`, or none beside a quote, a bracket or a
    # column.
    "no blanks": ('callsite("a"at"b")', True),
    "tabs": ('callsite("a"\tat\t"b")', True),
    "line breaks": ('callsite("a"\nat\n"b")', True),
    "no blank after a callee call site": ('callsite(callsite("a" at "b")at"c")', True),
    "no blanks in a caller call site": ('callsite("a" at callsite("b"at"c"))', True),
    "no blank after a column": ('callsite("a":1:2at "b")', True),
    "unknown parts": ("callsite(unknown at unknown)", True),
    "fused callee": ('callsite(fused["x", "y"] at "b")', True),
    "ordinary call site": ('callsite("f" at "g")', True),
    # `at` stands only between the two parts of a call site, as a word of
    # its own.
    "at in a fused member": ('fused["a", "c" at "d"]', False),
    "at after a name": ('"c" at "d"', False),
    "a third part": ('callsite("a" at "b" at "c")', False),
    "at joined to the caller": ('callsite("a" atcallsite("b" at "c"))', False),
    "at joined to the callee": ("callsite(unknownat unknown)", False),
    "at inside parentheses": ('callsite(("a" at "b"))', False),
    "at ending a word": ('callsite("a" flat "b")', False),
    "no at": ('callsite("a")', False),
    # A fused list may be empty, with metadata or without, wherever a fused
    # location stands.
    "empty fused": ("fused[]", True),
    "empty fused with blanks": ("fused[ ]", True),
    "empty fused with metadata": ('fused<"x">[]', True),
    "empty fused with dictionary metadata": ("fused<{a = 1}>[]", True),
    "empty fused with dialect metadata": ("fused<#t.m>[]", True),
    "empty fused members": ('fused["a", fused[], "b"(fused<"x">[])]', True),
    "empty fused parts of a call site": ('callsite(fused[] at fused<"x">[])', True),
    "empty fused child of a name": ('"n"(fused[])', True),
    "empty metadata": ('fused<>["a"]', False),
    "empty metadata of an empty list": ("fused<>[]", False),
    "a member after the last comma missing": ('fused["a",]', False),
    "no list": ('fused<"x">', False),
}


def after_operation(body):
    return f'"t.x"() : () -> () loc({body})\n'


def as_attribute(body):
    return f'"t.x"() {{l = loc({body})}} : () -> ()\n'


def behind_alias(body):
    return f'#l = loc({body})\n"t.x"() : () -> () loc(#l)\n'


PLACES = {"after an operation": after_operation, "as an attribute": as_attribute,
          "behind an alias": behind_alias}

CASES = {f"{name}, {place}": (make(body), accepted)
         for name, (body, accepted) in LOCATIONS.items() for place, make in PLACES.items()}
CASES["empty fused, on a block argument"] = (
    '"t.x"() ({\n^bb0(%a: i32 loc(fused<"x">[])):\n  "t.y"() : () -> ()\n}) : () -> ()\n', True)
ACCEPTED = {name: text for name, (text, accepted) in CASES.items() if accepted}


@pytest.mark.parametrize("text, accepted", CASES.values(), ids=CASES)
def test_strict_lowering_reads_exactly_the_locations_of_mlir(text, accepted):
    file = k.parse_text(text, registry=BASELINE)
    assert [d.message for d in file.diagnostics] == []
    lowered = file.lower_strict()
    assert (lowered.document is not None) == accepted, [d.message for d in lowered.diagnostics]
    if not accepted:
        assert {d.code for d in lowered.diagnostics} == {"semantic.Location"}


@pytest.mark.parametrize("text", ACCEPTED.values(), ids=ACCEPTED)
def test_a_location_reads_back_from_every_output(text):
    document = strictly_lowered(k.parse_text(text, registry=BASELINE))
    for output in (document.canonical_bytes(), document.custom_bytes(),
                   document.preserving_bytes()):
        again = strictly_lowered(k.parse_text(output.decode(), registry=BASELINE))
        assert again.structurally_equal(document), output.decode()


@pytest.fixture(scope="module")
def upstream(mlir_opt):
    return upstream_verdicts(mlir_opt, [text for text, _ in CASES.values()])


@pytest.mark.parametrize("text, accepted", CASES.values(), ids=CASES)
def test_upstream_reads_exactly_what_lowers(upstream, text, accepted):
    assert upstream[text] == accepted


def upstream_with_locations(mlir_opt, text):
    """mlir-opt's generic printing of `text` with every location written
    out in place."""
    run = subprocess.run(
        [mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic",
         "--mlir-print-debuginfo", "--mlir-print-local-scope", "-"],
        input=text, capture_output=True, timeout=120)
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    # The locations mlir-opt gives the operations themselves name its input
    # by line and column, which differ between the texts.
    return [line.rsplit(" loc(", 1)[0] if '"<stdin>":' in line else line
            for line in run.stdout.decode().splitlines()]


@pytest.mark.parametrize("text", ACCEPTED.values(), ids=ACCEPTED)
def test_upstream_reads_the_same_location_from_the_canonical_output(mlir_opt, text):
    document = strictly_lowered(k.parse_text(text, registry=BASELINE))
    assert (upstream_with_locations(mlir_opt, document.canonical_bytes())
            == upstream_with_locations(mlir_opt, text.encode()))
