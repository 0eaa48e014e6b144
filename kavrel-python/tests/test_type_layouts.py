"""A type's identity does not depend on its layout in the text: white space, a
line break or a comment before a `<` (`memref <4xf32, affine_map<...>>`)
leaves the type, its affine layout above all, what it is without them. A
value of one spelling verifies where the other is expected, an edit may
rewire a use to it, and the outputs read back as the same document, which
mlir-opt reads as the same program."""

import pytest

import kavrel._kavrel as k
from conftest import strictly_lowered, upstream_generic, upstream_verdicts

BASELINE = k.DialectRegistry.baseline()

MAP = "affine_map<(d0) -> (d0 * 4)>"

# id: (a spelling, the plain spelling of the same type).
TYPES = {
    "blank before a memref's bracket": (f"memref <4xf32, {MAP}>", f"memref<4xf32, {MAP}>"),
    "line break before a memref's bracket": (f"memref\n  <4xf32, {MAP}>", f"memref<4xf32, {MAP}>"),
    "comment before a memref's bracket": (f"memref // laid out below\n  <4xf32, {MAP}>",
                                          f"memref<4xf32, {MAP}>"),
    "blanks inside the layout": ("memref<4xf32,affine_map<(d0)->(d0*4)>>",
                                 f"memref<4xf32, {MAP}>"),
    "with a memory space": (f"memref <4xf32, {MAP}, 1>", f"memref<4xf32, {MAP}, 1>"),
    "a strided layout": ("memref <4xf32, strided<[1], offset: 2>>",
                         "memref<4xf32, strided<[1], offset: 2>>"),
    "in a tuple": (f"tuple <memref <4xf32, {MAP}>, i1>", f"tuple<memref<4xf32, {MAP}>, i1>"),
    "inside a tuple": (f"tuple<memref <4xf32, {MAP}>>", f"tuple<memref<4xf32, {MAP}>>"),
    "a vector": ("vector <4xf32>", "vector<4xf32>"),
    "a tensor with an encoding": ('tensor <4xf32, "enc">', 'tensor<4xf32, "enc">'),
    "a tensor whose encoding holds a comma": ('tensor <4xf32, "a,b">', 'tensor<4xf32, "a,b">'),
}


def program(written, plain):
    """Two values, one of each spelling, each used where the plain spelling
    is expected, the type as an attribute in both spellings, and a value of
    another type."""
    return (f'%a = "t.def"() : () -> {written}\n'
            f'%b = "t.def"() : () -> {plain}\n'
            f'"t.use"(%a) : ({plain}) -> ()\n'
            f'"t.use"(%b) : ({plain}) -> ()\n'
            f'"t.attr"() {{w = {written}, p = {plain}}} : () -> ()\n'
            '%c = "t.def"() : () -> i32\n')


def operations(document):
    table = document.operation_table()
    return [table.operation(i) for i in range(table.count)]


def lowered(written, plain):
    return strictly_lowered(k.parse_text(program(written, plain), registry=BASELINE))


@pytest.mark.parametrize("written, plain", TYPES.values(), ids=TYPES)
def test_both_spellings_are_one_type(written, plain):
    document = lowered(written, plain)
    document.verify_semantics()
    define_a, define_b, _, _, attr, _ = operations(document)
    assert define_a.result_type(0).spelling == define_b.result_type(0).spelling
    attributes = {attr.attribute(i).name: attr.attribute(i) for i in range(attr.attribute_count())}
    assert attributes["w"].spelling == attributes["p"].spelling
    # The text of each spelling alone lowers into the same document.
    same = lowered(plain, plain)
    assert document.structurally_equal(same)
    assert same.structurally_equal(document)


@pytest.mark.parametrize("written, plain", TYPES.values(), ids=TYPES)
def test_a_use_is_rewired_to_the_value_of_the_other_spelling(written, plain):
    document = lowered(written, plain)
    define_a, _, _, use_b, _, _ = operations(document)
    with document.edit() as edit:
        edit.rewire_operand(use_b, 0, define_a.result(0))
    document.verify_semantics()
    for output in (document.canonical_bytes(), document.custom_bytes(),
                   document.preserving_bytes()):
        again = strictly_lowered(k.parse_text(output.decode(), registry=BASELINE))
        assert again.structurally_equal(document), output.decode()
        assert document.structurally_equal(again), output.decode()


@pytest.mark.parametrize("written, plain", TYPES.values(), ids=TYPES)
def test_a_value_of_another_type_is_still_refused_and_changes_nothing(written, plain):
    document = lowered(written, plain)
    _, _, _, use_b, _, define_c = operations(document)
    before = document.canonical_bytes()
    revision = document.operation_table().revision
    with pytest.raises(k.SemanticEditError, match="incompatible type"):
        with document.edit() as edit:
            edit.rewire_operand(use_b, 0, define_c.result(0))
    assert document.operation_table().revision == revision
    assert document.canonical_bytes() == before


@pytest.fixture(scope="module")
def upstream(mlir_opt):
    return upstream_verdicts(mlir_opt, [program(*spellings) for spellings in TYPES.values()])


@pytest.mark.parametrize("written, plain", TYPES.values(), ids=TYPES)
def test_upstream_reads_the_same_program_from_every_output(upstream, mlir_opt, written, plain):
    text = program(written, plain)
    assert upstream[text]
    document = lowered(written, plain)
    original = upstream_generic(mlir_opt, text.encode())
    for output in (document.canonical_bytes(), document.preserving_bytes()):
        assert upstream_generic(mlir_opt, output) == original, output.decode()
