"""Verification refuses what mlir-opt refuses and accepts what it accepts, for
calls (the callee lies in the nearest symbol table), constants (the value
has the result type, an integer one signless), values of the top level
(visible in the regions of the later top-level operations), declarations
(never public) and names of definitions (strings), and the
analyses answer as verification does: lookup_symbol, symbol_diagnostics,
the call queries and dominates."""

import pytest

import kavrel._kavrel as k
from conftest import upstream_verdicts

BASELINE = k.DialectRegistry.baseline()

NOT_RESOLVED = "func.call callee does not resolve in an enclosing symbol table"
NOT_FLAT = "func.call callee must be a flat symbol reference"
WRONG_TYPE = "arith.constant value type does not match its result type"
SIGNED = "arith.constant integer result type must be signless"
NOT_DOMINATED = "SSA definition does not dominate its use"


def lower(text):
    file = k.parse_text(text, registry=BASELINE)
    result = file.lower_strict()
    assert result.document is not None, [d.message for d in result.diagnostics]
    assert file.diagnostics == [] and result.diagnostics == []
    return result.document


def refusal(document):
    """None when the document verifies, else the message of the failure."""
    try:
        document.verify_semantics()
    except k.SemanticVerificationError as error:
        return str(error).split("failed verification: ", 1)[-1]
    return None


@pytest.fixture(scope="module")
def upstream(mlir_opt):
    texts = [case[0] for table in (CALL_CASES, CONSTANT_CASES, TOP_LEVEL_CASES, DECLARATION_CASES,
                                   SYMBOL_NAME_CASES)
             for case in table.values()] + [PATHS, SELF_USE]
    return upstream_verdicts(mlir_opt, texts)


# ---- calls ----------------------------------------------------------------

def func(name, body="    func.return\n"):
    return f"  func.func @{name}() {{\n{body}  }}\n"


def calling(callee):
    return f"    func.call {callee}() : () -> ()\n    func.return\n"


G = func("g")

# (text, callee, the func.func found (its place in the table of functions)
# or None, the refusal or None). The callee is looked up from the call.
CALL_CASES = {
    "a callee of the same module": (
        "module {\n" + G + func("f", calling("@g")) + "}\n", "@g", 0, None),
    "a callee of the top level from a top-level function": (
        G + func("f", calling("@g")), "@g", 0, None),
    "a callee of the nearest table from a nested region": (
        "module {\n" + G + func("f", '    "test.r"() ({\n' + calling("@g").replace(
            "func.return", '"test.end"() : () -> ()') + "    }) : () -> ()\n    func.return\n")
        + "}\n", "@g", 0, None),
    "the nearest table's callee, not the outer one of the same name": (
        G + "module @m {\n" + G + func("f", calling("@g")) + "}\n", "@g", 1, None),
    "a top-level callee from a named module": (
        G + "module @m {\n" + func("f", calling("@g")) + "}\n", "@g", None, NOT_RESOLVED),
    "an outer callee from an unnamed inner module": (
        "module {\n" + G + "module {\n" + func("f", calling("@g")) + "}\n}\n",
        "@g", None, NOT_RESOLVED),
    "an outer callee from a named inner module": (
        "module {\n" + G + "module @m {\n" + func("f", calling("@g")) + "}\n}\n",
        "@g", None, NOT_RESOLVED),
    "a path into a module of the nearest table": (
        "module {\n module @m {\n" + G + "}\n" + func("f", calling("@m::@g")) + "}\n",
        "@m::@g", 0, NOT_FLAT),
}


@pytest.mark.parametrize("text, callee, found, refused", CALL_CASES.values(), ids=CALL_CASES)
def test_calls_resolve_in_the_nearest_symbol_table(text, callee, found, refused):
    document = lower(text)
    call = document.operation_table("func.call").operation(0)
    functions = document.operation_table("func.func")
    expected = None if found is None else functions.operation(found)
    assert document.lookup_symbol(call, callee) == expected
    unresolved = [(op.name, ref) for op, ref in document.symbol_diagnostics()]
    assert unresolved == ([] if found is not None else [("func.call", callee[1:])])
    assert refusal(document) == refused
    calls = k.ops().filter(k.op("func.call"))
    if found is None:
        for query in (calls.reachable(), calls.closure()):
            with pytest.raises(ValueError, match="could not resolve"):
                document.query(query.names())
    else:
        # The callee's body is reached from the call.
        assert "func.return" in document.query(calls.reachable().names())


