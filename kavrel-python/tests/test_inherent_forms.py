"""Where functions, modules and returns keep what MLIR's own forms write:
a `func.return` states its attribute dictionary right after its name, and a
function or module whose inherent attributes (`sym_name`, `function_type`,
`arg_attrs`, `res_attrs`, `sym_visibility`, `no_inline`) are properties, as
mlir-opt's generic form writes every function, prints in its own syntax.
Every output (canonical, custom, source-preserving after an edit) reads back
into an equal document, and LLVM's mlir-opt, where it is installed, reads
the same program from it as from the text the edit stands for."""

import re

import pytest

import kavrel._kavrel as k
from conftest import strictly_lowered, upstream_generic

BASELINE = k.DialectRegistry.baseline()


def lowered(text, retention="hybrid"):
    return strictly_lowered(k.parse_text(text, registry=BASELINE), retention)


def named(document, name):
    table = document.operation_table()
    return [op for op in (table.operation(i) for i in range(table.count)) if op.name == name]


def mark_returns(document):
    """Sets the attribute `a` of the one `t.keep` operation on every return
    with operands, in one edit."""
    (keep,) = named(document, "t.keep")
    mark = k.AttributeSpecHandle(keep.attribute_by_name("a"))
    with document.edit() as edit:
        for ret in named(document, "func.return"):
            if ret.operand_count() > 0:
                edit.set_attribute(ret, mark)


# mlir-opt's generic form of a module of functions: every inherent attribute
# is a property, the others stay attributes.
GENERIC = (
    '"builtin.module"() <{sym_name = "m", sym_visibility = "private"}> ({\n'
    '  "func.func"() <{arg_attrs = [{x.y = 1 : i64}, {}], function_type = (i32, f32) -> i32,'
    ' res_attrs = [{z.w = 2 : i64}], sym_name = "g", sym_visibility = "private"}> ({\n'
    '  ^bb0(%arg0: i32, %arg1: f32):\n'
    '    "t.keep"() {a = 1 : i32} : () -> ()\n'
    '    "func.return"(%arg0)RET : (i32) -> ()\n'
    '  }) {foo = 1 : i64} : () -> ()\n'
    '  "func.func"() <{function_type = (i32, f32) -> (i32, f32), no_inline, sym_name = "k"}> ({\n'
    '  ^bb0(%arg0: i32, %arg1: f32):\n'
    '    "func.return"(%arg0, %arg1)RET : (i32, f32) -> ()\n'
    '  }) : () -> ()\n'
    '  "func.func"() <{function_type = (i32) -> (), sym_name = "d", sym_visibility = "nested"}>'
    ' ({\n  }) : () -> ()\n'
    '  "builtin.module"() <{sym_name = "inner"}> ({\n  ^bb0:\n  }) : () -> ()\n'
    '}) {t.x = 1 : i64} : () -> ()\n')

# Returns in their custom form, the dictionary after the name.
RETURNS = (
    'func.func @f(%a: i32, %b: f32) -> (i32, f32) {\n'
    '  "t.keep"() {a = 1 : i32} : () -> ()\n'
    '  return {bRET} %a, %b : i32, f32\n'
    '}\n'
    'func.func @g(%a: i32) -> i32 {\n'
    '  func.return {bRET} %a : i32\n'
    '}\n'
    'func.func @h() {\n'
    '  return {b = 2 : i32}\n'
    '}\n')

# (id, text with RET where the edit adds `a`, the attribute dictionary the
# edit turns RET into, the dictionary before it)
CASES = [
    ("generic-functions", GENERIC, " {a = 1 : i32}", ""),
    ("return-attributes", RETURNS, ", a = 1 : i32", ""),
]


def original(text):
    return text.replace("RET", "")


def edited(text, mark):
    return text.replace("RET", mark)


@pytest.mark.parametrize(("text", "mark"), [c[1:3] for c in CASES], ids=[c[0] for c in CASES])
def test_outputs_read_back_into_an_equal_document(text, mark):
    document = lowered(original(text))
    for output in (document.canonical_bytes(), document.custom_bytes()):
        assert lowered(output.decode()).structurally_equal(document), output.decode()
    mark_returns(document)
    expected = lowered(edited(text, mark))
    assert document.structurally_equal(expected)
    for output in (document.canonical_bytes(), document.custom_bytes(),
                   document.preserving_bytes()):
        assert lowered(output.decode()).structurally_equal(expected), output.decode()


@pytest.mark.parametrize(("text", "mark"), [c[1:3] for c in CASES], ids=[c[0] for c in CASES])
def test_upstream_reads_the_same_program_from_every_output(mlir_opt, text, mark):
    document = lowered(original(text))
    before = upstream_generic(mlir_opt, original(text).encode())
    for output in (document.canonical_bytes(), document.custom_bytes()):
        assert upstream_generic(mlir_opt, output) == before, output.decode()
    mark_returns(document)
    after = upstream_generic(mlir_opt, edited(text, mark).encode())
    assert after != before
    for output in (document.canonical_bytes(), document.custom_bytes(),
                   document.preserving_bytes()):
        assert upstream_generic(mlir_opt, output) == after, output.decode()


