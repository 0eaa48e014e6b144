"""Many sets and removes of one operation's attributes and properties: the
same edits give the same document however they are split into transactions
(all in one, one per edit, two halves, one compacted at the end): equal
structurally and in canonical and source-preserving bytes, with the
entries in name order, each new name where lowering would put it. A
transaction whose command fails or whose result does not verify changes
nothing, whatever it changed before, and the document stays editable.

A removed entry takes its own value's text with it, comments inside the
value included; the comments between entries stay."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import strictly_lowered, upstream_generic

FUNC = k.DialectRegistry.from_config(RegistryConfig(presets=["func", "arith"]))

SOURCE = """func.func @f(%a: i32) -> i32 attributes {k.a = 1 : i32, k.c = 3 : i32} {
  %r = "t.op"(%a) <{p.b = 2 : i32, p.d = 4 : i32}> {
    // the first
    a.b = 1 : i32,
    a.d = "d",  // after d
    a.f = [1, 2],

    a.h = unit
  } : (i32) -> i32
  "t.values"() {v.1 = 7 : i32, v.2 = "two", v.3 = [3, 4], v.fn = (i32) -> i64} : () -> ()
  return %r : i32
}
"""


def op(document, name):
    return document.operation_table(name).operation(0)


def value(document, name):
    return op(document, "t.values").attribute_by_name(name)


# Steps: (command, operation, name[, the name of the value in t.values]).
def set_(target, name, source):
    return ("set_attribute", target, name, source)


def remove(target, name):
    return ("remove_attribute", target, name)


def set_property(name, source):
    return ("set_property", "t.op", name, source)


def remove_property(name):
    return ("remove_property", "t.op", name)


def queue(document, transaction, step):
    command, target, name = step[:3]
    operation = op(document, target)
    if command.startswith("set"):
        handle = k.AttributeSpecHandle(value(document, step[3]), name)
        getattr(transaction, command)(operation, handle)
    else:
        getattr(transaction, command)(operation, name)


CASES = {
    "a removed name set again": [
        set_("t.op", "a.d", "v.1"), remove("t.op", "a.d"), set_("t.op", "a.d", "v.2")],
    "a name set then removed in one go": [
        set_("t.op", "a.e", "v.1"), remove("t.op", "a.e")],
    "a new name removed and set again": [
        set_("t.op", "a.e", "v.1"), remove("t.op", "a.e"), set_("t.op", "a.e", "v.3")],
    "new names in sorted place around the written ones": [
        set_("t.op", "a.c", "v.1"), set_("t.op", "a.a", "v.2"), set_("t.op", "a.z", "v.3"),
        set_("t.op", "a.e", "v.1"), set_("t.op", "a.bb", "v.2")],
    "one name set again and again": [
        set_("t.op", "a.b", "v.1"), set_("t.op", "a.b", "v.2"), set_("t.op", "a.b", "v.3")],
    "every entry removed, then new names": [
        remove("t.op", "a.b"), remove("t.op", "a.d"), remove("t.op", "a.f"),
        remove("t.op", "a.h"), set_("t.op", "a.x", "v.2"), set_("t.op", "a.a", "v.1")],
    "absent names and a name removed twice": [
        remove("t.op", "a.q"), remove("t.op", "a.b"), remove("t.op", "a.b"),
        remove("t.op", "never.spelled")],
    "properties set, removed and set again": [
        set_property("p.b", "v.1"), remove_property("p.d"), set_property("p.c", "v.2"),
        set_property("p.d", "v.3"), remove_property("p.c"), set_property("p.a", "v.1")],
    "attributes and properties of two operations interleaved": [
        set_("func.func", "k.b", "v.2"), remove("t.op", "a.f"), set_property("p.b", "v.3"),
        remove("func.func", "k.a"), set_("t.op", "a.f", "v.1"), set_("func.func", "k.a", "v.3"),
        remove_property("p.b"), set_("t.op", "a.g", "v.2")],
}


def model(snapshot, steps, target, kind):
    """The entries (name, spelling) one set after another gives: a set
    replaces the entry of its name, or goes before the first entry whose
    name sorts after it; a remove drops it."""
    entries = list(snapshot)
    document = lowered()
    for step in steps:
        command, on, name = step[:3]
        if on != target or not command.endswith(kind):
            continue
        if command.startswith("remove"):
            entries = [entry for entry in entries if entry[0] != name]
            continue
        spelling = value(document, step[3]).spelling
        names = [entry[0] for entry in entries]
        if name in names:
            entries[names.index(name)] = (name, spelling)
        else:
            at = next((i for i, n in enumerate(names) if n.encode() > name.encode()), len(names))
            entries.insert(at, (name, spelling))
    return entries


def lowered():
    return strictly_lowered(k.parse_text(SOURCE, registry=FUNC))


def run(transactions, compact=False):
    document = lowered()
    for steps in transactions:
        with document.edit() as transaction:
            for step in steps:
                queue(document, transaction, step)
            if compact:
                transaction.compact_pools()
    return document


def splits(steps):
    half = len(steps) // 2
    return {
        "one transaction": run([steps]),
        "one per edit": run([[step] for step in steps]),
        "two halves": run([steps[:half], steps[half:]]),
        "compacted": run([steps], compact=True),
    }


@pytest.mark.parametrize("name", list(CASES))
def test_the_split_into_transactions_changes_nothing(name):
    steps = CASES[name]
    documents = splits(steps)
    reference = documents["one per edit"]
    before = lowered()
    for target in ("t.op", "func.func"):
        assert op(reference, target).attribute_snapshot() == model(
            op(before, target).attribute_snapshot(), steps, target, "attribute")
    assert op(reference, "t.op").property_snapshot() == model(
        op(before, "t.op").property_snapshot(), steps, "t.op", "property")
    for split, document in documents.items():
        assert document.structurally_equal(reference), split
        assert reference.structurally_equal(document), split
        assert document.canonical_bytes() == reference.canonical_bytes(), split
        assert document.preserving_bytes() == reference.preserving_bytes(), split
    output = reference.preserving_bytes()
    again = strictly_lowered(k.parse_bytes(output, registry=FUNC))
    assert again.structurally_equal(reference), output.decode()


def failing_command(document, transaction):
    # t.op has one result: a list of two types is refused when the commands
    # run.
    transaction.replace_result_types(op(document, "t.op"), [op(document, "t.op").result_type(0)] * 2)


def unverifiable(document, transaction):
    # The function would return i64, which its return does not give.
    transaction.set_attribute(op(document, "func.func"),
                              k.AttributeSpecHandle(value(document, "v.fn"), "function_type"))


@pytest.mark.parametrize("failure, error", [
    (failing_command, k.SemanticEditError),
    (unverifiable, k.SemanticVerificationError),
])
@pytest.mark.parametrize("name", list(CASES))
def test_a_failure_midway_changes_nothing(name, failure, error):
    steps = CASES[name]
    half = len(steps) // 2
    document = run([steps[:half]])
    canonical = document.canonical_bytes()
    preserving = document.preserving_bytes()
    revision = document.operation_table().revision
    with pytest.raises(error):
        with document.edit() as transaction:
            for step in steps[half:]:
                queue(document, transaction, step)
            failure(document, transaction)
            for step in steps[:half]:
                queue(document, transaction, step)
    assert document.operation_table().revision == revision
    assert document.canonical_bytes() == canonical
    assert document.preserving_bytes() == preserving
    with document.edit() as transaction:
        for step in steps[half:]:
            queue(document, transaction, step)
    assert document.structurally_equal(run([steps]))
    assert document.preserving_bytes() == run([steps]).preserving_bytes()


SCATTER = """func.func @s(%a: i32) -> i32 {
  %r = "t.op"(%a) {
    a.keep = 1 : i32,  // kept
    a.gone = #t.scatter<update_window_dims = [1],  // CHECK: inside the value
                        index_vector_dim = 1>,AFTER
    // before the last
    a.last = 2 : i32
  } : (i32) -> i32
  return %r : i32
}
"""


@pytest.mark.parametrize("after", ["", "  // after the value"])
def test_a_removed_entry_takes_the_comments_inside_its_value(after):
    source = SCATTER.replace("AFTER", after)
    document = strictly_lowered(k.parse_text(source, registry=FUNC))
    with document.edit() as transaction:
        transaction.remove_attribute(op(document, "t.op"), "a.gone")
    output = document.preserving_bytes().decode()
    assert "CHECK" not in output and "scatter" not in output
    assert strictly_lowered(k.parse_text(output, registry=FUNC)).structurally_equal(document)
    # Every other line stays, the comment after the value's comma too.
    gone = [line for line in source.splitlines() if "a.gone" in line or "index_vector" in line]
    kept = [line for line in source.splitlines() if line not in gone]
    assert [line for line in output.splitlines() if line.strip() != "// after the value"] == kept
    assert ("// after the value" in output) == bool(after)


LISTED = """func.func @s(%a: i32) -> i32 {
  %r = "t.op"(%a) {
    a.keep = 1 : i32,  // kept
    a.list = [1,  // one
              2],  // after the list
    // before the last
    a.last = 2 : i32
  } : (i32) -> i32
  return %r : i32
}
"""


# An entry removed or set to another value takes the line comments inside
# its value with it, where the value is no dialect body; the comments
# between entries stay. (edit, the dictionary the hand edit writes)
@pytest.mark.parametrize("edit, by_hand", [
    (lambda d, t: t.remove_attribute(op(d, "t.op"), "a.list"),
     "{a.keep = 1 : i32, a.last = 2 : i32}"),
    (lambda d, t: t.set_attribute(op(d, "t.op"), k.AttributeSpecHandle(
        op(d, "t.op").attribute_by_name("a.keep"), "a.list")),
     "{a.keep = 1 : i32, a.last = 2 : i32, a.list = 1 : i32}"),
])
def test_an_entry_edited_away_takes_the_comments_inside_its_value(mlir_opt, edit, by_hand):
    document = strictly_lowered(k.parse_text(LISTED, registry=FUNC))
    with document.edit() as transaction:
        edit(document, transaction)
    output = document.preserving_bytes()
    lines = output.decode().splitlines()
    assert not any("// one" in line for line in lines)
    assert [line.strip() for line in lines if "//" in line] == [
        "a.keep = 1 : i32,  // kept", *[line.strip() for line in lines if "after the list" in line],
        "// before the last"]
    assert any("// after the list" in line for line in lines)
    assert strictly_lowered(k.parse_bytes(output, registry=FUNC)).structurally_equal(document)
    hand = LISTED.split('"t.op"(%a) {')[0] + '"t.op"(%a) ' + by_hand + LISTED.split("  }", 1)[1]
    assert upstream_generic(mlir_opt, output) == upstream_generic(mlir_opt, hand.encode())