@pytest.mark.parametrize("text, callee, found, refused", CALL_CASES.values(), ids=CALL_CASES)
def test_upstream_resolves_calls_alike(upstream, text, callee, found, refused):
    assert upstream[text] == (refused is None)


# A path names a symbol of the nearest table, then goes inward: from inside
# another module it finds nothing, as MLIR's nearest-table lookup does.
PATHS = (
    "module {\n"
    "  module @m {\n" + G + "  }\n"
    '  "test.user"() {ref = @m::@g} : () -> ()\n'
    "  module @n {\n"
    '    "test.user"() {ref = @m::@g} : () -> ()\n'
    "  }\n"
    "}\n"
)


def test_paths_start_in_the_nearest_table():
    document = lower(PATHS)
    users = document.operation_table("test.user")
    g = document.operation_table("func.func").operation(0)
    assert document.lookup_symbol(users.operation(0), "@m::@g") == g
    assert document.lookup_symbol(users.operation(1), "@m::@g") is None
    assert document.lookup_symbol(users.operation(1), "@g") is None
    assert refusal(document) is None


def test_upstream_reads_the_paths(upstream):
    assert upstream[PATHS]


# ---- constants ------------------------------------------------------------

def generic_constant(value, result):
    return f'%0 = "arith.constant"() <{{value = {value}}}> : () -> {result}\n'


CONSTANT_CASES = {
    "i64 for i32": (generic_constant("1 : i64", "i32"), WRONG_TYPE),
    "a boolean for i32": (generic_constant("true", "i32"), WRONG_TYPE),
    "i32 for i1": (generic_constant("7 : i32", "i1"), WRONG_TYPE),
    "i64 for index": (generic_constant("1 : i64", "index"), WRONG_TYPE),
    "f64 for f32": (generic_constant("1.0 : f64", "f32"), WRONG_TYPE),
    "an untyped integer for i32": (generic_constant("1", "i32"), WRONG_TYPE),
    "an untyped float for f32": (generic_constant("1.5", "f32"), WRONG_TYPE),
    "an alias of i64 for i32": ("!t = i64\n" + generic_constant("1 : !t", "i32"), WRONG_TYPE),
    "si32 for i32": (generic_constant("1 : si32", "i32"), WRONG_TYPE),
    "i32": (generic_constant("1 : i32", "i32"), None),
    "a boolean for i1": (generic_constant("true", "i1"), None),
    "index": (generic_constant("1 : index", "index"), None),
    "f32": (generic_constant("1.0 : f32", "f32"), None),
    "an untyped integer for i64": (generic_constant("-3", "i64"), None),
    "an untyped float for f64": (generic_constant("1.5", "f64"), None),
    "a hexadecimal integer": (generic_constant("0x7fff : i16", "i16"), None),
    "a hexadecimal float": (generic_constant("0x3C00 : f16", "f16"), None),
    "an alias of the result type": ("!t = i32\n" + generic_constant("1 : !t", "i32"), None),
    "as an attribute": ('%0 = "arith.constant"() {value = 2 : i8} : () -> i8\n', None),
    "custom i32": ("%0 = arith.constant 1 : i32\n", None),
    "custom boolean": ("%0 = arith.constant true\n", None),
    "custom f32": ("%0 = arith.constant 1.0 : f32\n", None),
    "custom index": ("%0 = arith.constant 1 : index\n", None),
    "custom bf16": ("%0 = arith.constant -2.5 : bf16\n", None),
    "custom hexadecimal integer": ("%0 = arith.constant 0x7fff : i16\n", None),
    "custom type alias": ("!t = i32\n%0 = arith.constant 2 : !t\n", None),
    "si32": (generic_constant("-1 : si32", "si32"), SIGNED),
    "custom ui32": ("%0 = arith.constant 0 : ui32\n", SIGNED),
    "custom tensor of ui8": ("%0 = arith.constant dense<[10, 20]> : tensor<2xui8>\n", SIGNED),
    "custom vector of si32": ("%0 = arith.constant dense<[0, 1]> : vector<2xsi32>\n", SIGNED),
    "custom tensor of i32": ("%0 = arith.constant dense<[10, 20]> : tensor<2xi32>\n", None),
    "custom vector of f32": ("%0 = arith.constant dense<1.0> : vector<2xf32>\n", None),
}


