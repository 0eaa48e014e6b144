"""The type stubs describe the module as it is: every name, every class
member, and for each function and method the parameters its text signature
shows (names, kinds and defaults)."""

import ast
import inspect
import os
import pathlib
import subprocess
import sys

import pytest

import kavrel._kavrel as k
from conftest import sanitized

PACKAGE = pathlib.Path("kavrel-python/python/kavrel")
STUB = ast.parse((PACKAGE / "_kavrel.pyi").read_text(), filename="_kavrel.pyi")


def stub_definitions(body):
    return {
        node.name: node
        for node in body
        if isinstance(node, (ast.ClassDef, ast.FunctionDef))
    }


# Names with a leading underscore exist only in the stub (helpers of the
# annotations).
STUB_NAMES = {
    name: node for name, node in stub_definitions(STUB.body).items() if not name.startswith("_")
}


def stub_signature(function):
    """The inspect.Signature that a stub function describes, without its
    annotations."""
    arguments = function.args
    parameters = []
    positional = arguments.posonlyargs + arguments.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(arguments.defaults)) + [
        ast.literal_eval(d) for d in arguments.defaults
    ]
    kinds = [inspect.Parameter.POSITIONAL_ONLY] * len(arguments.posonlyargs) + [
        inspect.Parameter.POSITIONAL_OR_KEYWORD
    ] * len(arguments.args)
    # A method's `self` is positional-only, as `$self` in a text signature.
    if positional and positional[0].arg == "self":
        kinds[0] = inspect.Parameter.POSITIONAL_ONLY
    for argument, kind, default in zip(positional, kinds, defaults):
        parameters.append(inspect.Parameter(argument.arg, kind, default=default))
    if arguments.vararg:
        parameters.append(inspect.Parameter(arguments.vararg.arg, inspect.Parameter.VAR_POSITIONAL))
    for argument, default in zip(arguments.kwonlyargs, arguments.kw_defaults):
        value = inspect.Parameter.empty if default is None else ast.literal_eval(default)
        parameters.append(inspect.Parameter(argument.arg, inspect.Parameter.KEYWORD_ONLY, default=value))
    return inspect.Signature(parameters)


def bare(signature):
    return [(p.name, p.kind, p.default) for p in signature.parameters.values()]


def documented(obj):
    """The docstring as a stub holds it: indentation removed; None without one."""
    return inspect.cleandoc(obj.__doc__) if obj.__doc__ else None


def decorators(function):
    return {d.id for d in function.decorator_list if isinstance(d, ast.Name)}


def test_stub_lists_every_name_of_the_module():
    assert sorted(STUB_NAMES) == sorted(k.__all__)


def test_stub_declares_the_value_of_all():
    # With the value declared, a star import defines every name for a type
    # checker too.
    [declared] = [
        node.value for node in STUB.body
        if isinstance(node, ast.Assign) and [t.id for t in node.targets] == ["__all__"]
    ]
    assert ast.literal_eval(declared) == k.__all__


def test_package_is_marked_typed():
    assert (PACKAGE / "py.typed").is_file()


FUNCTIONS = [name for name in k.__all__ if not isinstance(getattr(k, name), type)]
CLASSES = [name for name in k.__all__ if isinstance(getattr(k, name), type)]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_function_signatures(name):
    function = getattr(k, name)
    assert function.__text_signature__ is not None
    assert bare(stub_signature(STUB_NAMES[name])) == bare(inspect.signature(function))


def class_members(cls):
    return {
        name: value
        for name, value in vars(cls).items()
        if not name.startswith("__") or name in ("__class_getitem__", "__enter__", "__exit__")
    }