@pytest.mark.parametrize(("text", "mark"), [c[1:3] for c in CASES], ids=[c[0] for c in CASES])
def test_functions_modules_and_returns_print_in_their_own_syntax(text, mark):
    document = lowered(original(text))
    mark_returns(document)
    custom = document.custom_bytes().decode()
    for name in ("builtin.module", "func.func", "func.return"):
        assert f'"{name}"' not in custom, custom
    # Every return with operands states its dictionary before them.
    returns = re.findall(r"func\.return[^\n]*", custom)
    assert len(returns) == len(named(document, "func.return"))
    for line in returns:
        if "%" in line:
            assert re.fullmatch(r"func\.return \{[^}]*\} %v\d+(, %v\d+)* : [^{}]+", line), line


def test_inherent_properties_read_back_as_attributes_of_the_custom_form():
    document = lowered(original(GENERIC))
    again = lowered(document.custom_bytes().decode())
    for ops in (named(document, "func.func"), named(again, "func.func")):
        assert [(op.symbol_name, op.signature) for op in ops] == [
            ("g", "(i32, f32) -> i32"), ("k", "(i32, f32) -> (i32, f32)"), ("d", "(i32) -> ()")]
    g = named(again, "func.func")[0]
    assert g.attribute_by_name("arg_attrs").spelling == "[{x.y = 1:i64}, {}]"
    assert g.attribute_by_name("res_attrs").spelling == "[{z.w = 2:i64}]"
    assert g.attribute_by_name("sym_visibility").string_value == "private"
    assert g.attribute_by_name("foo").spelling == "1:i64"
    assert named(document, "func.func")[0].attribute_by_name("sym_name") is None
    assert dict(named(document, "func.func")[0].property_snapshot())["sym_name"] == '"g"'


@pytest.mark.parametrize(("old", "new"), [
    ("return %a {b = 2 : i32} : i32", "return {b = 2 : i32} %a : i32"),
    ("func.return %a, %a {b = 2 : i32, c} : i32, i32", "func.return {b = 2 : i32, c} %a, %a : i32, i32"),
    ("return %a {} : i32", "return {} %a : i32"),
])
def test_the_dictionary_after_the_operands_is_still_read(old, new):
    def function(ret):
        results = "(i32, i32)" if "%a, %a" in ret else "i32"
        return f"func.func @f(%a: i32) -> {results} {{\n  {ret}\n}}\n"

    document = lowered(function(old))
    assert document.structurally_equal(lowered(function(new)))
    (ret,) = named(document, "func.return")
    assert ret.attribute_snapshot() == named(lowered(function(new)), "func.return")[0].attribute_snapshot()
    custom = document.custom_bytes().decode()
    assert lowered(custom).structurally_equal(document)


@pytest.mark.parametrize(("text", "generic"), [
    # A dictionary in both places is refused.
    ("func.func @f(%a: i32) -> i32 {\n  return {b} %a {c} : i32\n}\n", None),
    # A property that is not inherent keeps the generic form.
    ('"func.func"() <{function_type = () -> (), sym_name = "f", t.p = 1 : i32}> ({\n'
     '  "func.return"() : () -> ()\n}) : () -> ()\n', '"func.func"'),
    # So does an inherent attribute stated as a property and as an attribute.
    ('"func.func"() <{function_type = () -> (), sym_name = "f"}> ({\n'
     '  "func.return"() : () -> ()\n}) {sym_name = "f"} : () -> ()\n', '"func.func"'),
    ('"builtin.module"() <{sym_name = "m", t.p}> ({\n^bb0:\n}) : () -> ()\n', '"builtin.module"'),
    # So does a name that is not a string, which `@f` would read back as.
    ('"func.func"() ({}) {function_type = () -> (), sym_name = @f, sym_visibility = "private"}'
     ' : () -> ()\n', '"func.func"'),
    ('"func.func"() <{function_type = () -> (), sym_name = @f}> ({\n'
     '  "func.return"() : () -> ()\n}) : () -> ()\n', '"func.func"'),
    ('"func.func"() ({}) {function_type = () -> (), sym_name = 3 : i32, sym_visibility = "private"}'
     ' : () -> ()\n', '"func.func"'),
    ('"builtin.module"() ({\n^bb0:\n}) {sym_name = @m} : () -> ()\n', '"builtin.module"'),
    ('"builtin.module"() <{sym_name = 1 : i32}> ({\n^bb0:\n}) : () -> ()\n', '"builtin.module"'),
])
def test_what_the_custom_form_cannot_state(text, generic):
    file = k.parse_text(text, registry=BASELINE)
    result = file.lower_strict("hybrid")
    if generic is None:
        assert file.diagnostics and result.document is None
        return
    assert result.document is not None, [d.message for d in result.diagnostics]
    custom = result.document.custom_bytes()
    assert generic.encode() in custom
    assert lowered(custom.decode()).structurally_equal(result.document)
