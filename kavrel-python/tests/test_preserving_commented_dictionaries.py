"""Source-preserving output of a dictionary written one entry per line, each
after a comment line, when many of its entries change in one transaction:
every entry set anew, every other one removed, every entry set to the value
it holds, every other one set away and back in two transactions. The
dictionary is an operation's attribute dictionary `{...}` or its property
dictionary `<{...}>`, of a few entries or of more than the edits look up by
scanning. Every comment stays where it stands; the output is the source
edited by hand, reads back into the edited document under hybrid and
semantic retention, and mlir-opt reads it as it reads the source edited by
hand."""

import pytest

import kavrel._kavrel as k
from conftest import strictly_lowered, upstream_generic

REGISTRY = k.DialectRegistry.baseline()

SIZES = [6, 600]
# (opening, closing) of each dictionary.
FORMS = {"attributes": ("{", "}"), "properties": ("<{", "}>")}


def name_of(index):
    return f"a{index:04d}"


def entry(index, value=None):
    return f"{name_of(index)} = {value if value is not None else f'{index} : i32'}"


def source_text(size, form, value=lambda i: None, kept=lambda i: True):
    """The dictionary of `size` entries on `t.dict`, each after a `// c`
    line; entry i written with `value(i)` where that gives one, left out
    where `kept(i)` is false. `t.values` holds the values of the source."""
    opening, closing = FORMS[form]
    values = ", ".join(entry(i) for i in range(size))
    lines = [f'"t.values"() {{s = "v", {values}}} : () -> ()', f'"t.dict"() {opening}']
    indices = [i for i in range(size) if kept(i)]
    for n, i in enumerate(indices):
        lines.append(f"  // c{i}")
        lines.append(f"  {entry(i, value(i))}" + ("," if n < len(indices) - 1 else ""))
    lines.append(f"{closing} : () -> ()")
    return "\n".join(lines) + "\n"


def setting(form, names):
    """One edit that sets each (name, value) of `names`: entry `name` of
    t.dict to the value of attribute `value` of t.values."""
    def run(document, transaction):
        target = document.operation_table("t.dict").operation(0)
        values = document.operation_table("t.values").operation(0)
        for name, value in names:
            spec = k.AttributeSpecHandle(values.attribute_by_name(value), name)
            if form == "attributes":
                transaction.set_attribute(target, spec)
            else:
                transaction.set_property(target, spec)
    return run


def removing(form, names):
    def run(document, transaction):
        target = document.operation_table("t.dict").operation(0)
        for name in names:
            if form == "attributes":
                transaction.remove_attribute(target, name)
            else:
                transaction.remove_property(target, name)
    return run


def every_entry_set(size, form):
    edits = [[setting(form, [(name_of(i), "s") for i in range(size)])]]
    return edits, source_text(size, form, value=lambda i: '"v"')


def every_other_removed(size, form):
    edits = [[removing(form, [name_of(i) for i in range(0, size, 2)])]]
    # The last entry (odd) stays, so each removed one takes its line and the
    # comma after it; the comment lines stay.
    expected = source_text(size, form)
    for i in range(0, size, 2):
        expected = expected.replace(f"  {entry(i)},\n", "", 1)
    return edits, expected


def every_entry_set_to_its_value(size, form):
    edits = [[setting(form, [(name_of(i), name_of(i)) for i in range(size)])]]
    return edits, source_text(size, form)


def every_other_set_away_and_back(size, form):
    away = setting(form, [(name_of(i), "s") for i in range(0, size, 2)])
    back = setting(form, [(name_of(i), name_of(i)) for i in range(0, size, 2)])
    return [[away], [back]], source_text(size, form)


EDITS = {
    "every entry set": every_entry_set,
    "every other entry removed": every_other_removed,
    "every entry set to its value": every_entry_set_to_its_value,
    "every other entry set away and back": every_other_set_away_and_back,
}

CASES = [(edit, form, size) for edit in EDITS for form in FORMS for size in SIZES]


def edited(size, form, transactions):
    document = strictly_lowered(k.parse_text(source_text(size, form), registry=REGISTRY))
    for edits in transactions:
        with document.edit() as transaction:
            for edit in edits:
                edit(document, transaction)
    return document


@pytest.mark.parametrize("edit, form, size", CASES, ids=[f"{e}-{f}-{s}" for e, f, s in CASES])
def test_the_output_is_the_source_edited_by_hand(edit, form, size):
    transactions, expected = EDITS[edit](size, form)
    document = edited(size, form, transactions)
    output = document.preserving_bytes().decode()
    assert output == expected
    assert document.preserving_bytes(compact=True).decode() == expected
    assert output.count("// c") == size
    for retention in ("hybrid", "semantic"):
        again = strictly_lowered(k.parse_text(output, registry=REGISTRY), retention)
        assert again.structurally_equal(document)
        assert document.structurally_equal(again)


@pytest.mark.parametrize("edit, form", [(e, f) for e in EDITS for f in FORMS])
def test_upstream_reads_the_source_edited_by_hand(edit, form, mlir_opt):
    size = SIZES[-1]
    transactions, expected = EDITS[edit](size, form)
    document = edited(size, form, transactions)
    wanted = upstream_generic(mlir_opt, expected.encode())
    assert upstream_generic(mlir_opt, document.preserving_bytes()) == wanted
    assert upstream_generic(mlir_opt, document.canonical_bytes()) == wanted