@pytest.mark.parametrize("name", CLASSES)
def test_class_members_and_signatures(name):
    cls = getattr(k, name)
    stub = STUB_NAMES[name]
    assert isinstance(stub, ast.ClassDef)
    if issubclass(cls, Exception):
        assert [b.id for b in stub.bases] == [cls.__base__.__name__]
        return
    definitions = stub_definitions(stub.body)
    # A class constructible from Python describes its constructor by its
    # text signature, the stub by `__new__`, which makes the instance; there
    # is no `__init__` of its own.
    assert "__init__" not in definitions
    new = definitions.pop("__new__", None)
    if new is not None or getattr(cls, "__text_signature__", None) is not None:
        assert new is not None
        assert bare(stub_signature(new))[1:] == bare(inspect.signature(cls))
        assert cls.__new__ is not object.__new__
        assert cls.__init__ is object.__init__
    # Operators and the truth value are slots, which `vars` does not show as
    # members; the stub declares them for type checkers.
    methods = {
        member: definition
        for member, definition in definitions.items()
        if not member.startswith("__") or member in class_members(cls)
    }
    constants = {
        node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)
    }
    members = class_members(cls)
    assert sorted(members) == sorted(set(methods) | constants)
    for member, value in members.items():
        if member in constants:
            assert isinstance(value, cls), member
            continue
        definition = methods[member]
        marks = decorators(definition)
        if isinstance(value, staticmethod):
            assert "staticmethod" in marks, member
            function = getattr(cls, member)
        elif type(value).__name__ == "getset_descriptor":
            assert "property" in marks, member
            continue
        else:
            assert marks == set(), member
            function = value
        assert function.__text_signature__ is not None, member
        assert bare(stub_signature(definition)) == bare(inspect.signature(function)), member
        assert ast.get_docstring(definition) == documented(function), member


@pytest.mark.parametrize("name", CLASSES)
def test_class_docstrings_match(name):
    cls = getattr(k, name)
    if issubclass(cls, Exception):
        return
    assert ast.get_docstring(STUB_NAMES[name]) == documented(cls)


# ---- the annotations say what the module accepts -------------------------------

# Names the calls below use, made by calls the module accepts.
PRELUDE = """\
import pathlib
import kavrel._kavrel as k
from kavrel.config import RegistryConfig

path = pathlib.Path(PATH)
registry = k.DialectRegistry.core()
doc = k.parse_text('"t.a"() : () -> ()').lower_strict().document
assert doc is not None
operation = doc.operation_table().operation(0)
"""

# Calls of the module with what it accepts: mypy lets them pass, and they
# run.
ACCEPTED_CALLS = [
    'k.DialectRegistry.with_operation_shapes({"my.add": k.OperationShape.BINARY_OPERANDS})',
    'registry.extend_operation_shapes({"my.neg": k.OperationShape.UNARY_OPERAND})',
    'k.DialectRegistry.declarative(["func.func", "func.return"])',
    'k.DialectRegistry.declarative(("func.func",))',
    'k.DialectRegistry.from_config({"builtins": ["func.func"], "operation_shapes": []})',
    'k.DialectRegistry.from_config(RegistryConfig(builtins=["func.func"]), {"builtins": [], "operation_shapes": []})',
    "k.parse_file(path)",
    "k.parse_file(str(path), max_file_bytes=None, registry=registry)",
    'k.parse_bytes(b"", registry=None)',
    "doc.custom_bytes(compact=True)",
    "doc.query(k.ops().count(), max_work=10, strict=False)",
    "k.ops().sort_by(k.ops().names().one())",
    "doc.write_canonical(path, compact=False)",
]

