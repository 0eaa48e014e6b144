"""The flag lists of keyword clauses (`overflow<nuw, nsw>`, `fastmath<fast>`,
the LLVM dialect's overflow codes) lower to the value that mlir-opt's generic
form prints: its order, each flag once, `none` only alone, and `fast` for
every fast-math flag. Lists that name the same flags give equal documents,
and lists that name others give unequal ones, exactly where mlir-opt prints
the same or another program. Each program lowers strictly under the
registry of all presets and verifies; its outputs read back into an equal
document, the source-preserving one byte for byte; and LLVM's mlir-opt,
where installed, prints the value of each case and reads the canonical
output as it reads the input."""

import itertools
import re

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import all_operations, strictly_lowered, upstream_generic_chunks

ALL = k.DialectRegistry.from_config(RegistryConfig(presets=list(k.DialectRegistry.preset_names())))

ARGUMENTS = "%i: i32, %l: i64, %x: f32, %d: f64, %c: complex<f32>"


def one_operation(line):
    return f"func.func @k({ARGUMENTS}) {{\n  {line}\n  return\n}}\n"


# (id, operation line, property, the value mlir-opt prints)
CASES = [
    ("overflow-reversed", "%r = arith.addi %i, %i overflow<nuw, nsw> : i32",
     "overflowFlags", "#arith.overflow<nsw, nuw>"),
    ("overflow-in-order", "%r = arith.addi %i, %i overflow<nsw, nuw> : i32",
     "overflowFlags", "#arith.overflow<nsw, nuw>"),
    ("overflow-twice", "%r = arith.addi %i, %i overflow<nsw, nsw> : i32",
     "overflowFlags", "#arith.overflow<nsw>"),
    ("overflow-one", "%r = arith.addi %i, %i overflow<nsw> : i32",
     "overflowFlags", "#arith.overflow<nsw>"),
    ("overflow-none-and-flag", "%r = arith.subi %i, %i overflow<none, nsw> : i32",
     "overflowFlags", "#arith.overflow<nsw>"),
    ("overflow-none", "%r = arith.subi %i, %i overflow<none> : i32",
     "overflowFlags", "#arith.overflow<none>"),
    ("overflow-none-twice", "%r = arith.muli %i, %i overflow<none, none> : i32",
     "overflowFlags", "#arith.overflow<none>"),
    ("overflow-repeated-around-none", "%r = arith.shli %i, %i overflow<nuw, none, nuw> : i32",
     "overflowFlags", "#arith.overflow<nuw>"),
    ("trunci-overflow-reversed", "%r = arith.trunci %l overflow<nuw, nsw> : i64 to i32",
     "overflowFlags", "#arith.overflow<nsw, nuw>"),
    ("fastmath-reversed", "%r = arith.addf %x, %x fastmath<nnan, reassoc> : f32",
     "fastmath", "#arith.fastmath<reassoc,nnan>"),
    ("fastmath-in-order", "%r = arith.addf %x, %x fastmath<reassoc,nnan> : f32",
     "fastmath", "#arith.fastmath<reassoc,nnan>"),
    ("fastmath-twice", "%r = arith.mulf %x, %x fastmath<nnan, nnan> : f32",
     "fastmath", "#arith.fastmath<nnan>"),
    ("fastmath-fast", "%r = arith.addf %x, %x fastmath<fast> : f32",
     "fastmath", "#arith.fastmath<fast>"),
    ("fastmath-fast-and-flag", "%r = arith.addf %x, %x fastmath<nnan, fast> : f32",
     "fastmath", "#arith.fastmath<fast>"),
    ("fastmath-every-flag", "%r = arith.subf %x, %x fastmath<reassoc,nnan,ninf,nsz,arcp,contract,afn>"
     " : f32", "fastmath", "#arith.fastmath<fast>"),
    ("fastmath-every-flag-reversed",
     "%r = arith.divf %x, %x fastmath<afn,contract,arcp,nsz,ninf,nnan,reassoc> : f32",
     "fastmath", "#arith.fastmath<fast>"),
    ("fastmath-all-but-one",
     "%r = arith.addf %x, %x fastmath<contract,reassoc,nnan,ninf,nsz,arcp> : f32",
     "fastmath", "#arith.fastmath<reassoc,nnan,ninf,nsz,arcp,contract>"),
    ("fastmath-none", "%r = arith.addf %x, %x fastmath<none> : f32",
     "fastmath", "#arith.fastmath<none>"),
    ("fastmath-none-and-flag", "%r = arith.addf %x, %x fastmath<none, nnan> : f32",
     "fastmath", "#arith.fastmath<nnan>"),
    ("fastmath-none-and-fast", "%r = arith.addf %x, %x fastmath<fast, none> : f32",
     "fastmath", "#arith.fastmath<fast>"),
    ("fastmath-none-twice", "%r = arith.negf %x fastmath<none, none> : f32",
     "fastmath", "#arith.fastmath<none>"),
    ("fastmath-with-rounding", "%r = arith.addf %x, %x to_nearest_away fastmath<afn, nsz> : f32",
     "fastmath", "#arith.fastmath<nsz,afn>"),
    ("fastmath-of-a-conversion", "%r = arith.truncf %d fastmath<ninf, ninf, nnan> : f64 to f32",
     "fastmath", "#arith.fastmath<nnan,ninf>"),
    ("fastmath-of-math", "%r = math.absf %x fastmath<contract,afn,nnan> : f32",
     "fastmath", "#arith.fastmath<nnan,contract,afn>"),
    ("fastmath-of-complex", "%r = complex.add %c, %c fastmath<nnan, reassoc, fast> : complex<f32>",
     "fastmath", "#arith.fastmath<fast>"),
    ("llvm-overflow-reversed", "%r = llvm.add %i, %i overflow<nuw, nsw> : i32",
     "overflowFlags", "3 : i32"),
    ("llvm-overflow-twice-and-none", "%r = llvm.sub %i, %i overflow<nsw, nsw, none> : i32",
     "overflowFlags", "1 : i32"),
    ("llvm-overflow-none", "%r = llvm.mul %i, %i overflow<none> : i32",
     "overflowFlags", "0 : i32"),
    ("llvm-trunc-overflow", "%r = llvm.trunc %l overflow<nuw, none> : i64 to i32",
     "overflowFlags", "2 : i32"),
]


