"""Dense arrays, `array<T: e1, e2, ...>`, as mlir-opt reads them: the element
type written out or through a type alias (of an alias, too), whose type is
then the element type; an alias of a type that holds no dense array members
refused. An array longer than `max_payload_bytes` is one finding at its
first token past the limit and is read no further; within the limit every
member is read."""

import pytest

import kavrel._kavrel as k
from conftest import upstream_generic_chunks, upstream_verdicts


def attribute(value, aliases=""):
    return f'{aliases}"t.x"() {{a = {value}}} : () -> ()\n'


def aliased(type_text, value):
    return attribute(value, f"!ae = {type_text}\n")


# Element types with members of them, as mlir-opt takes them.
ELEMENT_TYPES = {
    "i1": "true, false",
    "i8": "-128, 255",
    "i16": "1, -2",
    "i32": "1, 0x10",
    "i64": "-1, 2",
    "i24": "3",
    "i128": "1",
    "si8": "-128, 127",
    "ui16": "1, 65535",
    "f16": "1.5, -2.0",
    "bf16": "0.5",
    "f32": "1.5, 0x7F800000",
    "f64": "-2.5",
    "f80": "1.0",
    "f8E4M3FN": "0.5",
}

# id: (text, whether it reads).
CASES = {
    **{f"alias of {t}": (aliased(t, f"array<!ae: {members}>"), True)
       for t, members in ELEMENT_TYPES.items()},
    **{f"alias of {t}, no members": (aliased(t, "array<!ae>"), True) for t in ("i32", "f64")},
    "alias of an alias": (attribute("array<!ab: 1, 2>", "!ae = i32\n!ab = !ae\n"), True),
    "blank after the alias": (aliased("i32", "array<!ae : 1>"), True),
    "alias in a property": ('!ae = i32\n"t.x"() <{a = array<!ae: 1, 2>}> : () -> ()\n', True),
    "alias in an attribute alias": (
        '!ae = i32\n#a = array<!ae: 1, 2>\n"t.x"() {a = #a} : () -> ()\n', True),
    "alias in nested containers": (aliased("i32", "[array<!ae: 1>, {b = array<!ae>}]"), True),
    "alias of an integer width that is no whole number of bytes": (
        aliased("i4", "array<!ae: 1>"), False),
    "alias of tf32": (aliased("tf32", "array<!ae: 1.5>"), False),
    "alias of index": (aliased("index", "array<!ae: 1>"), False),
    "alias of a tensor": (aliased("tensor<2xi32>", "array<!ae: 1>"), False),
    "alias of a complex type": (aliased("complex<f32>", "array<!ae: 1>"), False),
    "alias of none": (aliased("none", "array<!ae: 1>"), False),
    "alias of a dialect type": (aliased("!t.x", "array<!ae: 1>"), False),
    "undefined alias": (attribute("array<!nope: 1>"), False),
    "dialect type": (attribute("array<!t.x: 1>"), False),
    "member out of the aliased type's range": (aliased("i8", "array<!ae: 256>"), False),
    "integer member of an aliased i1": (aliased("i1", "array<!ae: 1>"), False),
    "integer member of an aliased float": (aliased("f16", "array<!ae: 1>"), False),
    "bit pattern of an aliased f16": (aliased("f16", "array<!ae: 0x3C00>"), True),
    # Members written out.
    "blank after a minus": (attribute("array<i32: - 1, -2>"), True),
    "member with a type": (attribute("array<i32: 1 : i32>"), False),
    "members over several lines with comments": (
        attribute("array<i16: 1, // one\n  2 // two\n>"), True),
}


def read(text, **limits):
    file = k.parse_text(text, **limits)
    return file, file.lower_best_effort()


@pytest.mark.parametrize("text, reads", CASES.values(), ids=CASES)
def test_a_dense_array_reads_exactly_where_mlir_reads_it(text, reads):
    file, lowered = read(text)
    assert file.original_bytes() == text.encode()
    findings = [d.message for d in file.diagnostics] + [d.message for d in lowered.diagnostics]
    assert (findings == []) == reads, findings


@pytest.fixture(scope="module")
def upstream(mlir_opt):
    return upstream_verdicts(mlir_opt, [text for text, _ in CASES.values()])


