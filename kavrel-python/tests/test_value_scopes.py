"""A use reads only a value in scope, and a name is defined once in scope,
as mlir-opt reads programs: a use in a block that no path reaches is no
dominance error, but it still reads only values of its own region and of
the regions around it (up to one isolated from above), in lowering and at
commit; a name defined again where its first definition is visible is a
lowering error, wherever mlir-opt says "redefinition of SSA value"."""

import pytest

import kavrel._kavrel as k
from conftest import upstream_generic, upstream_verdicts
from kavrel.config import RegistryConfig

REGISTRY = k.DialectRegistry.from_config(RegistryConfig(presets=["func", "arith", "cf", "scf"]))

NOT_DOMINATED = "SSA definition does not dominate its use"


def parse(text):
    file = k.parse_text(text, registry=REGISTRY)
    assert [d.message for d in file.diagnostics] == []
    return file


def verdict(text):
    """None when the text lowers strictly and verifies; else the messages of
    the lowering or the verification failure."""
    result = parse(text).lower_strict("hybrid")
    if result.document is None:
        return [d.message for d in result.diagnostics]
    try:
        result.document.verify_semantics()
    except k.SemanticVerificationError as error:
        return str(error).split("failed verification: ", 1)[-1]
    return None


def refused_with(expected):
    """Checks a verdict: a lowering message that holds `expected`, or the
    verification failure `expected`."""
    def check(found):
        if isinstance(found, list):
            return any(expected in message for message in found)
        return found == expected
    return check


# ---- values in scope ---------------------------------------------------------

# (text, None or what refuses it: the part of a lowering message, or the
# verification failure). Each use sits in a block no branch reaches.
SCOPE_CASES = {
    "a value of the own function": (
        "func.func @f1(%y: i32) -> i32 {\n  return %y : i32\n^bb1:\n  return %y : i32\n}\n",
        None),
    "an argument of a sibling function": (
        "func.func @f0(%z: i32) -> i32 {\n  return %z : i32\n}\n"
        "func.func @f1(%y: i32) -> i32 {\n  return %y : i32\n^bb1:\n  return %z : i32\n}\n",
        "unresolved SSA value `%z`"),
    "a value of a nested region not around the use": (
        "func.func @f() {\n"
        '  "t.r"() ({\n    %x = "t.def"() : () -> i32\n    "t.yield"() : () -> ()\n'
        "  }) : () -> ()\n  return\n^bb1:\n"
        '  "t.use"(%x) : (i32) -> ()\n  return\n}\n',
        "unresolved SSA value `%x`"),
    "a value of a region of another operation, from an unreachable inner block": (
        "func.func @f() {\n"
        '  "t.r"() ({\n    %x = "t.def"() : () -> i32\n    "t.yield"() : () -> ()\n'
        "  }) : () -> ()\n"
        '  "t.r"() ({\n    "t.yield"() : () -> ()\n  ^bb1:\n'
        '    "t.use"(%x) : (i32) -> ()\n    "t.yield"() : () -> ()\n  }) : () -> ()\n'
        "  return\n}\n",
        "unresolved SSA value `%x`"),
    "a top-level value in a function, which is isolated": (
        '%c = "t.def"() : () -> i32\n'
        'func.func @f() {\n  return\n^bb1:\n  "t.use"(%c) : (i32) -> ()\n  return\n}\n',
        NOT_DOMINATED),
    "a top-level value in a module, which is isolated": (
        '%c = "t.def"() : () -> i32\n'
        'module {\n  "t.r"() ({\n    "t.yield"() : () -> ()\n  ^bb1:\n'
        '    "t.use"(%c) : (i32) -> ()\n    "t.yield"() : () -> ()\n  }) : () -> ()\n}\n',
        NOT_DOMINATED),
    "a top-level value in a region that is not isolated": (
        '%c = "t.def"() : () -> i32\n'
        '"t.r"() ({\n  "t.yield"() : () -> ()\n^bb1:\n'
        '  "t.use"(%c) : (i32) -> ()\n  "t.yield"() : () -> ()\n}) : () -> ()\n',
        None),
    "a value of a later block": (
        'func.func @f() -> i32 {\n  %c = "t.def"() : () -> i32\n  cf.br ^bb2\n^bb1:\n'
        '  "t.use"(%x) : (i32) -> ()\n  return %c : i32\n'
        '^bb2:\n  %x = "t.def"() : () -> i32\n  return %x : i32\n}\n',
        None),
    "a value defined later in the same block": (
        'func.func @f() {\n  return\n^bb1:\n  "t.use"(%x) : (i32) -> ()\n'
        '  %x = "t.def"() : () -> i32\n  return\n}\n',
        None),
    "an outer value defined later, from an unreachable inner block": (
        'func.func @f() {\n  "t.r"() ({\n    "t.yield"() : () -> ()\n  ^bb1:\n'
        '    "t.use"(%x) : (i32) -> ()\n    "t.yield"() : () -> ()\n  }) : () -> ()\n'
        '  %x = "t.def"() : () -> i32\n  return\n}\n',
        None),
    "a result of the operation around the use": (
        'func.func @f() {\n  return\n^bb1:\n  %x = "t.r"() ({\n'
        '    "t.use"(%x) : (i32) -> ()\n    "t.yield"() : () -> ()\n  }) : () -> i32\n'
        "  return\n}\n",
        NOT_DOMINATED),
}


