"""Custom-form functions, modules, calls and results as MLIR reads them: each
program lowers strictly, its canonical, custom and source-preserving outputs
read back into an equal document, and LLVM's mlir-opt, where it is installed,
reads the same program from every output as from the original."""

import pytest

import kavrel._kavrel as k
from conftest import all_operations as operations, find_mlir_opt, strictly_lowered, upstream_generic

BASELINE = k.DialectRegistry.baseline()


def lowered(text, registry=BASELINE, retention="hybrid"):
    return strictly_lowered(k.parse_text(text, registry=registry), retention)


def named(document, name):
    return [op for op in operations(document) if op.name == name]


def attribute_names(operation):
    return sorted(operation.attribute(i).name for i in range(operation.attribute_count()))


def touched_functions(text, registry=BASELINE):
    """The source-preserving output after a no-op edit of every function,
    which re-renders each of them."""
    document = lowered(text, registry)
    functions = named(document, "func.func")
    with document.edit() as edit:
        for function in functions:
            edit.set_attribute(function, k.AttributeSpecHandle(function.attribute_by_name("sym_name")))
    return document.preserving_bytes()


def check_string_names(document):
    for op in named(document, "func.func") + named(document, "builtin.module"):
        name = op.attribute_by_name("sym_name")
        if name is not None:
            assert name.kind == "string"
            assert op.symbol_name == name.string_value


def check_module_blocks(document):
    for module in named(document, "builtin.module"):
        assert module.region_count() == 1
        assert module.region(0).block_count() == 1


def check_function_attributes(document):
    (function,) = named(document, "func.func")
    assert attribute_names(function) == ["foo", "function_type", "res_attrs", "sym_name"]
    assert function.attribute_by_name("foo").spelling == "1"
    assert function.attribute_by_name("res_attrs").spelling == "[{z.w = 2}]"


def check_declarations(document):
    declaration = [op for op in named(document, "func.func") if op.symbol_name == "decl"][0]
    assert declaration.region_count() == 1
    assert declaration.region(0).block_count() == 0
    assert declaration.attribute_by_name("arg_attrs").spelling == "[{a.b = 1}, {}]"
    assert declaration.signature == "(i32, f32) -> i32"
    document.verify_semantics()


def check_calls(document):
    (call,) = named(document, "func.call")
    assert call.callee == "g"
    assert call.result_count() == 1
    document.verify_semantics()


def check_unnamed_results(document):
    counts = [op.result_count() for op in operations(document)]
    assert counts == [1, 2, 2, 0]
    use = operations(document)[3]
    assert use.operand(0) == operations(document)[2].result(1)


# (id, program, what its document holds)
CASES = [
    ("function-and-module-names",
     'module @m {\n  func.func @f() {\n    return\n  }\n'
     '  func.func private @"a b"()\n}\n',
     check_string_names),
    ("generic-function-named-by-a-string",
     '"builtin.module"() ({\n  "func.func"() ({\n    "func.return"() : () -> ()\n'
     '  }) {sym_name = "g", function_type = () -> ()} : () -> ()\n}) : () -> ()\n',
     check_string_names),
    ("empty-modules",
     'module {\n  module @inner {}\n  module @other attributes {t.a} {\n  }\n}\n',
     check_module_blocks),
    ("function-attributes",
     'func.func @f() -> (i32 {z.w = 2}) attributes {foo = 1} {\n'
     '  %c = arith.constant 1 : i32\n  return %c : i32\n}\n',
     check_function_attributes),
    ("declarations",
     'module {\n  func.func private @decl(i32 {a.b = 1}, f32) -> i32\n'
     '  func.func private @none()\n}\n',
     check_declarations),
    ("unprefixed-call",
     'module {\n  func.func private @g(i32) -> i32\n'
     '  func.func @f(%a: i32) -> i32 {\n    %r = call @g(%a) : (i32) -> i32\n'
     '    return %r : i32\n  }\n}\n',
     check_calls),
    ("results-without-names",
     '"t.op"() : () -> i32\n"t.two"() : () -> (i32, f32)\n'
     '%a:2 = "t.two"() : () -> (i32, f32)\n"t.use"(%a#1) : (f32) -> ()\n',
     check_unnamed_results),
]