@pytest.mark.parametrize("text, reads", CASES.values(), ids=CASES)
def test_upstream_reads_exactly_what_lowers(upstream, text, reads):
    assert upstream[text] == reads


READ = [text for text, reads in CASES.values() if reads]


@pytest.fixture(scope="module")
def upstream_readings(mlir_opt):
    canonical = [read(text)[1].document.canonical_bytes().decode() for text in READ]
    return dict(zip(READ, zip(upstream_generic_chunks(mlir_opt, READ),
                              upstream_generic_chunks(mlir_opt, canonical))))


@pytest.mark.parametrize("text", READ)
def test_upstream_reads_the_canonical_output_as_the_original(upstream_readings, text):
    """The values compared as mlir-opt prints them: `1.5` and `1.500000e+00`
    are one member, an alias and its type one element type."""
    original, canonical = upstream_readings[text]
    assert original
    assert canonical == original


# id: (text, the message).
REFUSALS = {
    "alias of a tensor": (aliased("tensor<2xi32>", "array<!ae: 1>"),
                          "unsupported dense array element type `!ae`"),
    "alias of an integer width that is no whole number of bytes": (
        aliased("i4", "array<!ae: 1>"), "unsupported dense array element type `i4`"),
    "member out of the aliased type's range": (
        aliased("i8", "array<!ae: 256>"), "dense array element `256` does not match `i8`"),
}


@pytest.mark.parametrize("text, message", REFUSALS.values(), ids=REFUSALS)
def test_a_refused_alias_names_the_reason(text, message):
    file, lowered = read(text)
    assert file.diagnostics == []
    assert [d.message for d in lowered.diagnostics] == [message]


def test_the_canonical_element_type_is_the_aliased_type():
    text = attribute("array<!ab: 1, 2>", "!ae = ui16\n!ab = !ae\n")
    document = k.parse_text(text).lower_best_effort("hybrid").document
    assert "array<ui16: 1, 2>" in document.canonical_bytes().decode()
    assert document.preserving_bytes() == text.encode()


# Arrays of n members: id: (value of n members, the members as read).
LONG = {
    "integers": (lambda n: f"array<i32: {', '.join(str(i) for i in range(n))}>",
                 lambda view, i: view.integer_value == i),
    "floats": (lambda n: f"array<f32: {', '.join(f'{i}.5' for i in range(n))}>",
               lambda view, i: view.float_value == i + 0.5),
    "booleans": (lambda n: f"array<i1: {', '.join(['true', 'false'][i % 2] for i in range(n))}>",
                 lambda view, i: view.boolean_value == (i % 2 == 0)),
}


def payload(text, value):
    """The offset of the payload, after the `<`, and its length up to the
    closing `>`."""
    start = text.index(value) + value.index("<") + 1
    return start, len(value) - value.index("<") - 2


@pytest.mark.parametrize("n", [1, 10, 1000])
@pytest.mark.parametrize("value, member", LONG.values(), ids=LONG)
def test_within_the_payload_limit_every_member_is_read(value, member, n):
    text = attribute(value(n))
    _, size = payload(text, value(n))
    file, lowered = read(text, max_payload_bytes=size)
    assert file.diagnostics == [] and lowered.diagnostics == []
    view = lowered.document.operation_table().operation(0).attribute(0)
    assert view.element_count == n
    assert all(member(view.element(i), i) for i in range(n))
    assert view.element(n) is None


@pytest.mark.parametrize("n", [10, 1000, 100000])
@pytest.mark.parametrize("value", [value for value, _ in LONG.values()], ids=LONG)
def test_past_the_payload_limit_an_array_is_one_finding_at_its_first_token_past_it(value, n):
    text = attribute(value(n))
    start, size = payload(text, value(n))
    limit = size // 2
    file, lowered = read(text, max_payload_bytes=limit)
    [finding] = file.diagnostics
    assert finding.message == f"payload exceeds max_payload_bytes limit of {limit} bytes"
    # The first token that ends past the limit: the tokens before it end
    # within it.
    begin, end = finding.range
    assert end - start > limit
    assert text[begin:end].strip() not in ("", ",")
    before = text[start:begin].rstrip(", ")
    assert len(before) <= limit
    assert file.original_bytes() == text.encode()
    # Nothing of the array is read again: no finding names a member.
    assert all("element" not in d.message for d in lowered.diagnostics)
