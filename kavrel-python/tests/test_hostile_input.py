"""Hostile and damaged input, lowered from Python: bytes that are not UTF-8
are kept and printed as escapes, any syntax finding keeps strict lowering
from calling a document complete, and aliases and affine maps cost what
their text is worth."""

import pytest

import kavrel._kavrel as k
from conftest import find_mlir_opt, upstream_generic

NOT_UTF8 = "the text holds bytes that are not UTF-8 (MLIR names and strings may hold any bytes)"

BYTES = b'"t.a"() {s = "caf\xe9", t = 1 : i32, "ke\xe9" = 2, c = @"caf\xe9"} : () -> ()\n'


def first_operation(document):
    return document.operation_table().operation(0)


def test_bytes_that_are_not_utf8_are_kept_and_printed_as_escapes():
    result = k.parse_bytes(BYTES).lower_strict()
    assert result.semantically_complete and result.diagnostics == []
    document = result.document
    printed = document.canonical_bytes()
    assert printed == b'"t.a"() {c = @"caf\\E9", "ke\\E9" = 2, s = "caf\\E9", t = 1:i32} : () -> ()\n'
    assert document.custom_bytes() == printed
    again = k.parse_bytes(printed).lower_strict().document
    assert document.structurally_equal(again)


# (attribute index in name order, member): each reads a name or string that
# holds bytes that are not UTF-8.
REFUSED = [
    (0, "symbol_value"),
    (0, "symbol_segments"),
    (1, "name"),
    (2, "string_value"),
]


@pytest.mark.parametrize(("index", "member"), REFUSED)
def test_texts_holding_bytes_that_are_not_utf8_are_refused_not_changed(index, member):
    attribute = first_operation(k.parse_bytes(BYTES).lower_strict().document).attribute(index)
    with pytest.raises(UnicodeDecodeError) as raised:
        getattr(attribute, member)
    assert raised.value.reason == NOT_UTF8
    assert b"\xe9" in raised.value.object


def test_the_spelling_of_such_an_attribute_is_text():
    operation = first_operation(k.parse_bytes(BYTES).lower_strict().document)
    assert [operation.attribute(i).spelling for i in range(4)] == [
        '@"caf\\E9"', "2", '"caf\\E9"', "1 : i32"]
    assert operation.attribute(3).name == "t"


def test_an_operation_name_that_is_not_utf8_is_reported():
    parsed = k.parse_bytes(b'"t.\xff"() : () -> ()\n')
    strict = parsed.lower_strict()
    assert strict.document is None and not strict.semantically_complete
    assert [(d.code, d.message) for d in strict.diagnostics] == [
        ("semantic.InvalidValue", "operation name `t.\\FF` is not UTF-8 text")]
    operation = first_operation(parsed.lower_best_effort().document)
    with pytest.raises(UnicodeDecodeError) as raised:
        operation.name
    assert raised.value.reason == NOT_UTF8


OPS = '"t.a"() : () -> ()\n"t.b"() : () -> ()\n'

DAMAGED = [
    "#m = [\n" + OPS,
    "#m = {\n" + OPS,
    "#m = #x.y<\n" + OPS,
    "!t = !x.y<\n" + OPS,
    "#m = dense<[1, 2\n" + OPS,
    "#m = array<i32: 1\n" + OPS,
    "{-#\n" + OPS,
]


@pytest.mark.parametrize("text", DAMAGED)
def test_a_syntax_finding_anywhere_keeps_the_document_incomplete(text):
    parsed = k.parse_text(text)
    assert parsed.diagnostics
    strict = parsed.lower_strict()
    assert strict.document is None and not strict.semantically_complete
    assert ("semantic.Syntax", "invalid syntax") in [(d.code, d.message) for d in strict.diagnostics]


def test_a_file_that_ends_inside_a_function_is_incomplete():
    text = "func.func @f(%a: i32) -> i32 {\n  return %a : i32\n"
    parsed = k.parse_text(text, registry=k.DialectRegistry.baseline())
    strict = parsed.lower_strict()
    assert strict.document is None
    finding = strict.diagnostics[-1]
    assert (finding.code, finding.message, finding.range) == (
        "semantic.Syntax", "invalid syntax", (len(text), len(text)))


def doubling(kind, lines):
    sigil, first, step, use = {
        "attribute": ("#a", "1 : i32", "[{0}, {0}]", '"t.op"() {{v = {0}}} : () -> ()'),
        "type": ("!t", "i32", "tuple<{0}, {0}>", '%r = "t.op"() : () -> {0}'),
        "location": ("#l", 'loc("f":1:2)', "loc(fused[{0}, {0}])", '"t.op"() : () -> () loc({0})'),
    }[kind]
    text = "".join(
        "{}{} = {}\n".format(sigil, n, first if n == 0 else step.format(sigil + str(n - 1)))
        for n in range(lines))
    return text + use.format(sigil + str(lines - 1)) + "\n"


@pytest.mark.parametrize("kind", ["attribute", "type", "location"])
def test_aliases_naming_aliases_twice_stop_at_the_expansion_budget(kind):
    parsed = k.parse_text(doubling(kind, 60))
    best = parsed.lower_best_effort()
    assert best.diagnostics
    assert {(d.code, d.message) for d in best.diagnostics} == {
        ("semantic.ResourceLimit", "alias expansion size exceeds limit of 1048576 bytes")}
    assert parsed.lower_strict().document is None
    assert k.parse_text(doubling(kind, 8)).lower_strict().semantically_complete


