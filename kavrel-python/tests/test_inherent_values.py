"""An operation's inherent values (a function's name, visibility and
signature, a module's name, a call's callee) have one reading. A custom form
holds them as attributes, mlir-opt's generic form as properties; whichever
list holds one, and set or removed by either command, verification, symbol
lookup, the handle accessors and every printer read the same value, and the
operation holds one value of it afterwards (where a generic form states
both, the property, as MLIR reads it). Each case is judged by mlir-opt both
ways: an edit it would refuse is refused at commit, and the outputs of one
it reads are read as the text edited by hand."""

import random

import pytest

import kavrel._kavrel as k
from conftest import (all_operations, strictly_lowered, upstream_generic,
                      upstream_generic_chunks, upstream_verdicts)
from kavrel.config import RegistryConfig

BASELINE = k.DialectRegistry.baseline()
PRESETS = k.DialectRegistry.from_config(RegistryConfig(presets=k.DialectRegistry.preset_names()))
REGISTRIES = {"baseline": BASELINE, "presets": PRESETS}

# The values the edits set are those of `t.h`.
TEXT = '''func.func private @dsum() {
  "t.h"() {name = "dsum2", other = "main", sig = (i64) -> i64, target = @alt, nowhere = @nowhere, dsig = (i64) -> i32, vis = "private", mname = "inner", args = [{t.k = 1 : i32}]} : () -> ()
  return
}
func.func @main() {
  func.call @dsum() : () -> ()
  return
}
func.func private @alt()
func.func private @decl(i32 {t.k = 1 : i32}) -> i32
module @m {
}
'''


def lowered(text, registry, retention="hybrid"):
    return strictly_lowered(k.parse_text(text, registry=registry), retention)


def find(document, name, which):
    """The operation named `name` whose symbol is `which`, or the `which`-th
    of that name."""
    ops = [op for op in all_operations(document) if op.name == name]
    if isinstance(which, str):
        (op,) = [op for op in ops if op.symbol_name == which]
        return op
    return ops[which]


def value(document, key):
    (holder,) = [op for op in all_operations(document) if op.name == "t.h"]
    return holder.attribute_by_name(key)


def set_(command, name, which, key, as_name):
    def edit(document, transaction):
        spec = k.AttributeSpecHandle(value(document, key), as_name)
        getattr(transaction, command)(find(document, name, which), spec)
    return edit


def remove(command, name, which, as_name):
    def edit(document, transaction):
        getattr(transaction, command)(find(document, name, which), as_name)
    return edit


def replaced(text, *pairs):
    for old, new in pairs:
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    return text