@pytest.fixture(scope="module")
def upstream(mlir_opt):
    texts = [text for text, _ in SCOPE_CASES.values()] + [
        text for text, _ in REDEFINITION_CASES.values()]
    return upstream_verdicts(mlir_opt, texts)


@pytest.mark.parametrize("text, refused", SCOPE_CASES.values(), ids=SCOPE_CASES)
def test_a_use_no_path_reaches_reads_only_values_in_scope(text, refused):
    found = verdict(text)
    if refused is None:
        assert found is None
    else:
        assert refused_with(refused)(found), found


@pytest.mark.parametrize("text, refused", SCOPE_CASES.values(), ids=SCOPE_CASES)
def test_upstream_scopes_values_alike(upstream, text, refused):
    assert upstream[text] == (refused is None)


# The values an edit may give the uses of the blocks that no branch reaches
# (the last `return` of @f1, the use in the inner `^bb1`).
EDITED = (
    '%t = "t.def"() : () -> i32\n'
    "func.func @f0(%y: i32) -> i32 {\n"
    '  "t.r"() ({\n    %n = "t.def"() : () -> i32\n    "t.yield"() : () -> ()\n'
    "  }) : () -> ()\n"
    "  return %y : i32\n"
    "}\n"
    "func.func @f1(%y: i32) -> i32 {\n"
    '  %e = "t.def"() : () -> i32\n'
    '  "t.r"() ({\n    %m = "t.def"() : () -> i32\n    "t.yield"() : () -> ()\n'
    "  }) : () -> ()\n"
    "  return %y : i32\n"
    "^bb1:\n"
    '  "t.r"() ({\n    "t.yield"() : () -> ()\n  ^bb1:\n'
    '    "t.use"(%y) : (i32) -> ()\n    "t.yield"() : () -> ()\n  }) : () -> ()\n'
    "  return %y : i32\n"
    "^bb2:\n"
    '  %l = "t.def"() : () -> i32\n'
    "  return %l : i32\n"
    "}\n"
)


def op(document, name, index=0):
    return document.operation_table(name).operation(index)


def functions(document):
    return op(document, "func.func", 0), op(document, "func.func", 1)


VALUES = {
    "the argument of the sibling function":
        lambda d: functions(d)[0].region(0).block(0).argument(0),
    "a value of the sibling function's nested region": lambda d: op(d, "t.def", 1).result(0),
    "a top-level value": lambda d: op(d, "t.def", 0).result(0),
    "a value of a nested region of the own function": lambda d: op(d, "t.def", 3).result(0),
    "a value of the own function's entry block": lambda d: op(d, "t.def", 2).result(0),
    "a value of a later block": lambda d: op(d, "t.def", 4).result(0),
}

USES = {
    "the return of an unreachable block": lambda d: (op(d, "func.return", 2), 0),
    "a use in an unreachable block of an inner region": lambda d: (op(d, "t.use"), 0),
}

# (value, whether the edit commits), for either use.
COMMITS = {
    "the argument of the sibling function": False,
    "a value of the sibling function's nested region": False,
    "a top-level value": False,
    "a value of a nested region of the own function": False,
    "a value of the own function's entry block": True,
    "a value of a later block": True,
}