# (kind, lines, message): a chain too long for the depth limit, and one whose
# expansion outgrows the budget first.
CHAINS = [(kind, lines, message)
          for kind in ["attribute", "type", "location"]
          for lines, message in [
              (66, "alias expansion depth exceeds limit of 64"),
              (60, "alias expansion size exceeds limit of 1048576 bytes")]]


@pytest.mark.parametrize(("kind", "lines", "message"), CHAINS)
def test_a_damaged_alias_chain_is_one_finding(kind, lines, message):
    best = k.parse_text(doubling(kind, lines)).lower_best_effort()
    assert [(d.code, d.message) for d in best.diagnostics] == [("semantic.ResourceLimit", message)]


# (kind, the value of the chain's first alias, the finding its uses give)
BROKEN_BOTTOMS = [
    ("type", "!nope", ("semantic.Type", "unresolved type alias `!nope`")),
    ("type", "!t0", ("semantic.Type", "cyclic type alias `!t0`")),
    ("location", "loc(#nope)", ("semantic.UnresolvedReference", "unresolved location alias `#nope`")),
]


@pytest.mark.parametrize(("kind", "bottom", "finding"), BROKEN_BOTTOMS)
def test_a_chain_over_a_broken_alias_reports_it_once(kind, bottom, finding):
    text = doubling(kind, 30)
    first = text.split("\n", 1)[0]
    text = text.replace(first, first.split(" = ")[0] + " = " + bottom, 1)
    best = k.parse_text(text).lower_best_effort()
    use = text.rindex("\n", 0, len(text) - 1) + 1
    uses = [(d.code, d.message) for d in best.diagnostics if d.range[0] >= use]
    budget = ("semantic.ResourceLimit", "alias expansion size exceeds limit of 1048576 bytes")
    # The broken alias once; the doubling still spends the budget once.
    assert sorted(uses) == sorted([finding, budget])


OP = '"t.a"() : () -> ()\n'

# (definition, the finding, the name it is about): a definition that names
# an alias the file never defines is refused, as MLIR refuses it, used or not.
UNDEFINED = [
    ("#m = #tt", "semantic.Attribute", "unresolved attribute alias `#tt`", "#tt"),
    ("!t = !u", "semantic.Type", "unresolved type alias `!u`", "!u"),
    ("#l = loc(#m)", "semantic.UnresolvedReference", "unresolved location alias `#m`", "#m"),
    ("#m = [1, {k = #tt}]", "semantic.Attribute", "unresolved attribute alias `#tt`", "#tt"),
    ("!t = tuple<i32, !u>", "semantic.Type", "unresolved type alias `!u`", "!u"),
    ('#l = loc(callsite(#m at "f":1:2))', "semantic.UnresolvedReference",
     "unresolved location alias `#m`", "#m"),
    ('#l = loc(fused<#meta>["f":1:2])', "semantic.Attribute",
     "unresolved attribute alias `#meta`", "#meta"),
    ("!t = tensor<4xf32, #enc>", "semantic.Attribute", "unresolved attribute alias `#enc`", "#enc"),
    ('#m = "s" : !u', "semantic.Type", "unresolved type alias `!u`", "!u"),
]


@pytest.mark.parametrize(("definition", "code", "message", "name"), UNDEFINED)
def test_a_definition_naming_an_undefined_alias_is_refused(definition, code, message, name):
    text = definition + "\n" + OP
    strict = k.parse_text(text).lower_strict()
    assert strict.document is None
    at = definition.index(name)
    assert [(d.code, d.message, d.range) for d in strict.diagnostics] == [
        (code, message, (at, at + len(name)))]
    mlir_opt = find_mlir_opt()
    if mlir_opt is not None:
        with pytest.raises(AssertionError, match="undefined symbol alias id"):
            upstream_generic(mlir_opt, text.encode())


# Definitions that name no alias of the file's: dialect attributes and types,
# and whatever their bodies hold.
NAMING_NO_ALIAS = [
    "#m = #foo.bar",
    "#m = #foo<x>",
    "#m = #foo.x<#tt>",
    "!t = !foo.x<!u>",
    "!t = !u<x>",
    '#l = loc("x"("f":1:2))',
    "#a = 1\n#m = [#a]",
]


@pytest.mark.parametrize("definition", NAMING_NO_ALIAS)
def test_a_definition_naming_no_undefined_alias_lowers(definition):
    text = definition + "\n" + OP
    strict = k.parse_text(text).lower_strict()
    assert strict.diagnostics == [] and strict.document is not None
    mlir_opt = find_mlir_opt()
    if mlir_opt is not None:
        upstream_generic(mlir_opt, text.encode())


def test_a_map_of_many_dimensions_lowers():
    names = ", ".join("d{}".format(i) for i in range(5000))
    text = '"t.op"() {{m = affine_map<({0}) -> ({0})>}} : () -> ()\n'.format(names)
    result = k.parse_text(text).lower_strict()
    assert result.semantically_complete
    printed = result.document.canonical_bytes().decode()
    assert printed.count(", d") == 2 * 4999
