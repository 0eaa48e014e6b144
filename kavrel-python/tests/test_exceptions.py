import itertools

import pytest

import kavrel._kavrel as k

EXCEPTIONS = [
    ("StaleHandleError", "StaleHandleError"),
    ("ForeignHandleError", "ForeignHandleError"),
    ("SemanticEditError", "SemanticEditError"),
    ("StructuralVerificationError", "StructuralVerificationError"),
    ("SemanticVerificationError", "SemanticVerificationErrorPy"),
    ("ResourceLimitError", "ResourceLimitError"),
]


@pytest.mark.parametrize("attribute,type_name", EXCEPTIONS)
def test_exception_type(attribute, type_name):
    exc = getattr(k, attribute)
    assert exc.__name__ == type_name
    assert exc.__qualname__ == type_name
    assert exc.__module__ == "kavrel._kavrel"
    assert exc.__bases__ == (Exception,)
    assert exc.__doc__ is None
    assert not issubclass(exc, ValueError)


def test_no_exception_derives_from_another():
    types = [getattr(k, attribute) for attribute, _ in EXCEPTIONS]
    for a, b in itertools.permutations(types, 2):
        assert not issubclass(a, b), (a, b)


@pytest.mark.parametrize("attribute,type_name", EXCEPTIONS)
def test_exception_carries_one_message(attribute, type_name):
    exc = getattr(k, attribute)("some message")
    assert exc.args == ("some message",)
    assert str(exc) == "some message"
    with pytest.raises(getattr(k, attribute)):
        raise exc


def test_semantic_verification_error_caught_through_attribute():
    with pytest.raises(k.SemanticVerificationError):
        raise k.SemanticVerificationError("x")
