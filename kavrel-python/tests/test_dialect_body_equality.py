"""Two spellings of a dialect type or attribute that differ only in white
space or `//` comments between tokens are one value when mlir-opt registers
the dialect: its parser reads the body token by token. The body of a dialect
mlir-opt does not register is kept as written, also inside a registered
one, so there one byte of difference makes two values. Verification, structural equality and the outputs agree with
mlir-opt both ways, and each spelling stays where it was written."""

import pytest

import kavrel._kavrel as k
from conftest import strictly_lowered, upstream_generic, upstream_generic_chunks, upstream_verdicts

QUANT = "!quant.uniform<i8:f32:0, {2.0e-02:10,1.0e-02:20}>"

# (name, spelling, other spelling, one value). Every spelling is one that
# mlir-opt reads.
TYPES = [
    ("a blank after a comma between scales",
     f"tensor<2x{QUANT}>", f"tensor<2x{QUANT.replace(',1.0', ', 1.0')}>", True),
    ("blanks around colons", "!quant.uniform<i8:f32, 1.0>", "!quant.uniform<i8 : f32 , 1.0>", True),
    ("blanks inside parentheses", "!llvm.struct<(i32, f32)>", "!llvm.struct<( i32,f32 )>", True),
    ("a line break inside the body", "!llvm.struct<(i32, f32)>", "!llvm.struct<(\n  i32,\n  f32)>",
     True),
    ("a nested dialect type", "!llvm.array<2 x !llvm.struct<(i32, f32)>>",
     "!llvm.array<2 x!llvm.struct<(i32,f32)>>", True),
    ("a dimension separator", "!spirv.array<2 x vector<2 x i32>>", "!spirv.array<2xvector<2xi32>>",
     True),
    ("blanks outside a string", '!llvm.struct<"s", (i32)>', '!llvm.struct< "s" ,(i32)>', True),
    ("an encoding attribute of a tensor",
     "tensor<8xf32, #sparse_tensor.encoding<{ map = (d0) -> (d0 : compressed) }>>",
     "tensor<8xf32, #sparse_tensor.encoding<{map=(d0)->(d0:compressed)}>>", True),
    ("blanks inside a string", '!llvm.struct<"a b", (i32)>', '!llvm.struct<"a  b", (i32)>', False),
    ("another scale", "!quant.uniform<i8:f32, 1.0>", "!quant.uniform<i8:f32, 2.0>", False),
    ("another dialect", "!llvm.ptr<1>", "!ptr.ptr<#ptr.generic_space>", False),
    ("a comment to the line's end", "!quant.uniform<i8:f32, 0.5:10>",
     "!quant.uniform<i8:f32, // scale\n  0.5:10>", True),
    ("a comment ended by a carriage return", "!quant.uniform<i8:f32, 0.5:10>",
     "!quant.uniform<i8:f32, // scale\r0.5:10>", True),
    ("a comment holding a quote, brackets and an arrow", "!llvm.struct<(i32, f32)>",
     '!llvm.struct<(i32, // "s" (a) -> b\n f32)>', True),
    ("a comment in a nested body", "!llvm.array<2 x !llvm.struct<(i32, f32)>>",
     "!llvm.array<2 x !llvm.struct<(i32, // x\n f32)>>", True),
    ("a comment before a string", '!gpu.mma_matrix<16x16xf16, "AOp">',
     '!gpu.mma_matrix<16x16xf16, // operand\n "AOp">', True),
    ("comments around a dimension separator", "!spirv.array<4xi32>",
     "!spirv.array<4 // four\n x // of\n i32>", True),
    ("comment-like text inside a string", '!llvm.struct<"a // b", (i32)>',
     '!llvm.struct<"a // c", (i32)>', False),
    ("another token after a comment", "!llvm.ptr<2>", "!llvm.ptr<1 // c\n>", False),
    ("a blank after a comma, unregistered", "!foo.bar<a, b>", "!foo.bar<a,b>", False),
    ("a comment, unregistered", "!foo.bar<a, b>", "!foo.bar<a, // c\n b>", False),
    ("blanks in an unregistered body inside a registered one",
     "!llvm.array<2 x !foo.bar<a b>>", "!llvm.array<2 x !foo.bar<a  b>>", False),
    ("comment-like text in an unregistered body inside a registered one",
     "!llvm.array<2 x !foo.bar<a // b>>", "!llvm.array<2 x !foo.bar<a // c>>", False),
    ("two blanks for one, unregistered", "!foo.bar<a  b>", "!foo.bar<a b>", False),
    ("a line break, unregistered", "!foo.bar<(a,\n b)>", "!foo.bar<(a, b)>", False),
]

