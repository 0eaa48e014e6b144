"""The type stubs of the query classes and functions agree with the module:
kavrel.query's stub re-exports them from kavrel._kavrel's, where every
method has the parameters of its text signature and each class says what
Document.query returns for it."""

import ast
import pathlib

import pytest

import kavrel.query

PACKAGE = pathlib.Path(__file__).resolve().parent.parent / "python" / "kavrel"


def stub_tree(name="_kavrel.pyi"):
    return ast.parse((PACKAGE / name).read_text(encoding="utf-8"))


def text_signature(function, is_method):
    """The text signature a stub definition stands for: `self` becomes
    `$self`, keyword-only parameters follow a `*`, defaults show as `=None`."""
    args = function.args
    parts = []
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    for index, (arg, default) in enumerate(zip(positional, defaults)):
        name = arg.arg
        if is_method and index == 0:
            name = "$" + name
        if default is not None:
            name += "=" + ast.unparse(default)
        parts.append(name)
    if args.kwonlyargs:
        parts.append("*")
        for arg, default in zip(args.kwonlyargs, args.kw_defaults):
            parts.append(arg.arg + ("" if default is None else "=" + ast.unparse(default)))
    return "(" + ", ".join(parts) + ")"


def stub_definitions():
    classes, functions = {}, {}
    for node in stub_tree().body:
        if isinstance(node, ast.ClassDef) and node.name in kavrel.query.__all__:
            classes[node.name] = {
                item.name: item
                for item in node.body
                if isinstance(item, ast.FunctionDef) and not item.name.startswith("__")
            }
        elif isinstance(node, ast.FunctionDef) and node.name in kavrel.query.__all__:
            functions[node.name] = node
    return classes, functions


def test_query_stub_reexports_every_name():
    tree = stub_tree("query.pyi")
    (imported,) = [node for node in tree.body if isinstance(node, ast.ImportFrom)]
    assert imported.module == "kavrel._kavrel"
    assert [(a.name, a.asname) for a in imported.names] == [
        (n, n) for n in kavrel.query.__all__
    ]
    (declared,) = [
        node.value for node in tree.body
        if isinstance(node, ast.Assign) and node.targets[0].id == "__all__"
    ]
    assert ast.literal_eval(declared) == kavrel.query.__all__
    classes, functions = stub_definitions()
    assert sorted(classes) + sorted(functions) == sorted(
        n for n in kavrel.query.__all__ if n[0].isupper()
    ) + sorted(n for n in kavrel.query.__all__ if n[0].islower())


@pytest.mark.parametrize("name", kavrel.query.__all__)
def test_stub_signatures_match_text_signatures(name):
    classes, functions = stub_definitions()
    runtime = getattr(kavrel.query, name)
    if name in functions:
        assert text_signature(functions[name], False) == runtime.__text_signature__
        return
    methods = classes[name]
    runtime_methods = [m for m in vars(runtime) if not m.startswith("__")]
    assert list(methods) == runtime_methods
    for method_name, definition in methods.items():
        method = getattr(runtime, method_name)
        assert text_signature(definition, True) == method.__text_signature__, method_name
        assert ast.get_docstring(definition, clean=True) == method.__doc__, method_name


def test_stub_output_kinds():
    # What Document.query returns for each class, as the stub declares it.
    expected = {
        "OpQuery": "_Query[list[SemanticOperation]]",
        "StringQuery": "_Query[list[str]]",
        "CountQuery": "_Query[int]",
        "ScalarStringQuery": "_Query[str]",
        "TypeQuery": "_Query[list[SemanticType]]",
        "AttributeQuery": "_Query[list[SemanticAttribute]]",
        "MapQuery": "_Query[dict[str, _V]]",
    }
    bases = {
        node.name: ast.unparse(node.bases[0])
        for node in stub_tree().body
        if isinstance(node, ast.ClassDef) and node.bases
    }
    for name, base in expected.items():
        assert bases[name] == base, name


# One expression of each class whose truth test raises TypeError.
TRUTH_TESTED = {
    "OpQuery": "kq.ops()",
    "StringQuery": "kq.ops().names()",
    "CountQuery": "kq.ops().count()",
    "ScalarStringQuery": "kq.ops().names().one()",
    "TypeQuery": "kq.ops().result_types()",
    "AttributeQuery": 'kq.ops().attributes("value")',
    "MapQuery": "kq.ops().names().tally()",
    "Predicate": 'kq.op("t.a")',
}

FUNCTION = """

def after_a_truth_test_NAME() -> None:
    expression = EXPRESSION
    if expression:
        pass
    wrong: int = "checked"


def explicit_call_NAME() -> None:
    EXPRESSION.__bool__()
"""


@pytest.fixture(scope="module")
def truth_test_checks(tmp_path_factory):
    """One program with two functions per class, type-checked as it is and
    with deprecated uses reported: for each class, the lines of the later
    error and of the explicit call, and the two reports."""
    from test_readme_examples import run_mypy

    directory = tmp_path_factory.mktemp("truth_tests")
    source = "import kavrel.query as kq\n"
    lines = {}
    for name, expression in TRUTH_TESTED.items():
        function = FUNCTION.replace("EXPRESSION", expression).replace("NAME", name)
        first = source.count("\n") + 1
        body = function.splitlines()
        lines[name] = (first + body.index('    wrong: int = "checked"'),
                       first + body.index(f"    {expression}.__bool__()"))
        source += function
    (directory / "program.py").write_text(source)
    plain = run_mypy(directory, "program.py")
    reporting = run_mypy(directory, "--enable-error-code", "deprecated", "program.py")
    return lines, plain.stdout, reporting.stdout


@pytest.mark.parametrize("name", TRUTH_TESTED)
def test_code_after_a_truth_test_is_still_type_checked(truth_test_checks, name):
    # A `__bool__` typed NoReturn would make a checker treat everything after
    # `if expression:` as unreachable and check none of it. The stub marks it
    # deprecated instead: the later error is reported, and a checker that
    # reports deprecated uses flags calling it.
    expression = TRUTH_TESTED[name]
    assert type(eval(expression, {"kq": kavrel.query})).__name__ == name
    with pytest.raises(TypeError, match="no truth value"):
        bool(eval(expression, {"kq": kavrel.query}))
    lines, plain, reporting = truth_test_checks
    later, call = lines[name]
    assert f"program.py:{later}: error: Incompatible types in assignment" in plain, plain
    assert f"program.py:{call}: error" not in plain, plain
    assert f"program.py:{later}: error: Incompatible types in assignment" in reporting, reporting
    assert f"program.py:{call}: error: " in reporting, reporting
    assert f"Found {2 * len(TRUTH_TESTED)} errors" in reporting, reporting
