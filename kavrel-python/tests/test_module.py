import importlib
import sys
import textwrap

import pytest

import kavrel
import kavrel._kavrel as k
from conftest import run_python

QUERY_FUNCTIONS = [
    "ops",
    "input",
    "op",
    "dialect",
    "has_attr",
    "result_type",
    "string_attr_eq",
    "always",
]

EXCEPTION_ATTRIBUTES = [
    "StaleHandleError",
    "ForeignHandleError",
    "SemanticEditError",
    "StructuralVerificationError",
    "SemanticVerificationError",
    "ResourceLimitError",
]


def test_docstring():
    assert k.__doc__ == "Lossless MLIR syntax and mutable semantic documents backed by Kavrel."


def test_module_name():
    assert k.__name__ == "kavrel._kavrel"
    assert kavrel._kavrel is k


def test_all_lists_every_registered_name_once():
    assert len(k.__all__) == len(set(k.__all__))
    for name in k.__all__:
        assert hasattr(k, name), name


def test_all_keeps_registration_order_of_exceptions():
    names = [n for n in k.__all__ if n in EXCEPTION_ATTRIBUTES]
    assert names == EXCEPTION_ATTRIBUTES
    # Exception types come after every class and before the functions.
    first = k.__all__.index("StaleHandleError")
    last = k.__all__.index("ResourceLimitError")
    assert k.__all__[first : last + 1] == EXCEPTION_ATTRIBUTES
    # Before them stand classes, and the query functions that the query
    # classes bring along.
    for name in k.__all__[:first]:
        value = getattr(k, name)
        if isinstance(value, type):
            assert not issubclass(value, BaseException), name
        else:
            assert name in QUERY_FUNCTIONS, name


def test_second_entry_point_call_gives_same_module():
    first = sys.modules.pop("kavrel._kavrel")
    try:
        again = importlib.import_module("kavrel._kavrel")
        assert again is first
    finally:
        sys.modules["kavrel._kavrel"] = first


def test_module_body_runs_once():
    # Re-running the entry point must not make new type objects.
    stale = k.StaleHandleError
    first = sys.modules.pop("kavrel._kavrel")
    try:
        again = importlib.import_module("kavrel._kavrel")
        assert again.StaleHandleError is stale
    finally:
        sys.modules["kavrel._kavrel"] = first


SUBINTERPRETER_CASES = [
    pytest.param(False, "", id="isolated-first"),
    pytest.param(True, "", id="isolated-after-main"),
    pytest.param(False, "legacy", id="legacy-first"),
    pytest.param(True, "legacy", id="legacy-after-main"),
]


@pytest.mark.parametrize("import_in_main_first,config", SUBINTERPRETER_CASES)
def test_subinterpreter_import_is_refused(import_in_main_first, config):
    code = textwrap.dedent(
        f"""
        import _interpreters
        if {import_in_main_first!r}:
            import kavrel._kavrel
        interp = _interpreters.create({config!r} or None)
        failure = _interpreters.run_string(interp, "import kavrel._kavrel")
        assert failure is not None, "sub-interpreter imported the module"
        assert failure.type.__name__ == "ImportError", failure.formatted
        _interpreters.destroy(interp)
        # The main interpreter keeps a working module.
        import kavrel._kavrel as k
        assert k.__doc__.startswith("Lossless MLIR")
        assert issubclass(k.ResourceLimitError, Exception)
        print("refused")
        """
    )
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "refused"


def test_concurrent_interpreters_exec_raises():
    code = textwrap.dedent(
        """
        from concurrent import interpreters
        import kavrel._kavrel
        interp = interpreters.create()
        try:
            interp.exec("import kavrel._kavrel")
        except interpreters.ExecutionFailed as error:
            assert "ImportError" in str(error), str(error)
            print("refused")
        finally:
            interp.close()
        """
    )
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "refused"


def test_legacy_subinterpreter_gets_our_refusal():
    # A legacy sub-interpreter accepts single-phase modules, so only the
    # entry point stands between it and the main interpreter's objects.
    code = textwrap.dedent(
        """
        import _interpreters
        import kavrel._kavrel
        interp = _interpreters.create("legacy")
        failure = _interpreters.run_string(interp, "import kavrel._kavrel")
        print(failure.msg)
        _interpreters.destroy(interp)
        """
    )
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "kavrel._kavrel does not support sub-interpreters"


def test_all_starts_with_syntax_and_registry_classes_and_ends_with_functions():
    assert k.__all__[:9] == [
        "Diagnostic",
        "SyntaxTable",
        "SyntaxOperationTable",
        "SyntaxNode",
        "Token",
        "Operation",
        "File",
        "DialectRegistry",
        "OperationShape",
    ]
    assert k.__all__[-9:] == EXCEPTION_ATTRIBUTES + ["parse_bytes", "parse_text", "parse_file"]


# The module body's groups, in the order it registers them.
REGISTRATION_GROUPS = [
    ["Diagnostic", "SyntaxTable", "SyntaxOperationTable", "SyntaxNode", "Token", "Operation",
     "File"],
    ["DialectRegistry", "OperationShape"],
    ["OpQuery", "StringQuery", "CountQuery", "ScalarStringQuery", "TypeQuery", "AttributeQuery",
     "MapQuery", "Predicate"] + QUERY_FUNCTIONS,
    ["Document", "OperationTable", "LoweringResult", "SemanticDiagnostic", "SemanticStatistics"],
    ["SemanticEdit", "OperationSpec", "AttributeSpecHandle"],
    ["SemanticUse"],
    ["SemanticOperation", "SemanticRegion", "SemanticBlock", "SemanticValue"],
    ["SemanticType", "SemanticAttribute"],
    EXCEPTION_ATTRIBUTES,
    ["parse_bytes", "parse_text", "parse_file"],
]


def test_all_lists_every_name_in_registration_order():
    assert k.__all__ == [name for group in REGISTRATION_GROUPS for name in group]


def test_the_module_holds_nothing_but_its_names():
    # Test hooks live in a module of their own (kavrel._kavrel_testing),
    # which installed packages do not carry. The one name beyond `__all__`
    # is that of the exception type named apart from its attribute, which
    # pickle looks up.
    extra = {name for name in vars(k) if not name.startswith("__")} - set(k.__all__)
    assert extra == {"SemanticVerificationErrorPy"}
    assert k.SemanticVerificationErrorPy is k.SemanticVerificationError


def test_import_in_fresh_process_and_package_modules():
    result = run_python(
        "import kavrel, kavrel.config, kavrel.query, kavrel._kavrel as k\n"
        "assert kavrel.__all__ == ['_kavrel']\n"
        "assert kavrel.config.__all__ == ['RegistryConfig']\n"
        "print(len(k.__all__))"
    )
    assert result.returncode == 0, result.stderr
    assert int(result.stdout) == len(k.__all__)
