"""An operation written with an empty property dictionary (`<{}>`) keeps it
while it stays empty. A property set on it, taken from another operation,
makes it print like any other dictionary: the edited document reads back
equal from its canonical and preserving output, and equal to the document of
the text it now stands for, which mlir-opt reads as the same program."""

import pytest

import kavrel._kavrel as k
from conftest import strictly_lowered, upstream_generic

BASELINE = k.DialectRegistry.baseline()

SOURCE = '"t.src"() {{n = 1 : i32, s = "v"}} : () -> ()\n"t.op"() {written}: () -> ()\n'


def set_property(name, source_attribute):
    return lambda edit, op, src: edit.set_property(
        op, k.AttributeSpecHandle(src.attribute_by_name(source_attribute), name))


def remove_property(name):
    return lambda edit, op, src: edit.remove_property(op, name)


def set_attribute(name, source_attribute):
    return lambda edit, op, src: edit.set_attribute(
        op, k.AttributeSpecHandle(src.attribute_by_name(source_attribute), name))


# id: (what `t.op` is written with, transactions of commands, what it
# stands for afterwards).
CASES = {
    "empty, a property set": ("<{}> ", [[set_property("p", "s")]], '<{p = "v"}> '),
    "absent, a property set": ("", [[set_property("p", "s")]], '<{p = "v"}> '),
    "one, a property set": ("<{q = 1 : i32}> ", [[set_property("p", "s")]],
                            '<{p = "v", q = 1 : i32}> '),
    "empty, two properties set": ("<{}> ", [[set_property("p", "s"), set_property("m", "n")]],
                                  '<{m = 1 : i32, p = "v"}> '),
    "empty with attributes, a property set": ("<{}> {a = 2 : i32} ", [[set_property("p", "s")]],
                                              '<{p = "v"}> {a = 2 : i32} '),
    "empty, set then removed": ("<{}> ", [[set_property("p", "s")], [remove_property("p")]],
                                "<{}> "),
    "empty, set and removed at once": ("<{}> ",
                                       [[set_property("p", "s"), remove_property("p")]], "<{}> "),
    "empty, an absent property removed": ("<{}> ", [[remove_property("p")]], "<{}> "),
    "empty, an attribute set": ("<{}> ", [[set_attribute("a", "s")]], '<{}> {a = "v"} '),
    "one, removed": ("<{q = 1 : i32}> ", [[remove_property("q")]], ""),
    "commented, removed": ("<{ // c\n q = 1 : i32}> ", [[remove_property("q")]],
                           "<{ // c\n}> "),
    "commented after, removed": ("<{q = 1 : i32 // c\n}> ", [[remove_property("q")]],
                                 "<{ // c\n}> "),
    "commented, both removed": ("<{ // c\n p = 2 : i32, q = 1 : i32}> ",
                                [[remove_property("p"), remove_property("q")]], "<{ // c\n}> "),
    "a blank line, removed": ("<{\n\n q = 1 : i32}> ", [[remove_property("q")]], ""),
    "commented, removed then set": ("<{ // c\n q = 1 : i32}> ",
                                    [[remove_property("q")], [set_property("p", "s")]],
                                    '<{ // c\n p = "v"}> '),
}

# id: the text the preserving output writes for `t.op`'s dictionary, where
# it keeps what the written one held besides its entries.
KEPT = {
    "commented, removed": "<{ // c\n }> ",
    "commented, both removed": "<{ // c\n }> ",
}


def edited(written, transactions):
    document = strictly_lowered(k.parse_text(SOURCE.format(written=written), registry=BASELINE))
    table = document.operation_table()
    src, op = table.operation(0), table.operation(1)
    for commands in transactions:
        with document.edit() as edit:
            for command in commands:
                command(edit, op, src)
    return document


@pytest.mark.parametrize("written, transactions, expected", CASES.values(), ids=CASES)
def test_the_edited_document_reads_back_equal_from_every_output(written, transactions, expected):
    document = edited(written, transactions)
    expected_document = strictly_lowered(
        k.parse_text(SOURCE.format(written=expected), registry=BASELINE))
    assert document.structurally_equal(expected_document)
    assert expected_document.structurally_equal(document)
    for output in (document.canonical_bytes(), document.preserving_bytes()):
        again = strictly_lowered(k.parse_text(output.decode(), registry=BASELINE))
        assert again.structurally_equal(document), output.decode()
        assert document.structurally_equal(again), output.decode()


def test_an_empty_dictionary_is_no_absent_one():
    empty = strictly_lowered(k.parse_text(SOURCE.format(written="<{}> "), registry=BASELINE))
    absent = strictly_lowered(k.parse_text(SOURCE.format(written=""), registry=BASELINE))
    assert not empty.structurally_equal(absent)
    assert b"<{}>" in empty.canonical_bytes()
    assert b"<{" not in absent.canonical_bytes()


@pytest.mark.parametrize("written, transactions, expected", CASES.values(), ids=CASES)
def test_upstream_reads_the_program_the_edit_stands_for(mlir_opt, written, transactions, expected):
    document = edited(written, transactions)
    wanted = upstream_generic(mlir_opt, SOURCE.format(written=expected).encode())
    for output in (document.canonical_bytes(), document.preserving_bytes()):
        assert upstream_generic(mlir_opt, output) == wanted, output.decode()


@pytest.mark.parametrize("case", KEPT)
def test_an_emptied_dictionary_keeps_its_comment(case):
    written, transactions, _ = CASES[case]
    document = edited(written, transactions)
    assert document.preserving_bytes().decode() == SOURCE.format(written=KEPT[case])
