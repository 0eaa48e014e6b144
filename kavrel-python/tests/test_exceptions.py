import concurrent.futures
import itertools
import pickle
import re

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


# ---- pickling, as process pools and multiprocessing need it ---------------------

def raise_module_error(attribute, message):
    """Raises the module's exception `attribute` (run in a worker process)."""
    raise getattr(k, attribute)(message)


USE_BEFORE_DEFINITION = (
    '"builtin.module"() ({\n'
    '  "test.use"(%0) : (i32) -> ()\n'
    '  %0 = "arith.constant"() {value = 1 : i32} : () -> i32\n'
    "}) : () -> ()\n"
)


def verify_semantics(text):
    """Lowers `text` and verifies it (run in a worker process)."""
    k.parse_text(text).lower_strict().document.verify_semantics()


@pytest.fixture(scope="module")
def pool():
    with concurrent.futures.ProcessPoolExecutor(max_workers=1) as executor:
        yield executor


@pytest.mark.parametrize("attribute,type_name", EXCEPTIONS)
def test_exception_pickles_to_its_own_type(attribute, type_name):
    exc = getattr(k, attribute)
    assert pickle.loads(pickle.dumps(exc)) is exc
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        again = pickle.loads(pickle.dumps(exc("some message"), protocol))
        assert type(again) is exc
        assert again.args == ("some message",)
        assert type(again).__name__ == type_name


@pytest.mark.parametrize("attribute,type_name", EXCEPTIONS)
def test_exception_comes_back_from_a_process_pool(pool, attribute, type_name):
    with pytest.raises(getattr(k, attribute)) as info:
        pool.submit(raise_module_error, attribute, "raised in a worker").result()
    assert type(info.value) is getattr(k, attribute)
    assert info.value.args == ("raised in a worker",)
    # Returned rather than raised, it travels both ways as a value.
    returned = pool.submit(getattr(k, attribute), "made in a worker").result()
    assert (type(returned), returned.args) == (getattr(k, attribute), ("made in a worker",))


def test_a_verification_failure_in_a_worker_keeps_its_message(pool):
    with pytest.raises(k.SemanticVerificationError) as here:
        verify_semantics(USE_BEFORE_DEFINITION)
    with pytest.raises(k.SemanticVerificationError) as there:
        pool.submit(verify_semantics, USE_BEFORE_DEFINITION).result()
    assert type(there.value).__name__ == "SemanticVerificationErrorPy"
    # The operation's owner is a document identity, which counts per process.
    [here_text], [there_text] = here.value.args, there.value.args
    assert re.sub(r"owner: \d+", "", there_text) == re.sub(r"owner: \d+", "", here_text)
    assert there_text.endswith("failed verification: SSA definition does not dominate its use")


def test_the_type_name_resolves_but_is_not_exported():
    assert k.SemanticVerificationErrorPy is k.SemanticVerificationError
    assert "SemanticVerificationErrorPy" not in k.__all__
    for attribute, type_name in EXCEPTIONS:
        assert getattr(k, type_name) is getattr(k, attribute)