def test_the_edited_document_is_valid_and_its_values_are_where_the_cases_say():
    document = parse(EDITED).lower_strict("hybrid").document
    document.verify_semantics()
    f0, f1 = functions(document)
    assert f0.region(0).block(0).operation(0).region(0).block(0).operation(0) == op(
        document, "t.def", 1)
    assert f1.region(0).block(0).operation(0) == op(document, "t.def", 2)
    assert f1.region(0).block(0).operation(1).region(0).block(0).operation(0) == op(
        document, "t.def", 3)
    assert f1.region(0).block(2).operation(0) == op(document, "t.def", 4)
    assert f1.region(0).block(1).operation(1) == op(document, "func.return", 2)
    assert f1.region(0).block(1).operation(0).region(0).block(1).operation(0) == op(
        document, "t.use")


@pytest.mark.parametrize("use", USES.values(), ids=USES)
@pytest.mark.parametrize("value, commits", [(VALUES[name], COMMITS[name]) for name in VALUES],
                         ids=list(VALUES))
def test_a_use_no_path_reaches_is_rewired_only_to_a_value_in_scope(mlir_opt, use, value, commits):
    document = parse(EDITED).lower_strict("hybrid").document
    user, index = use(document)
    before = (document.canonical_bytes(), document.preserving_bytes(),
              document.operation_table().revision)
    if not commits:
        with pytest.raises(k.SemanticVerificationError, match=NOT_DOMINATED):
            with document.edit() as edit:
                edit.rewire_operand(user, index, value(document))
        assert (document.canonical_bytes(), document.preserving_bytes(),
                document.operation_table().revision) == before
        return
    with document.edit() as edit:
        edit.rewire_operand(user, index, value(document))
    assert user.operand(index) == value(document)
    # Each form mlir-opt reads, and the source-preserving one reads back
    # as the edited program.
    for written in (document.canonical_bytes(), document.custom_bytes(),
                    document.preserving_bytes()):
        upstream_generic(mlir_opt, written)
    assert document.preserving_bytes() != before[1]
    again = parse(document.preserving_bytes().decode()).lower_strict("hybrid").document
    assert again.structurally_equal(document)


def test_a_rewire_to_another_functions_argument_is_refused_and_keeps_the_document():
    text = ("func.func @f0(%y: i32) -> i32 {\n  return %y : i32\n}\n"
            "func.func @f1(%y: i32) -> i32 {\n  return %y : i32\n^bb1:\n  return %y : i32\n}\n")
    document = parse(text).lower_strict("hybrid").document
    document.verify_semantics()
    last = op(document, "func.return", 2)
    other = op(document, "func.func", 0).region(0).block(0).argument(0)
    assert not document.dominates(other, last)
    with pytest.raises(k.SemanticVerificationError, match=NOT_DOMINATED):
        with document.edit() as edit:
            edit.rewire_operand(last, 0, other)
    assert document.preserving_bytes() == text.encode()
    assert last.operand(0) == op(document, "func.func", 1).region(0).block(0).argument(0)


# ---- names defined once -------------------------------------------------------

REDEFINED = "redefinition of SSA value `%{}`"


def body(text):
    return f'"t.r"() ({{\n{text}}}) : () -> ()\n'