@pytest.mark.parametrize(("text", "check"), [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_outputs_read_back_into_an_equal_document(text, check):
    document = lowered(text)
    if check is not None:
        check(document)
    for output in (document.canonical_bytes(), document.custom_bytes(),
                   touched_functions(text)):
        again = lowered(output.decode())
        assert again.structurally_equal(document), output.decode()
        if check is not None:
            check(again)


@pytest.mark.parametrize("text", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_upstream_reads_the_same_program_from_every_output(mlir_opt, text):
    document = lowered(text)
    original = upstream_generic(mlir_opt, text.encode())
    for output in (document.canonical_bytes(), document.custom_bytes(),
                   touched_functions(text)):
        assert upstream_generic(mlir_opt, output) == original, output.decode()


def test_unnamed_results_are_results():
    document = lowered('"t.op"() : () -> i32\n"t.two"() : () -> (i32, f32)\n')
    assert [op.result_count() for op in operations(document)] == [1, 2]
    assert operations(document)[1].result_type(1).spelling == "f32"


@pytest.mark.parametrize(("text", "message"), [
    ('%a = "t.two"() : () -> (i32, i32)\n',
     "result definition count 1 does not match result type count 2"),
    ('%a:3 = "t.two"() : () -> (i32, i32)\n',
     "result definition count 3 does not match result type count 2"),
])
def test_names_that_do_not_cover_the_results_are_refused(text, message):
    result = k.parse_text(text).lower_strict()
    assert result.document is None
    assert [d.message for d in result.diagnostics] == [message]


def test_a_body_needs_named_arguments():
    file = k.parse_text("func.func @f(i32) {\n  return\n}\n", registry=BASELINE)
    assert file.diagnostics
    assert file.lower_strict().document is None


def test_an_empty_module_takes_an_inserted_operation():
    mlir_opt = find_mlir_opt()
    document = lowered("module {}\n")
    (module,) = operations(document)
    body = module.region(0).block(0)
    spec = k.OperationSpec("t.inserted", [], [], module.function_type())
    with document.edit() as edit:
        edit.insert(body, 0, spec)
    assert body.operation_count() == 1
    for output in (document.canonical_bytes(), document.custom_bytes()):
        assert lowered(output.decode()).structurally_equal(document)
        if mlir_opt is not None:
            assert b'"t.inserted"() : () -> ()' in upstream_generic(mlir_opt, output)


RESOURCES = ('"t.op"() {v = dense_resource<blob1> : tensor<2xi32>} : () -> ()\n'
             '{-#\n  dialect_resources: {\n    builtin: {\n'
             '      blob1: "0x040000000100000002000000"\n    }\n  }\n#-}\n')


@pytest.mark.parametrize(("other", "equal"), [
    (RESOURCES, True),
    (RESOURCES.replace("\n    ", " ").replace("#-}", "// layout\n#-}"), True),
    (RESOURCES.replace("02000000", "03000000"), False),
    (RESOURCES[: RESOURCES.index("{-#")], False),
])
def test_file_metadata_counts_in_comparison(other, equal):
    document = lowered(RESOURCES)
    assert lowered(other).structurally_equal(document) is equal
    assert document.structurally_equal(lowered(other)) is equal


def test_file_metadata_reads_back_and_upstream_reads_the_same_blob(mlir_opt):
    document = lowered(RESOURCES)
    original = upstream_generic(mlir_opt, RESOURCES.encode(), local_scope=False)
    assert b"0x040000000100000002000000" in original
    for output in (document.canonical_bytes(), document.custom_bytes()):
        assert lowered(output.decode()).structurally_equal(document)
        assert upstream_generic(mlir_opt, output, local_scope=False) == original


CLAUSES = k.DialectRegistry.from_config(
    {"builtins": [], "operation_shapes": [{"name": "t.clause", "shape": "operand_clauses"}]})


@pytest.mark.parametrize(("text", "inputs"), [
    # Values defined before the operation give their types.
    ('%a = "t.a"() : () -> i32\n%b = "t.b"() : () -> f32\n'
     '%r = t.clause %a, %b -> i64\n', "(i32, f32)"),
    # A block argument, typed by its label.
    ('"t.r"() ({\n^bb0(%x: index):\n  %r = t.clause %x -> i1\n'
     '  "t.end"() : () -> ()\n}) : () -> ()\n', "(index)"),
    # A value defined later gives its type too, once it is lowered.
    ('"t.r"() ({\n  %r = t.clause %late -> i1\n  %late = "t.a"() : () -> i32\n'
     '}) : () -> ()\n', "(i32)"),
])
def test_operand_types_come_from_known_values(text, inputs):
    document = lowered(text, registry=CLAUSES)
    (clause,) = named(document, "t.clause")
    assert clause.function_type().spelling.startswith(inputs + " -> ")
    canonical = document.canonical_bytes()
    assert lowered(canonical.decode(), registry=CLAUSES).structurally_equal(document)