# Calls the module always refuses, each with the exception it raises: mypy
# flags every one of them.
REFUSED_CALLS = [
    ('k.DialectRegistry.with_operation_shapes({"my.add": "binary_operands"})', TypeError),
    ('registry.extend_operation_shapes({"my.neg": "unary_operand"})', TypeError),
    ('k.DialectRegistry.declarative({"func.func"})', TypeError),
    ('k.DialectRegistry.declarative(name for name in ["func.func"])', TypeError),
    ('k.DialectRegistry.declarative({"func.func": 1})', TypeError),
    ('k.DialectRegistry.from_config(\'{"builtins": []}\')', ValueError),
    ('k.DialectRegistry.from_config([{"builtins": []}])', ValueError),
    ('k.parse_bytes(bytearray(b""))', TypeError),
    ('k.parse_bytes(memoryview(b""))', TypeError),
    ("k.parse_file(bytes(path))", TypeError),
    ("k.parse_text(b'')", TypeError),
    ("doc.custom_bytes(compact=None)", TypeError),
    ("doc.custom_bytes(compact=1)", TypeError),
    ('doc.query(k.op("t.a"))', TypeError),
    ("k.ops().sort_by(k.ops().names())", TypeError),
    ("doc.structurally_equal(operation)", TypeError),
]


@pytest.fixture(scope="module")
def checked_program(tmp_path_factory):
    """The prelude and every call, one per line, type-checked once: the line
    numbers mypy reports errors on."""
    from test_readme_examples import run_mypy

    directory = tmp_path_factory.mktemp("stub_calls")
    calls = ACCEPTED_CALLS + [call for call, _ in REFUSED_CALLS]
    source = PRELUDE.replace("PATH", repr(str(directory / "x.mlir"))) + "\n".join(calls) + "\n"
    (directory / "calls.py").write_text(source)
    result = run_mypy(directory, "calls.py")
    flagged = set()
    for line in result.stdout.splitlines():
        parts = line.split(":")
        if len(parts) > 2 and parts[0] == "calls.py" and parts[2].strip() == "error":
            flagged.add(int(parts[1]))
    first = PRELUDE.count("\n") + 1
    return {call: first + i in flagged for i, call in enumerate(calls)}, result


@pytest.mark.parametrize("call", ACCEPTED_CALLS)
def test_the_stubs_accept_what_the_module_accepts(checked_program, tmp_path, call):
    flagged, result = checked_program
    assert not flagged[call], result.stdout
    (tmp_path / "x.mlir").write_bytes(b'"t.a"() : () -> ()\n')
    exec(PRELUDE.replace("PATH", repr(str(tmp_path / "x.mlir"))) + call, {})


@pytest.mark.parametrize("call,error", REFUSED_CALLS, ids=[c for c, _ in REFUSED_CALLS])
def test_the_stubs_refuse_what_the_module_refuses(checked_program, tmp_path, call, error):
    flagged, result = checked_program
    assert flagged[call], result.stdout
    (tmp_path / "x.mlir").write_bytes(b'"t.a"() : () -> ()\n')
    with pytest.raises(error):
        exec(PRELUDE.replace("PATH", repr(str(tmp_path / "x.mlir"))) + call, {})


def test_a_star_import_defines_every_name_for_mypy(tmp_path):
    from test_readme_examples import run_mypy

    program = "from kavrel._kavrel import *\n\nNAMES = (\n" + "".join(
        f"    {name},\n" for name in k.__all__) + ")\n"
    (tmp_path / "star.py").write_text(program)
    result = run_mypy(tmp_path, "star.py")
    assert result.returncode == 0, result.stdout + result.stderr
    exec(program, {})


# ---- mypy's stubtest: the stubs against the module as it runs ---------------------


def test_stubtest_finds_the_stubs_true_to_the_module(tmp_path):
    """stubtest imports the module and compares every name, class, method,
    property and signature with the stubs; it passes without an allow-list."""
    pytest.importorskip("mypy.stubtest")
    if sanitized():
        pytest.skip("stubtest compares what the run without sanitizers loads just the same")
    top = pathlib.Path(__file__).resolve().parents[2]
    env = dict(os.environ, MYPYPATH=str(top / "kavrel-python" / "python"),
               PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    # Run beside no package, so that only the stubs of MYPYPATH are read.
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "kavrel._kavrel", "--mypy-config-file", os.devnull],
        cwd=tmp_path, capture_output=True, text=True, env=env, timeout=600,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Success: no issues found in 1 module" in result.stdout