# (id, edits, the text edited by hand as mlir-opt must read it, or None
#  where the commit is refused, with the text mlir-opt refuses as that edit)
CASES = [
    ("rename a called function as a property",
     [set_("set_property", "func.func", "dsum", "name", "sym_name")], None,
     replaced(TEXT, ("func.func private @dsum()", "func.func private @dsum2()"))),
    ("rename a called function as an attribute",
     [set_("set_attribute", "func.func", "dsum", "name", "sym_name")], None,
     replaced(TEXT, ("func.func private @dsum()", "func.func private @dsum2()"))),
    ("rename onto a name another function holds",
     [set_("set_property", "func.func", "decl", "other", "sym_name")], None,
     replaced(TEXT, ("@decl(", "@main("))),
    ("a signature its body does not declare",
     [set_("set_property", "func.func", "dsum", "sig", "function_type")], None,
     replaced(TEXT, ("func.func private @dsum() {",
                     '"func.func"() <{function_type = (i64) -> i64, sym_name = "dsum",'
                     ' sym_visibility = "private"}> ({'),
              ("  return\n}\nfunc.func @main", '  "func.return"() : () -> ()\n})'
                                             ' : () -> ()\nfunc.func @main'))),
    ("a callee that names nothing",
     [set_("set_property", "func.call", 0, "nowhere", "callee")], None,
     replaced(TEXT, ("func.call @dsum()", "func.call @nowhere()"))),
    ("a public declaration",
     [remove("remove_property", "func.func", "alt", "sym_visibility")], None,
     replaced(TEXT, ("func.func private @alt()", "func.func @alt()"))),
    ("a module attribute without a dialect prefix",
     [set_("set_attribute", "builtin.module", "m", "other", "note")], None,
     replaced(TEXT, ("module @m {", 'module @m attributes {note = "main"} {'))),
    ("rename a declaration as a property",
     [set_("set_property", "func.func", "decl", "name", "sym_name")],
     replaced(TEXT, ("@decl(", "@dsum2(")), None),
    ("rename a declaration as an attribute",
     [set_("set_attribute", "func.func", "decl", "name", "sym_name")],
     replaced(TEXT, ("@decl(", "@dsum2(")), None),
    ("a declaration's signature as a property",
     [set_("set_property", "func.func", "decl", "dsig", "function_type")],
     replaced(TEXT, ("@decl(i32 {t.k = 1 : i32}) -> i32", "@decl(i64 {t.k = 1 : i32}) -> i32")),
     None),
    ("a callee as a property",
     [set_("set_property", "func.call", 0, "target", "callee")],
     replaced(TEXT, ("func.call @dsum()", "func.call @alt()")), None),
    ("a callee as an attribute",
     [set_("set_attribute", "func.call", 0, "target", "callee")],
     replaced(TEXT, ("func.call @dsum()", "func.call @alt()")), None),
    ("a visibility as a property",
     [set_("set_property", "func.func", "main", "vis", "sym_visibility")],
     replaced(TEXT, ("func.func @main()", "func.func private @main()")), None),
    ("a visibility removed as a property",
     [remove("remove_property", "func.func", "dsum", "sym_visibility")],
     replaced(TEXT, ("func.func private @dsum()", "func.func @dsum()")), None),
    ("a visibility removed as an attribute",
     [remove("remove_attribute", "func.func", "dsum", "sym_visibility")],
     replaced(TEXT, ("func.func private @dsum()", "func.func @dsum()")), None),
    ("a module's name removed as a property",
     [remove("remove_property", "builtin.module", "m", "sym_name")],
     replaced(TEXT, ("module @m {", "module {")), None),
    ("a module's name removed as an attribute",
     [remove("remove_attribute", "builtin.module", "m", "sym_name")],
     replaced(TEXT, ("module @m {", "module {")), None),
    ("a module's name and an attribute",
     [set_("set_property", "builtin.module", "m", "mname", "sym_name"),
      set_("set_attribute", "builtin.module", "m", "other", "t.zz")],
     replaced(TEXT, ("module @m {", 'module @inner attributes {t.zz = "main"} {')), None),
    ("rename a module onto a name a function holds",
     [set_("set_property", "builtin.module", "m", "other", "sym_name")], None,
     replaced(TEXT, ("module @m {", "module @main {"))),
    ("a function's name and an attribute",
     [set_("set_property", "func.func", "decl", "name", "sym_name"),
      set_("set_attribute", "func.func", "decl", "vis", "t.zz")],
     replaced(TEXT, ("@decl(i32 {t.k = 1 : i32}) -> i32",
                     '@dsum2(i32 {t.k = 1 : i32}) -> i32 attributes {t.zz = "private"}')), None),
    ("a declaration's signature and an attribute",
     [set_("set_property", "func.func", "decl", "dsig", "function_type"),
      set_("set_attribute", "func.func", "decl", "other", "t.zz")],
     replaced(TEXT, ("@decl(i32 {t.k = 1 : i32}) -> i32",
                     '@decl(i64 {t.k = 1 : i32}) -> i32 attributes {t.zz = "main"}')), None),
    ("argument attributes set to their own",
     [set_("set_property", "func.func", "decl", "args", "arg_attrs")], TEXT, None),
]


def forms(mlir_opt):
    """The text in its custom form, and in mlir-opt's generic form, which
    holds the inherent values as properties."""
    return {"custom": TEXT, "generic": upstream_generic(mlir_opt, TEXT.encode()).decode()}


def commit(document, edits):
    with document.edit() as transaction:
        for edit in edits:
            edit(document, transaction)


def outputs(document):
    return {"canonical": document.canonical_bytes().decode(),
            "custom": document.custom_bytes().decode(),
            "preserving": document.preserving_bytes().decode()}


@pytest.mark.parametrize("registry", REGISTRIES, ids=list(REGISTRIES))
def test_mlir_opt_judges_the_hand_edited_texts_as_the_cases_say(mlir_opt, registry):
    verdicts = upstream_verdicts(mlir_opt, [c[2] or c[3] for c in CASES])
    for name, _, expected, refused in CASES:
        assert verdicts[expected or refused] == (expected is not None), name


@pytest.mark.parametrize("form", ["custom", "generic"])
@pytest.mark.parametrize("registry", REGISTRIES, ids=list(REGISTRIES))
def test_refused_edits_change_nothing(mlir_opt, form, registry):
    text = forms(mlir_opt)[form]
    for name, edits, expected, _ in CASES:
        if expected is not None:
            continue
        document = lowered(text, REGISTRIES[registry])
        before = document.canonical_bytes()
        with pytest.raises(k.SemanticVerificationError):
            commit(document, edits)
        assert document.canonical_bytes() == before, name
        assert document.preserving_bytes().decode() == text, name