def lowered(text, retention="hybrid"):
    document = strictly_lowered(k.parse_text(text, registry=ALL), retention)
    document.verify_semantics()
    return document


def the_operation(document, line):
    name = line.split("=", 1)[1].split()[0]
    (operation,) = [op for op in all_operations(document) if op.name == name]
    return operation


@pytest.mark.parametrize(("line", "name", "value"), [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_the_flags_lower_to_the_printed_value(line, name, value):
    operation = the_operation(lowered(one_operation(line)), line)
    assert dict(operation.property_snapshot())[name] == value


@pytest.mark.parametrize("line", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_every_output_reads_back_equal(line):
    text = one_operation(line)
    document = lowered(text)
    assert document.preserving_bytes() == text.encode()
    for output in (document.canonical_bytes(), document.custom_bytes()):
        for retention in ("hybrid", "semantic"):
            assert lowered(output.decode(), retention).structurally_equal(document), output


def upstream_value(program, name):
    """The value mlir-opt's generic printing gives the property `name`."""
    found = re.search(rf"{name} = (#arith\.\w+<[^>]*>|\d+ : i32)", program)
    assert found, program
    return found.group(1)


def test_upstream_prints_each_value_and_reads_the_canonical_output_as_the_input(mlir_opt):
    texts = [one_operation(line) for _, line, _, _ in CASES]
    canonical = [lowered(text, "semantic").canonical_bytes().decode() for text in texts]
    originals = upstream_generic_chunks(mlir_opt, texts)
    outputs = upstream_generic_chunks(mlir_opt, canonical)
    for (case_id, _, name, value), original, output in zip(CASES, originals, outputs):
        assert original is not None, case_id
        assert upstream_value(original, name) == value, case_id
        assert output == original, case_id


# Pairs of cases of one operation: equal documents exactly where mlir-opt
# prints one program.
def same_operation_pairs():
    def operation(case):
        return case[1].split("=", 1)[1].split()[0]
    by_operation = sorted(CASES, key=operation)
    for _, group in itertools.groupby(by_operation, key=operation):
        yield from itertools.combinations(list(group), 2)


PAIRS = list(same_operation_pairs())


@pytest.mark.parametrize(("first", "second"), PAIRS,
                         ids=[f"{a[0]}~{b[0]}" for a, b in PAIRS])
def test_documents_are_equal_where_the_values_are(first, second):
    one = lowered(one_operation(first[1]), "semantic")
    other = lowered(one_operation(second[1]), "semantic")
    assert one.structurally_equal(other) == (first[3] == second[3])


def test_upstream_reads_one_program_where_the_documents_are_equal(mlir_opt):
    texts = [one_operation(case[1]) for case in CASES]
    programs = dict(zip((case[0] for case in CASES), upstream_generic_chunks(mlir_opt, texts)))
    for first, second in PAIRS:
        one = lowered(one_operation(first[1]), "semantic")
        other = lowered(one_operation(second[1]), "semantic")
        assert (programs[first[0]] == programs[second[0]]) == one.structurally_equal(other), (
            first[0], second[0])


# Flag lists that mlir-opt refuses: an empty entry, a flag of another
# clause, a clause written twice.
REFUSED = [
    "%r = arith.addi %i, %i overflow<nsw,> : i32",
    "%r = arith.addf %x, %x fastmath<fast,,nnan> : f32",
    "%r = arith.addi %i, %i overflow<nsw, fast> : i32",
    "%r = arith.addf %x, %x fastmath<nsw> : f32",
    "%r = llvm.add %i, %i overflow<nsw> overflow<nuw> : i32",
    "%r = arith.addf %x, %x fastmath<nnan> fastmath<ninf> : f32",
]


@pytest.mark.parametrize("line", REFUSED)
def test_lists_upstream_refuses_are_refused(line):
    file = k.parse_text(one_operation(line), registry=ALL)
    assert file.diagnostics
    assert file.lower_strict().document is None


def test_upstream_refuses_them_too(mlir_opt):
    texts = [one_operation(line) for line in REFUSED]
    assert upstream_generic_chunks(mlir_opt, texts) == [None] * len(texts)
