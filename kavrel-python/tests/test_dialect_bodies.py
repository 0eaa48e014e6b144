"""The body of a dialect attribute or type (`#foo.bar<...>`, `!foo.bar<...>`)
is text that only its dialect reads: MLIR keeps it byte for byte, and so does
Kavrel. Nothing inside it is a comment, a location or an escape. Each program
lowers strictly, its canonical, custom and source-preserving outputs read
back into an equal document, and LLVM's mlir-opt, where it is installed,
reads the same program from every output as from the original."""

import struct

import pytest

import kavrel._kavrel as k
from conftest import all_operations as operations, find_mlir_opt, strictly_lowered, upstream_generic

BLOCK = '"t.a"() ({{\n^bb0(%a : {}):\n  "t.b"() : () -> ()\n}}) : () -> ()\n'

# (name, text, the body as a value keeps it)
CASES = [
    ("slashes in an attribute body",
     b'"t.a"() {p = #foo.path<a//b>} : () -> ()\n', b"#foo.path<a//b>"),
    ("slashes before a line break",
     b'"t.a"() {p = #foo.path<a//b\n>} : () -> ()\n', b"#foo.path<a//b\n>"),
    ("slashes in a type body",
     b'"t.a"() : () -> !foo.t<a//b>\n', b"!foo.t<a//b>"),
    ("a comment line inside a body",
     b'"t.a"() {p = #foo.x<a\n// c, (d)\n>, q = 1} : () -> ()\n', b"#foo.x<a\n// c, (d)\n>"),
    ("a string holding a closer",
     b'"t.a"() {p = #foo.path<"a>b">} : () -> ()\n', b'#foo.path<"a>b">'),
    ("a string holding slashes and an escaped quote",
     b'"t.a"() : () -> (!foo.x<"a//\\"b">, i32)\n', b'!foo.x<"a//\\"b">'),
    ("nested brackets of every kind",
     b'"t.a"() {p = #foo.x<x<(y[{z}])>>} : () -> ()\n', b"#foo.x<x<(y[{z}])>>"),
    ("an arrow inside",
     b'"t.a"() {p = #foo.x<a->b>, q = #foo.y<->>} : () -> ()\n', b"#foo.x<a->b>"),
    ("a comparison inside",
     b'"t.a"() : () -> (!foo.x<a<=b>>, i1)\n', b"!foo.x<a<=b>>"),
    ("loc( inside",
     b'"t.a"() {p = #x.y<a, <inloc(#l)b>>} : () -> ()\n', b"#x.y<a, <inloc(#l)b>>"),
    ("bytes that are not UTF-8",
     b'"t.a"() {p = #foo.x<a\xffb\xc3>} : () -> ()\n', b"#foo.x<a\xffb\xc3>"),
    ("bytes of no token",
     b'"t.a"() {p = #foo.x<a;b$c\\d`e~f&g\'h>} : () -> ()\n', b"#foo.x<a;b$c\\d`e~f&g'h>"),
    ("a body in a tensor encoding",
     b'"t.a"() : () -> tensor<4xf32, #foo.e<"a>b", c//d>>\n', b'#foo.e<"a>b", c//d>'),
    ("a body holding loc( in an alias expanded into a block argument",
     (b'#x = #x.y<a, <inloc(#l)b>>\n#l = loc("f":1:2)\n'
      + BLOCK.format("tensor<4xf32, #x>").encode()), b"#x.y<a, <inloc(#l)b>>"),
    ("a type alias with a comment-like body in a block argument",
     b"!t = !foo.x<q // r\n>\n" + BLOCK.format("!t").encode(), b"!foo.x<q // r\n>"),
    ("a typed dialect attribute",
     b'"t.a"() {p = #foo.x<"//"> : i32} : () -> ()\n', b'#foo.x<"//">'),
]


def lowered(data):
    return strictly_lowered(k.parse_bytes(data))


def touched(data):
    """The source-preserving output after a no-op edit of every operation
    with attributes or results (each attribute and the result types set to
    themselves), which re-renders them."""
    document = lowered(data)
    with document.edit() as edit:
        for operation in operations(document):
            for i in range(operation.attribute_count()):
                edit.set_attribute(operation, k.AttributeSpecHandle(operation.attribute(i)))
            if operation.result_count() > 0:
                types = [operation.result_type(i) for i in range(operation.result_count())]
                edit.replace_result_types(operation, types)
    return document, document.preserving_bytes()


def outputs(data):
    document = lowered(data)
    return [("canonical", document, document.canonical_bytes()),
            ("custom", document, document.custom_bytes()),
            ("preserving", *touched(data))]


@pytest.mark.parametrize(("text", "body"), [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_body_is_kept_and_read_back(text, body):
    for form, document, output in outputs(text):
        assert body in output, (form, output)
        again = lowered(output)
        assert again.structurally_equal(document), (form, output)


@pytest.mark.parametrize("text", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_upstream_reads_the_same_program_from_every_output(mlir_opt, text):
    original = upstream_generic(mlir_opt, text)
    for form, _, output in outputs(text):
        assert upstream_generic(mlir_opt, output) == original, (form, output)


def test_a_body_is_one_token():
    text = b'"t.a"() {p = #foo.path<a//b>} : () -> ()\n'
    table = k.parse_bytes(text).syntax_table()
    kinds = [k.SyntaxTable.token_kind_name(code)
             for (code,) in struct.iter_unpack("<H", table.token_kind)]
    starts = [start for (start,) in struct.iter_unpack("<I", table.token_start)]
    ends = [end for (end,) in struct.iter_unpack("<I", table.token_end)]
    bodies = [text[start:end] for kind, start, end in zip(kinds, starts, ends)
              if kind == "DialectBody"]
    assert bodies == [b"a//b"]
    assert "LineComment" not in kinds


# Bodies that MLIR refuses, and the finding that keeps the file from lowering
# strictly.
REFUSED = [
    ("a closer that closes nothing open", b'"t.a"() {p = #foo.x<a)>} : () -> ()\n',
     "parser.Syntax"),
    ("an unterminated string", b'"t.a"() {p = #foo.x<a"b>} : () -> ()\n',
     "lexer.UnterminatedString"),
    ("an invalid escape in a string", b'"t.a"() {p = #foo.x<"\\q">} : () -> ()\n',
     "lexer.InvalidEscape"),
    ("a 0 byte", b'"t.a"() {p = #foo.x<a\x00b>} : () -> ()\n', "lexer.InvalidByte"),
    ("the end of input", b'"t.a"() {p = #foo.x<a', "parser.Syntax"),
    ("a closer after comment-like text", b'"t.a"() {p = #foo.x<a // c > b >} : () -> ()\n',
     "parser.Syntax"),
    ("a blank before the bracket", b'"t.a"() {p = #foo.x <a>} : () -> ()\n', "parser.Syntax"),
    ("a string broken by a line", b'"t.a"() {p = #foo.x<"a\n">} : () -> ()\n',
     "lexer.UnterminatedString"),
]


@pytest.mark.parametrize(("text", "kind"), [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_a_body_upstream_refuses_is_refused(text, kind):
    file = k.parse_bytes(text)
    assert kind in [d.kind for d in file.diagnostics]
    result = file.lower_strict("hybrid")
    assert result.document is None
    mlir_opt = find_mlir_opt()
    if mlir_opt is not None:
        with pytest.raises(AssertionError):
            upstream_generic(mlir_opt, text)