@pytest.mark.parametrize("form", ["custom", "generic"])
@pytest.mark.parametrize("registry", REGISTRIES, ids=list(REGISTRIES))
def test_every_output_reads_as_the_hand_edited_text(mlir_opt, form, registry):
    text = forms(mlir_opt)[form]
    committed = [c for c in CASES if c[2] is not None]
    documents = []
    for name, edits, _, _ in committed:
        document = lowered(text, REGISTRIES[registry])
        commit(document, edits)
        document.verify_semantics()
        documents.append(document)
    expected = upstream_generic_chunks(mlir_opt, [c[2] for c in committed])
    for kind in ("canonical", "custom", "preserving"):
        texts = [outputs(document)[kind] for document in documents]
        readings = upstream_generic_chunks(mlir_opt, texts)
        for (name, *_), reading, want, output in zip(committed, readings, expected, texts):
            assert reading == want, f"{name}, {kind} output:\n{output}"


@pytest.mark.parametrize("form", ["custom", "generic"])
@pytest.mark.parametrize("registry", REGISTRIES, ids=list(REGISTRIES))
def test_outputs_read_back_into_the_edited_document(mlir_opt, form, registry):
    text = forms(mlir_opt)[form]
    for name, edits, expected, _ in CASES:
        if expected is None:
            continue
        document = lowered(text, REGISTRIES[registry])
        commit(document, edits)
        for kind, output in outputs(document).items():
            for retention in ("hybrid", "semantic"):
                again = lowered(output, REGISTRIES[registry], retention)
                assert again.structurally_equal(document), f"{name}, {kind}:\n{output}"


def held(op, name):
    """How many entries of `name` the operation's two lists hold."""
    return sum(entry[0] == name for entry in op.attribute_snapshot() + op.property_snapshot())


@pytest.mark.parametrize("form", ["custom", "generic"])
def test_every_reader_sees_the_value_set(mlir_opt, form):
    text = forms(mlir_opt)[form]
    document = lowered(text, BASELINE)
    commit(document, [set_("set_property", "func.func", "decl", "name", "sym_name"),
                      set_("set_attribute", "func.func", "decl", "dsig", "function_type"),
                      set_("set_property", "func.call", 0, "target", "callee")])
    function = find(document, "func.func", "dsum2")
    call = find(document, "func.call", 0)
    assert (function.symbol_name, function.signature) == ("dsum2", "(i64) -> i32")
    assert (call.callee, call.callee_segments, call.callee_spelling) == ("alt", ["alt"], "@alt")
    assert held(function, "sym_name") == held(function, "function_type") == held(call, "callee") == 1
    assert ("sym_name", '"dsum2"') in function.property_snapshot()
    assert ("function_type", "(i64) -> i32") in function.attribute_snapshot()
    assert document.lookup_symbol(call, "@dsum2") == function
    assert document.lookup_symbol(call, "@decl") is None
    assert document.lookup_symbol(call, call.callee_spelling) == find(document, "func.func", "alt")
    assert document.symbol_diagnostics() == []
    document.verify_semantics()


@pytest.mark.parametrize("registry", REGISTRIES, ids=list(REGISTRIES))
def test_a_property_stated_beside_an_attribute_is_the_value(mlir_opt, registry):
    text = ('"func.func"() <{function_type = () -> (), sym_name = "a", sym_visibility = "private"}>'
            ' ({\n}) {sym_name = "b", function_type = (i32) -> i32} : () -> ()\n'
            '"func.func"() <{function_type = () -> (), sym_name = "c"}> ({\n'
            '  "func.call"() <{callee = @a}> {callee = @c} : () -> ()\n'
            '  "func.return"() : () -> ()\n'
            '}) : () -> ()\n')
    document = lowered(text, REGISTRIES[registry])
    function, caller = [op for op in all_operations(document) if op.name == "func.func"]
    (call,) = [op for op in all_operations(document) if op.name == "func.call"]
    assert (function.symbol_name, function.signature, call.callee) == ("a", "() -> ()", "a")
    assert document.lookup_symbol(caller, "@a") == function
    assert document.lookup_symbol(caller, "@b") is None
    document.verify_semantics()
    reading = upstream_generic(mlir_opt, text.encode())
    for output in outputs(document).values():
        assert upstream_generic(mlir_opt, output.encode()) == reading, output