@pytest.mark.parametrize("text, refused", CONSTANT_CASES.values(), ids=CONSTANT_CASES)
def test_a_constant_value_has_the_result_type(text, refused):
    assert refusal(lower(text)) == refused


@pytest.mark.parametrize("text, refused", CONSTANT_CASES.values(), ids=CONSTANT_CASES)
def test_upstream_checks_constants_alike(upstream, text, refused):
    assert upstream[text] == (refused is None)


# ---- declarations -------------------------------------------------------------

PUBLIC_DECLARATION = "symbol declaration cannot have public visibility"
GENERIC_DECLARATION = '"func.func"() <{{{}function_type = () -> (), sym_name = "f"}}> ({{}}) : () -> ()\n'

# (text, refused). A function without a body is a declaration, which must
# not be public; one with a body may be.
DECLARATION_CASES = {
    "public": ("func.func @f()\n", PUBLIC_DECLARATION),
    "explicitly public": ("func.func public @f()\n", PUBLIC_DECLARATION),
    "public in a module": ("module {\n  func.func @f(i32) -> i1\n}\n", PUBLIC_DECLARATION),
    "public, generic": (GENERIC_DECLARATION.format(""), PUBLIC_DECLARATION),
    "private": ("func.func private @f()\n", None),
    "nested": ("module {\n  func.func nested @f()\n}\n", None),
    "private, generic": (GENERIC_DECLARATION.format('sym_visibility = "private", '), None),
    "public with a body": ("func.func @f() {\n  func.return\n}\n", None),
}


@pytest.mark.parametrize("text, refused", DECLARATION_CASES.values(), ids=DECLARATION_CASES)
def test_a_declaration_is_not_public(text, refused):
    assert refusal(lower(text)) == refused


@pytest.mark.parametrize("text, refused", DECLARATION_CASES.values(), ids=DECLARATION_CASES)
def test_upstream_checks_declarations_alike(upstream, text, refused):
    assert upstream[text] == (refused is None)


# ---- names of definitions ---------------------------------------------------

FUNCTION_NAME = "func.func sym_name must be a string attribute"
MODULE_NAME = "builtin.module sym_name must be a string attribute"


def generic_function(name, properties):
    entries = f'function_type = () -> (), sym_name = {name}, sym_visibility = "private"'
    if properties:
        return f'"func.func"() <{{{entries}}}> ({{}}) : () -> ()\n'
    return f'"func.func"() ({{}}) {{{entries}}} : () -> ()\n'


def generic_module(name, properties):
    body = '({\n  "test.op"() : () -> ()\n})'
    if properties:
        return f'"builtin.module"() <{{sym_name = {name}}}> {body} : () -> ()\n'
    return f'"builtin.module"() {body} {{sym_name = {name}}} : () -> ()\n'


# (text, refused). MLIR stores a definition's name as a string; beside a
# property dictionary it takes an attribute of an inherent name for a
# discardable one, so each text states the inherent attributes one way.
SYMBOL_NAME_CASES = {
    "a function named by a symbol reference": (generic_function("@f", False), FUNCTION_NAME),
    "a function named by a symbol reference, as a property": (
        generic_function("@f", True), FUNCTION_NAME),
    "a function named by an integer": (generic_function("3 : i32", False), FUNCTION_NAME),
    "a function named by a string": (generic_function('"f"', False), None),
    "a function named by a string, as a property": (generic_function('"f"', True), None),
    "a module named by a symbol reference": (generic_module("@m", False), MODULE_NAME),
    "a module named by a symbol reference, as a property": (
        generic_module("@m", True), MODULE_NAME),
    "a nested module named by an integer": (
        "module {\n" + generic_module("3 : i32", False) + "}\n", MODULE_NAME),
    "a module named by a string": (generic_module('"m"', False), None),
    "a module named by a string, as a property": (generic_module('"m"', True), None),
    "custom forms": ("module @m {\n  func.func private @f()\n}\n", None),
}