# (text, None or the finding that refuses it). Results of one region
# named alike are a redefinition too, reported once.
REDEFINITION_CASES = {
    "a block argument redefines an entry argument": (
        "func.func @f(%a: i32, %b: i32) -> i32 {\n  cf.br ^bb1(%b : i32)\n"
        "^bb1(%a: i32):\n  return %a : i32\n}\n", REDEFINED.format("a")),
    "block arguments of two blocks": (
        "func.func @f(%x: i32) {\n  cf.br ^bb1(%x : i32)\n^bb1(%a: i32):\n"
        "  cf.br ^bb2(%a : i32)\n^bb2(%a: i32):\n  return\n}\n", REDEFINED.format("a")),
    "a result redefines an argument of another block": (
        'func.func @f(%a: i32) {\n  cf.br ^bb1\n^bb1:\n  %a = "t.def"() : () -> i32\n'
        "  return\n}\n", REDEFINED.format("a")),
    "a result of an unreachable block redefines an argument": (
        'func.func @f(%a: i32) {\n  return\n^bb1:\n  %a = "t.def"() : () -> i32\n'
        "  return\n}\n", REDEFINED.format("a")),
    "a result redefines a result group": (
        'func.func @f() {\n  %a:2 = "t.def"() : () -> (i32, i32)\n'
        '  "t.use"(%a#1) : (i32) -> ()\n  %a = "t.def"() : () -> i32\n  return\n}\n',
        REDEFINED.format("a")),
    "a nested region redefines an outer result": (
        'func.func @f() -> i32 {\n  %c = "t.def"() : () -> i32\n'
        + body('  %c = "t.def"() : () -> i32\n  "t.yield"() : () -> ()\n')
        + "  return %c : i32\n}\n", REDEFINED.format("c")),
    "a nested block argument redefines a function argument": (
        "func.func @f(%a: i32) {\n"
        + body('^bb0(%a: i32):\n  "t.yield"() : () -> ()\n') + "  return\n}\n",
        REDEFINED.format("a")),
    "an induction variable redefines a function argument": (
        "func.func @f(%i: index) {\n  %c0 = arith.constant 0 : index\n"
        "  scf.for %i = %c0 to %c0 step %c0 {\n    \"t.use\"(%i) : (index) -> ()\n  }\n"
        "  return\n}\n", REDEFINED.format("i")),
    "a function body redefines a top-level value": (
        '%c = "t.def"() : () -> i32\n'
        'func.func @f() -> i32 {\n  %c = "t.def"() : () -> i32\n  return %c : i32\n}\n',
        REDEFINED.format("c")),
    "a function argument redefines a top-level value": (
        '%c = "t.def"() : () -> i32\nfunc.func @f(%c: i32) -> i32 {\n  return %c : i32\n}\n',
        REDEFINED.format("c")),
    "a generic function body redefines a top-level value": (
        '%c = "t.def"() : () -> i32\n'
        '"func.func"() <{sym_name = "f", function_type = () -> ()}> ({\n'
        '  %c = "t.def"() : () -> i32\n  "func.return"() : () -> ()\n}) : () -> ()\n',
        REDEFINED.format("c")),
    "a module body redefines a top-level value": (
        '%c = "t.def"() : () -> i32\nmodule {\n  %c = "t.def"() : () -> i32\n}\n',
        REDEFINED.format("c")),
    "sibling regions define one name": (
        "func.func @f() {\n"
        + body('  %c = "t.def"() : () -> i32\n  "t.yield"() : () -> ()\n') * 2
        + "  return\n}\n", None),
    "a nested region's name defined again after it": (
        "func.func @f() -> i32 {\n"
        + body('^bb0(%d: i32):\n  %c = "t.def"() : () -> i32\n  "t.yield"() : () -> ()\n')
        + '  %c = "t.def"() : () -> i32\n  %d = "t.def"() : () -> i32\n  return %c : i32\n}\n',
        None),
    "a result named as a value of its own region": (
        'func.func @f() -> i32 {\n  %a = "t.r"() ({\n  ^bb0(%a: i32):\n'
        '    %b = "t.def"() : () -> i32\n    "t.yield"() : () -> ()\n  }) : () -> i32\n'
        "  return %a : i32\n}\n", None),
    "two functions with the same names": (
        'func.func @f0(%y: i32) -> i32 {\n  %x = "t.def"() : () -> i32\n  return %y : i32\n}\n'
        'func.func @f1(%y: i32) -> i32 {\n  %x = "t.def"() : () -> i32\n  return %y : i32\n}\n',
        None),
}


@pytest.mark.parametrize("text, finding", REDEFINITION_CASES.values(), ids=REDEFINITION_CASES)
def test_a_name_is_defined_once_in_scope(text, finding):
    file = parse(text)
    strict = file.lower_strict("hybrid")
    if finding is None:
        assert strict.document is not None, [d.message for d in strict.diagnostics]
        strict.document.verify_semantics()
        return
    assert strict.document is None
    found = [(d.code, d.message) for d in strict.diagnostics]
    assert found == [("semantic.DuplicateDefinition", finding)]
    # A best-effort document keeps the finding and takes no edit.
    document = file.lower_best_effort("hybrid").document
    assert not document.semantically_complete
    with pytest.raises(k.SemanticVerificationError):
        document.verify_semantics()
    use = document.operation_table().operation(document.operation_table().count - 1)
    with pytest.raises(k.SemanticEditError):
        with document.edit() as edit:
            edit.remove_attribute(use, "absent")
    assert document.preserving_bytes() == text.encode()


@pytest.mark.parametrize("text, finding", REDEFINITION_CASES.values(), ids=REDEFINITION_CASES)
def test_upstream_refuses_the_same_redefinitions(upstream, text, finding):
    assert upstream[text] == (finding is None)