# Names the random edits set and remove, with the value each sets: a key
# of `t.h`, or None for the value the operation holds.
MIXED = [("sym_name", "name"), ("sym_name", "other"), ("sym_visibility", "vis"),
         ("function_type", None), ("function_type", "dsig"), ("callee", "target"),
         ("callee", None), ("arg_attrs", None), ("t.zz", "other"), ("t.zz", "vis")]


def random_edit(document, transaction, rng):
    ops = [op for op in all_operations(document)
           if op.name in ("func.func", "func.call", "builtin.module")]
    op = rng.choice(ops)
    name, key = rng.choice(MIXED)
    property = rng.random() < 0.5
    if rng.random() < 0.25:
        (transaction.remove_property if property else transaction.remove_attribute)(op, name)
        return
    held_value = next((v for n, v in op.property_snapshot() + op.attribute_snapshot()
                       if n == name), None)
    if key is None and held_value is None:
        return
    view = value(document, key) if key is not None else None
    if view is None:
        table = op.attribute_by_name(name)
        if table is None:
            return
        view = table
    spec = k.AttributeSpecHandle(view, name)
    (transaction.set_property if property else transaction.set_attribute)(op, spec)


@pytest.mark.parametrize("form", ["custom", "generic"])
@pytest.mark.parametrize("registry", REGISTRIES, ids=list(REGISTRIES))
def test_random_mixes_of_properties_and_attributes_reach_every_output(mlir_opt, form, registry):
    text = forms(mlir_opt)[form]
    rng = random.Random(f"{form}-{registry}")
    committed = []
    for _ in range(60):
        document = lowered(text, REGISTRIES[registry])
        try:
            with document.edit() as transaction:
                for _ in range(rng.randint(1, 4)):
                    random_edit(document, transaction, rng)
        except k.SemanticVerificationError:
            continue
        committed.append(document)
        for kind, output in outputs(document).items():
            for retention in ("hybrid", "semantic"):
                again = lowered(output, REGISTRIES[registry], retention)
                assert again.structurally_equal(document), f"{kind}:\n{output}"
    assert len(committed) >= 15
    columns = [upstream_generic_chunks(mlir_opt, [outputs(d)[kind] for d in committed])
               for kind in ("canonical", "custom", "preserving")]
    for readings in zip(*columns):
        assert readings[0] is not None and readings[0] == readings[1] == readings[2]


# Headers with comments between their parts: an edit of a part writes that
# part alone, the comments staying where they stand.
COMMENTED = '''func.func // the visibility goes here
    @g(%a: i32) -> i32 {
  "t.h"() {vis = "private", args = [{t.k = 1 : i32}, {}], name = "inner"} : () -> ()
  return %a : i32
}
func.func private // after the word
    @h(%a: i32 {t.k = 1 : i32}, // first
       %b: i32) -> i32 {
  return %a : i32
}
module // no name yet
{
}
'''

# (id, edits, (old, new) pairs that make the output by hand)
COMMENTED_CASES = [
    ("a visibility after the name, before a comment",
     [set_("set_property", "func.func", "g", "vis", "sym_visibility")],
     [("func.func // the", "func.func private // the")]),
    ("a visibility removed before a comment",
     [remove("remove_property", "func.func", "h", "sym_visibility")],
     [("func.func private // after", "func.func // after")]),
    ("a visibility removed as an attribute",
     [remove("remove_attribute", "func.func", "h", "sym_visibility")],
     [("func.func private // after", "func.func // after")]),
    ("argument attributes set to their own",
     [set_("set_property", "func.func", "h", "args", "arg_attrs")], []),
    ("a module's name where the text writes none",
     [set_("set_property", "builtin.module", 0, "name", "sym_name")],
     [("module // no", "module @inner // no")]),
]


@pytest.mark.parametrize("registry", REGISTRIES, ids=list(REGISTRIES))
@pytest.mark.parametrize("case", COMMENTED_CASES, ids=[c[0] for c in COMMENTED_CASES])
def test_header_parts_are_written_alone_beside_comments(mlir_opt, registry, case):
    _, edits, pairs = case
    document = lowered(COMMENTED, REGISTRIES[registry])
    commit(document, edits)
    expected = replaced(COMMENTED, *pairs)
    assert document.preserving_bytes().decode() == expected
    for retention in ("hybrid", "semantic"):
        assert lowered(expected, REGISTRIES[registry], retention).structurally_equal(document)
    reading = upstream_generic(mlir_opt, expected.encode())
    for output in (document.canonical_bytes(), document.custom_bytes()):
        assert upstream_generic(mlir_opt, output) == reading, output.decode()