@pytest.mark.parametrize("text, refused", SYMBOL_NAME_CASES.values(), ids=SYMBOL_NAME_CASES)
def test_a_definition_is_named_by_a_string(text, refused):
    assert refusal(lower(text)) == refused


@pytest.mark.parametrize("text, refused", SYMBOL_NAME_CASES.values(), ids=SYMBOL_NAME_CASES)
def test_upstream_checks_names_alike(upstream, text, refused):
    assert upstream[text] == (refused is None)


@pytest.mark.parametrize("text", ["func.func @f() {\n}\n", "func.func @f() { // empty\n}\n"])
def test_braces_without_a_block_are_no_function_body(text):
    """`{}` is neither a body (which has a block) nor a declaration: the
    custom form is refused, as upstream refuses it."""
    file = k.parse_text(text, registry=BASELINE)
    assert [d.kind for d in file.diagnostics] == ["parser.Syntax"]
    assert file.lower_strict().document is None


# ---- values of the top level ------------------------------------------------

DEFINE = '%a = "test.op"() : () -> index\n'
NESTED_USE = '"test.r"() ({\n  "test.use"(%a) : (index) -> ()\n}) : () -> ()\n'
DIRECT_USE = '"test.use"(%a) : (index) -> ()\n'

# (text, refused, whether mlir-opt accepts it). Kavrel reads the body of a
# module, and so the top level, as an SSA region where MLIR reads a graph
# region: a use ahead of its definition is refused there.
TOP_LEVEL_CASES = {
    "a nested use after the definition": (DEFINE + NESTED_USE, None, True),
    "a direct use after the definition": (DEFINE + DIRECT_USE, None, True),
    "both in a module": ("module {\n" + DEFINE + NESTED_USE + "}\n", None, True),
    "a use two regions deep": (
        DEFINE + '"test.outer"() ({\n' + NESTED_USE + "}) : () -> ()\n", None, True),
    "a use in a top-level function, which is isolated": (
        DEFINE + 'func.func @f() {\n  "test.use"(%a) : (index) -> ()\n  func.return\n}\n',
        NOT_DOMINATED, False),
    "a use in a top-level module, which is isolated": (
        DEFINE + "module {\n" + DIRECT_USE + "}\n", NOT_DOMINATED, False),
    "a nested use ahead of the definition": (NESTED_USE + DEFINE, NOT_DOMINATED, True),
    "a direct use ahead of the definition": (DIRECT_USE + DEFINE, NOT_DOMINATED, True),
    "a nested use ahead of the definition in a module": (
        "module {\n" + NESTED_USE + DEFINE + "}\n", NOT_DOMINATED, True),
}


@pytest.mark.parametrize("text, refused, accepted", TOP_LEVEL_CASES.values(), ids=TOP_LEVEL_CASES)
def test_values_of_the_top_level_reach_later_regions(text, refused, accepted):
    document = lower(text)
    assert refusal(document) == refused
    value = document.operation_table("test.op").operation(0).result(0)
    use = document.operation_table("test.use").operation(0)
    assert document.dominates(value, use) == (refused is None)
    # Every edit commits after verification: a valid document takes even
    # the removal of an attribute it does not have.
    if refused is None:
        with document.edit() as edit:
            edit.remove_attribute(use, "absent")
        assert refusal(document) is None
    else:
        with pytest.raises(k.SemanticVerificationError):
            with document.edit() as edit:
                edit.remove_attribute(use, "absent")


@pytest.mark.parametrize("text, refused, accepted", TOP_LEVEL_CASES.values(), ids=TOP_LEVEL_CASES)
def test_upstream_reads_values_of_the_top_level(upstream, text, refused, accepted):
    assert upstream[text] == accepted


SELF_USE = '%a = "test.r"() ({\n  "test.use"(%a) : (index) -> ()\n}) : () -> index\n'


def test_a_top_level_value_is_not_visible_to_its_own_regions():
    document = lower(SELF_USE)
    value = document.operation_table("test.r").operation(0).result(0)
    assert not document.dominates(value, document.operation_table("test.use").operation(0))
    assert refusal(document) == NOT_DOMINATED


def test_upstream_reads_a_value_in_its_own_regions_as_a_graph_region_would(upstream):
    # Where MLIR reads the body of a module as a graph region, Kavrel reads
    # an SSA region, as for the forward uses above.
    assert upstream[SELF_USE]
