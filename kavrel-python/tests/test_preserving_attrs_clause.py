"""Source-preserving output of attribute edits on linalg.generic, which
writes its trait attributes (indexing_maps, iterator_types, doc,
library_call) in its dictionary before its operands and every other
attribute in a clause `attrs = {...}` before its region, whose entries
upstream reads as attributes of the operation.

An attribute the clause holds is set or removed in place there, with the
comments and lines around it kept; a new attribute that is no trait goes
into the clause where the text writes one, else into the dictionary before
the operands; a new trait goes into that dictionary; a clause whose last
entry goes is taken out, or kept empty where comments stand in it. Each
case is compared with the same edit made by hand, reads back into the
edited document under both retentions and after compaction, and mlir-opt
reads it as the program edited by hand."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import strictly_lowered, upstream_generic

LINALG = k.DialectRegistry.from_config(RegistryConfig(presets=["func", "linalg"]))

HEAD = """#map = affine_map<(d0) -> (d0)>
func.func @g(%a: tensor<4xf32>, %b: tensor<4xf32>) -> tensor<4xf32> {
  %r = linalg.generic {indexing_maps = [#map, #map], iterator_types = ["parallel"]}
      ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>)"""
TAIL = """ {
  ^bb0(%x: f32, %y: f32):
    linalg.yield %x : f32
  } -> tensor<4xf32>
  return %r : tensor<4xf32>
}
"""

CLAUSE = HEAD + """ attrs = {
        // tags
        t.foo = "f",
        t.bar = "b"}""" + TAIL

PLAIN = HEAD + ' attrs = {t.foo = "f"}' + TAIL

NONE = HEAD + TAIL


def generic(document):
    return document.operation_table("linalg.generic").operation(0)


def remove(name):
    return lambda document, transaction: transaction.remove_attribute(generic(document), name)


def copy(source, name):
    """Sets attribute `name` to the value of the operation's attribute
    `source`."""
    def edit(document, transaction):
        operation = generic(document)
        transaction.set_attribute(operation,
                                  k.AttributeSpecHandle(operation.attribute_by_name(source), name))
    return edit


def both(*edits):
    def edit(document, transaction):
        for one in edits:
            one(document, transaction)
    return edit


# (name, source, edit, the source with the same edit made by hand)
CASES = [
    ("an entry of the clause set in place", CLAUSE, copy("t.bar", "t.foo"),
     CLAUSE.replace('t.foo = "f"', 't.foo = "b"')),
    ("the clause's last entry removed", CLAUSE, remove("t.bar"),
     CLAUSE.replace('"f",\n        t.bar = "b"}', '"f"\n        }')),
    ("the clause's first entry removed", CLAUSE, remove("t.foo"),
     CLAUSE.replace('        t.foo = "f",\n', "")),
    ("every entry of a clause with a comment removed", CLAUSE,
     both(remove("t.foo"), remove("t.bar")),
     CLAUSE.replace('        t.foo = "f",\n        t.bar = "b"}', "        }")),
    ("the only entry of a clause without comments removed", PLAIN, remove("t.foo"),
     NONE),
    ("a new attribute goes into the clause", CLAUSE, copy("t.foo", "t.new"),
     CLAUSE.replace('t.bar = "b"}', 't.bar = "b", t.new = "f"}')),
    ("a new attribute in sorted place in a sorted clause", PLAIN, copy("t.foo", "t.baz"),
     PLAIN.replace('{t.foo = "f"}', '{t.baz = "f", t.foo = "f"}')),
    ("a new trait goes into the dictionary before the operands", CLAUSE, copy("t.foo", "doc"),
     CLAUSE.replace("{indexing_maps", '{doc = "f", indexing_maps')),
    ("set and removed in both dictionaries at once", CLAUSE,
     both(copy("t.foo", "library_call"), copy("t.foo", "t.bar"), remove("t.foo")),
     CLAUSE.replace('iterator_types = ["parallel"]}',
                    'iterator_types = ["parallel"], library_call = "f"}')
     .replace('        t.foo = "f",\n        t.bar = "b"}', '        t.bar = "f"}')),
    ("without a clause, a new attribute goes into the dictionary", NONE,
     copy("iterator_types", "t.kinds"),
     NONE.replace('iterator_types = ["parallel"]}',
                  'iterator_types = ["parallel"], t.kinds = ["parallel"]}')),
]


def case_named(name):
    return next(c for c in CASES if c[0] == name)


def edited(case, compact=False):
    _, source, edit, _ = case
    document = strictly_lowered(k.parse_text(source, registry=LINALG))
    with document.edit() as transaction:
        edit(document, transaction)
        if compact:
            transaction.compact_pools()
    return document


def test_the_clause_holds_attributes_of_the_operation():
    document = strictly_lowered(k.parse_text(CLAUSE, registry=LINALG))
    operation = generic(document)
    assert operation.attribute_by_name("t.foo") is not None
    assert operation.attribute_by_name("attrs") is None


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_only_the_entries_change(name):
    case = case_named(name)
    output = edited(case).preserving_bytes().decode()
    assert output == case[3]


@pytest.mark.parametrize("compact", [False, True])
@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_the_output_reads_back_as_the_edited_document(name, compact):
    document = edited(case_named(name), compact)
    for layout in (False, True):
        output = document.preserving_bytes(compact=layout)
        for retention in ("hybrid", "semantic"):
            again = strictly_lowered(k.parse_bytes(output, registry=LINALG), retention)
            assert again.structurally_equal(document), output.decode()


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_upstream_reads_the_program_edited_by_hand(name, mlir_opt):
    case = case_named(name)
    output = edited(case).preserving_bytes()
    assert upstream_generic(mlir_opt, output) == upstream_generic(mlir_opt, case[3].encode())