# (name, spelling, other spelling, one value).
ATTRIBUTES = [
    ("blanks around equals and commas", "#xegpu.layout<sg_layout = [4, 8], sg_data = [8, 16]>",
     "#xegpu.layout<sg_layout=[4,8], sg_data = [8,16]>", True),
    ("nested attributes over lines",
     "#spirv.target_env<#spirv.vce<v1.5, [Shader], []>, #spirv.resource_limits<>>",
     "#spirv.target_env<\n  #spirv.vce<v1.5, [Shader], []>,\n  #spirv.resource_limits<>>", True),
    ("blanks around a keyword", "#llvm.linkage<internal>", "#llvm.linkage< internal >", True),
    ("another keyword", "#llvm.linkage<internal>", "#llvm.linkage<private>", False),
    ("a comment between entries", "#xegpu.layout<sg_layout = [4, 8], sg_data = [8, 16]>",
     "#xegpu.layout<sg_layout = [4, 8], // per subgroup\n  sg_data = [8, 16]>", True),
    ("a comment in a nested attribute",
     "#spirv.target_env<#spirv.vce<v1.5, [Shader], []>, #spirv.resource_limits<>>",
     "#spirv.target_env<#spirv.vce<v1.5, // version\n  [Shader], []>, #spirv.resource_limits<>>",
     True),
    ("a comment before a keyword", "#llvm.linkage<internal>", "#llvm.linkage<// c\ninternal>",
     True),
    ("blanks, unregistered", "#foo.bar<a, b>", "#foo.bar<a,b>", False),
    ("a comment, unregistered", "#foo.bar<a, b>", "#foo.bar<a, // c\n b>", False),
    ("the type after an unregistered body", "#foo.bar<a, b> : i32", "#foo.bar<a, b>:i32", True),
    ("another type after the body", "#foo.bar<a> : i32", "#foo.bar<a> : i64", False),
]


CORE = k.DialectRegistry.core()


def lowered(text):
    return strictly_lowered(k.parse_text(text, registry=CORE))


def function(argument, result, returned=None):
    return (f"func.func @f(%a: {argument}) -> {result} {{\n"
            f"  func.return %a : {returned or argument}\n}}\n")


def functions(a, b):
    """Functions that hold both spellings, each with the refusal it gets when
    they are two types: the result type spelled the other way, and the
    return's own operand type."""
    return [(function(a, b), "func.return operand type does not match function result"),
            (function(b, a), "func.return operand type does not match function result"),
            (function(a, a, b), "func.return operands do not match its operation signature"),
            (function(b, b, a), "func.return operands do not match its operation signature")]


def typed(spelling):
    return f'"t.a"() : () -> {spelling}\n'


def attributed(spelling):
    return f'"t.a"() {{p = {spelling}}} : () -> ()\n'


def refusal(document):
    try:
        document.verify_semantics()
    except k.SemanticVerificationError as error:
        return str(error).split("failed verification: ", 1)[-1]
    return None


def no_op_edit(document):
    """Sets each function's first attribute to its own value, which verifies
    the document at commit."""
    table = document.operation_table()
    with document.edit() as edit:
        for i in range(table.count):
            operation = table.operation(i)
            if operation.name == "func.func":
                edit.set_attribute(operation, k.AttributeSpecHandle(operation.attribute(0)))


@pytest.fixture(scope="module")
def upstream(mlir_opt):
    return upstream_verdicts(mlir_opt, [text for _, a, b, _ in TYPES for text, _ in functions(a, b)])


IDS = [case[0] for case in TYPES]


@pytest.mark.parametrize(("a", "b", "equal"), [c[1:] for c in TYPES], ids=IDS)
def test_a_return_verifies_when_the_types_are_one(a, b, equal):
    for text, message in functions(a, b):
        document = lowered(text)
        assert refusal(document) == (None if equal else message), text
        if equal:
            no_op_edit(document)
            again = lowered(document.preserving_bytes().decode())
            assert again.structurally_equal(document)


@pytest.mark.parametrize(("a", "b", "equal"), [c[1:] for c in TYPES], ids=IDS)
def test_upstream_verifies_alike(upstream, a, b, equal):
    for text, _ in functions(a, b):
        assert upstream[text] == equal, text


CASES = ([(name, typed(a), typed(b), equal) for name, a, b, equal in TYPES]
         + [(name, attributed(a), attributed(b), equal) for name, a, b, equal in ATTRIBUTES])
CASE_IDS = [case[0] for case in CASES]


@pytest.mark.parametrize(("first", "second", "equal"), [c[1:] for c in CASES], ids=CASE_IDS)
def test_structural_equality_follows_the_tokens(first, second, equal):
    a = lowered(first)
    b = lowered(second)
    assert a.structurally_equal(b) == equal
    assert b.structurally_equal(a) == equal


@pytest.mark.parametrize(("first", "second", "equal"), [c[1:] for c in CASES], ids=CASE_IDS)
def test_upstream_reads_one_program_exactly_when_equal(mlir_opt, first, second, equal):
    printed = upstream_generic_chunks(mlir_opt, [first, second])
    assert None not in printed
    assert (printed[0] == printed[1]) == equal


@pytest.mark.parametrize(("argument", "result", "equal"), [c[1:] for c in TYPES], ids=IDS)
def test_each_place_keeps_its_spelling(argument, result, equal):
    text = function(argument, result) + attributed(result) + typed(argument)
    document = lowered(text)
    assert document.preserving_bytes() == text.encode()
    for output in (document.canonical_bytes(), document.custom_bytes()):
        again = lowered(output.decode())
        assert again.structurally_equal(document), output.decode()
        assert refusal(again) == refusal(document)


@pytest.mark.parametrize(("argument", "result", "equal"), [c[1:] for c in TYPES], ids=IDS)
def test_upstream_reads_every_output_as_the_original(mlir_opt, argument, result, equal):
    text = typed(f"({argument}, {result})") + attributed(argument) + attributed(result)
    original = upstream_generic(mlir_opt, text.encode())
    document = lowered(text)
    for output in (document.canonical_bytes(), document.custom_bytes(),
                   document.preserving_bytes()):
        assert upstream_generic(mlir_opt, output) == original, output.decode()
