"""Edit transactions from Python: Document.edit, SemanticEdit, OperationSpec
and AttributeSpecHandle, on small generic-form programs."""

import re

import pytest

import kavrel._kavrel as k
from test_semantic_handles import PROGRAM, UNRESOLVED


def lower(text=PROGRAM, retention="hybrid", registry=None):
    result = k.parse_text(text, registry=registry).lower_best_effort(retention=retention)
    assert result.document is not None
    return result.document


def revision(document):
    return document.operation_table().revision


class Program:
    def __init__(self, text=PROGRAM, retention="hybrid", registry=None):
        self.document = lower(text, retention, registry)
        table = self.document.operation_table()
        self.module, self.function, self.constant, self.add, self.ret = (
            table.operation(i) for i in range(table.count)
        )
        self.entry = self.function.region(0).block(0)

    def return_spec(self, value):
        return k.OperationSpec("func.return", [value], [], self.ret.function_type())


@pytest.fixture
def program():
    return Program()


def snapshot(document):
    return revision(document), document.canonical_bytes()


# ---- class conventions ----------------------------------------------------------

EDIT_DOC = (
    "A buffered semantic transaction created by `Document.edit()`.\n"
    "\n"
    "Queue commands inside one `with` block. They become visible together after\n"
    "validation on normal exit; any exception or failed verification leaves the\n"
    "document unchanged."
)
INSERT_DOC = (
    "On Hybrid documents, insertion clears retained source/CST and syntax\n"
    "mappings when committed; preserving output then raises `ValueError`."
)
ERASE_DOC = (
    "Queue removal of a regionless operation with no live uses.\n"
    "\n"
    "The handle must belong to this document and still be live. It becomes\n"
    "stale only after commit. On Hybrid documents, committed erasure clears\n"
    "retained source/CST and syntax mappings, so preserving output then raises\n"
    "`ValueError`; canonical output remains available."
)
EDIT_METHODS = [
    ("__enter__", "($self)", None),
    ("__exit__", "($self, exc_type, _exc_value, _traceback)", None),
    ("insert_root", "($self, index, spec)", INSERT_DOC),
    ("insert", "($self, block, index, spec)", INSERT_DOC),
    ("erase", "($self, operation)", ERASE_DOC),
    ("rewire_operand", "($self, operation, index, value)", None),
    ("rewire_successor_argument", "($self, operation, successor, argument, value)", None),
    ("replace_result_types", "($self, operation, types)", None),
    ("set_attribute", "($self, operation, value)", None),
    ("remove_attribute", "($self, operation, name)", None),
    ("set_property", "($self, operation, value)", None),
    ("remove_property", "($self, operation, name)", None),
    ("replace_all_uses", "($self, from_, to)", None),
    ("compact_pools", "($self)", None),
]


@pytest.mark.parametrize(("method", "signature", "doc"), EDIT_METHODS)
def test_edit_method_signatures_and_docstrings(method, signature, doc):
    function = getattr(k.SemanticEdit, method)
    assert function.__text_signature__ == signature
    assert function.__doc__ == doc


def test_document_edit_signature_and_docstring():
    assert k.Document.edit.__text_signature__ == "($self)"
    assert k.Document.edit.__doc__ == (
        "Start a buffered, atomic semantic edit.\n"
        "\n"
        "Commands require a `with` block. Normal exit verifies and commits the\n"
        "whole batch; an exception or failed validation leaves the document unchanged."
    )


@pytest.mark.parametrize(
    ("name", "doc", "signature"),
    [
        ("SemanticEdit", EDIT_DOC, None),
        (
            "OperationSpec",
            "",
            "(name, operands, result_types, function_type, attributes=..., properties=...)",
        ),
        ("AttributeSpecHandle", "", "(attribute, name=None)"),
    ],
)
def test_class_conventions(name, doc, signature):
    cls = getattr(k, name)
    assert cls.__module__ == "kavrel._kavrel"
    assert cls.__doc__ == doc
    assert getattr(cls, "__text_signature__", None) == signature
    with pytest.raises(TypeError):

        class Sub(cls):  # noqa: F841
            pass


def test_edit_classes_follow_the_document_classes():
    names = k.__all__
    at = names.index("SemanticStatistics") + 1
    assert names[at : at + 3] == ["SemanticEdit", "OperationSpec", "AttributeSpecHandle"]


def test_semantic_edit_is_not_constructible_and_compares_by_identity(program):
    with pytest.raises(TypeError):
        k.SemanticEdit()
    first, second = program.document.edit(), program.document.edit()
    assert first != second and first == first
    # Identity semantics: the hash is the object's own, so two edits alive at
    # once hash apart.
    assert type(first).__eq__ is object.__eq__ and type(first).__hash__ is object.__hash__
    assert hash(first) == object.__hash__(first) != object.__hash__(second) == hash(second)


def test_specs_compare_by_identity(program):
    value = program.add.result(0)
    first, second = program.return_spec(value), program.return_spec(value)
    assert first == first and first != second
    attribute = program.constant.attribute_by_name("value")
    assert k.AttributeSpecHandle(attribute) != k.AttributeSpecHandle(attribute)


# ---- transactions -------------------------------------------------------------------


def test_an_empty_block_raises_the_revision_by_one_and_keeps_every_handle(program):
    before = revision(program.document)
    text = program.document.canonical_bytes()
    with program.document.edit() as e:
        assert isinstance(e, k.SemanticEdit)
    assert revision(program.document) == before + 1
    assert program.document.canonical_bytes() == text
    for operation in (program.module, program.function, program.constant, program.add, program.ret):
        assert operation.name
    assert program.entry.operation_count() == 3


def test_enter_returns_the_transaction_and_exit_returns_false(program):
    edit = program.document.edit()
    assert edit.__enter__() is edit
    assert edit.__exit__(None, None, None) is False


def test_an_exception_in_the_block_propagates_unchanged_and_discards_the_queue(program):
    before = snapshot(program.document)
    error = KeyError("mine")
    with pytest.raises(KeyError) as info:
        with program.document.edit() as e:
            e.replace_all_uses(program.add.result(0), program.entry.argument(0))
            e.erase(program.constant)
            raise error
    assert info.value is error
    assert snapshot(program.document) == before
    assert program.constant.name == "arith.constant"


def test_commands_need_an_active_block(program):
    edit = program.document.edit()
    with pytest.raises(RuntimeError, match="^semantic edit commands require an active context manager$"):
        edit.erase(program.add)
    with edit:
        pass
    with pytest.raises(RuntimeError, match="^semantic edit commands require an active context manager$"):
        edit.erase(program.add)
    with pytest.raises(RuntimeError, match="^semantic edit commands require an active context manager$"):
        edit.__exit__(None, None, None)
    with pytest.raises(RuntimeError, match="^semantic edit commands require an active context manager$"):
        program.document.edit().__exit__(None, None, None)


def test_a_transaction_is_entered_once(program):
    edit = program.document.edit()
    with edit:
        with pytest.raises(RuntimeError, match="^semantic edit context cannot be entered more than once$"):
            edit.__enter__()
    with pytest.raises(RuntimeError, match="^semantic edit context cannot be entered more than once$"):
        edit.__enter__()


def test_erasing_a_used_operation_fails_until_its_uses_are_replaced(program):
    before = snapshot(program.document)
    with pytest.raises(k.SemanticEditError) as info:
        with program.document.edit() as e:
            e.erase(program.constant)
    assert "OperationId" in str(info.value)
    assert snapshot(program.document) == before

    with program.document.edit() as e:
        e.replace_all_uses(program.constant.result(0), program.entry.argument(0))
        e.erase(program.constant)
    assert revision(program.document) == before[0] + 1
    with pytest.raises(k.StaleHandleError, match="^stale semantic operation handle$"):
        program.constant.name
    assert program.add.name == "arith.addi"
    assert program.add == program.entry.operation(0)
    assert program.add.operand(1) == program.entry.argument(0)
    program.document.verify_semantics()


def test_the_erase_message_names_the_handle(program):
    with pytest.raises(k.SemanticEditError) as info:
        with program.document.edit() as e:
            e.erase(program.add)
    assert re.fullmatch(
        r"operation OperationId \{ index: 3, generation: \d+, owner: \d+ \} still has live uses",
        str(info.value),
    )


def test_erasing_an_operation_with_a_region_is_refused(program):
    before = snapshot(program.document)
    with pytest.raises(k.SemanticEditError):
        with program.document.edit() as e:
            e.erase(program.function)
    assert snapshot(program.document) == before


def test_erasing_one_operation_twice_applies_neither(program):
    before = snapshot(program.document)
    with pytest.raises(k.StaleHandleError, match="is stale$"):
        with program.document.edit() as e:
            e.replace_all_uses(program.add.result(0), program.entry.argument(0))
            e.erase(program.add)
            e.erase(program.add)
    assert snapshot(program.document) == before
    assert program.add.name == "arith.addi"


def test_an_incomplete_document_accepts_commands_and_fails_on_exit():
    document = lower(UNRESOLVED)
    assert not document.semantically_complete
    operation = document.operation_table().operation(0)
    before = revision(document)
    edit = document.edit()
    edit.__enter__()
    edit.remove_attribute(operation, "x")
    with pytest.raises(k.SemanticEditError, match="^cannot edit an incomplete document$"):
        edit.__exit__(None, None, None)
    assert revision(document) == before


def test_a_second_return_mid_block_fails_with_the_verifiers_text():
    baseline = k.DialectRegistry.baseline()
    program = Program(registry=baseline)
    before = snapshot(program.document)
    spec = program.return_spec(program.add.result(0))
    with pytest.raises(k.SemanticVerificationError) as info:
        with program.document.edit() as e:
            e.insert(program.entry, 2, spec)
    twice = '    "func.return"(%1) : (i32) -> ()\n'
    reference = lower(PROGRAM.replace(twice, twice + twice), registry=baseline)
    with pytest.raises(k.SemanticVerificationError) as expected:
        reference.verify_semantics()
    # The same failure; the operation's id differs between the documents.
    ids = re.compile(r"OperationId \{[^}]*\}")
    assert ids.sub("OperationId", str(info.value)) == ids.sub("OperationId", str(expected.value))
    assert "failed" in str(info.value)
    assert snapshot(program.document) == before


def test_an_inserted_operation_is_reached_through_its_block(program):
    spec = k.OperationSpec(
        "arith.addi",
        [program.entry.argument(0), program.entry.argument(0)],
        [program.add.result_type(0)],
        program.add.function_type(),
    )
    with program.document.edit() as e:
        e.insert(program.entry, 0, spec)
        e.insert(program.entry, 0, spec)
    assert program.entry.operation_count() == 5
    first, second = program.entry.operation(0), program.entry.operation(1)
    assert first.name == second.name == "arith.addi"
    assert first != second
    assert first.operand(0) == program.entry.argument(0)
    program.document.verify_semantics()
    with pytest.raises(ValueError, match="^source-preserving output requires a hybrid document$"):
        program.document.preserving_bytes()
    assert program.document.canonical_bytes().count(b"arith.addi") == 3


def test_an_erase_ends_source_preservation(program):
    assert program.document.preserving_bytes() == PROGRAM.encode()
    with program.document.edit() as e:
        e.replace_all_uses(program.constant.result(0), program.entry.argument(0))
        e.erase(program.constant)
    with pytest.raises(ValueError, match="^source-preserving output requires a hybrid document$"):
        program.document.preserving_bytes()
    assert b"arith.constant" not in program.document.canonical_bytes()


def test_an_attribute_set_from_a_view_keeps_source_preservation(program):
    sym = program.function.attribute_by_name("sym_name")
    with program.document.edit() as e:
        e.set_attribute(program.constant, k.AttributeSpecHandle(sym, "tag"))
    out = program.document.preserving_bytes()
    assert out != PROGRAM.encode()
    start = PROGRAM.index('    %0 = "arith.constant"')
    end = PROGRAM.index("\n", start) + 1
    assert out[:start] == PROGRAM.encode()[:start]
    assert out.endswith(PROGRAM.encode()[end:])
    assert b'tag = "f"' in out[start:]
    reread = k.parse_bytes(out).lower_strict()
    assert reread.diagnostics == []
    constant = reread.document.operation_table().operation(2)
    assert constant.attribute_by_name("tag").string_value == "f"
    assert constant.attribute_by_name("value").integer_value == 31


def test_an_attribute_spec_takes_the_name_it_was_read_under_or_the_given_one(program):
    value = program.constant.attribute_by_name("value")
    assert k.AttributeSpecHandle(value).name == "value"
    assert k.AttributeSpecHandle(value, "sym_name").name == "sym_name"
    assert k.AttributeSpecHandle(attribute=value, name=None).name == "value"
    with pytest.raises(AttributeError):
        k.AttributeSpecHandle(value).name = "x"


def test_set_and_remove_attributes_and_properties(program):
    sym = program.function.attribute_by_name("sym_name")
    with program.document.edit() as e:
        e.set_attribute(program.add, k.AttributeSpecHandle(sym, "note"))
        e.set_property(program.add, k.AttributeSpecHandle(sym, "prop"))
    assert program.add.attribute_by_name("note").string_value == "f"
    assert ("prop", '"f"') in program.add.property_snapshot()
    with program.document.edit() as e:
        e.remove_attribute(program.add, "note")
        e.remove_property(program.add, "prop")
    assert program.add.attribute_by_name("note") is None
    assert program.add.property_snapshot() == []


def test_three_attribute_commits_then_compaction_shrinks_the_pools(program):
    sym = program.function.attribute_by_name("sym_name")
    for name in ("a", "b", "c"):
        with program.document.edit() as e:
            e.set_attribute(program.add, k.AttributeSpecHandle(sym, name))
    before = program.document.statistics().pooled_list_entries
    text = program.document.canonical_bytes()
    with program.document.edit() as e:
        e.compact_pools()
    after = program.document.statistics().pooled_list_entries
    assert after < before
    assert program.document.canonical_bytes() == text
    with program.document.edit() as e:
        e.compact_pools()
    assert program.document.statistics().pooled_list_entries == after
    assert program.document.canonical_bytes() == text


def test_rewire_and_replace_result_types(program):
    with program.document.edit() as e:
        e.rewire_operand(program.add, 1, program.entry.argument(0))
    assert program.add.operand(1) == program.entry.argument(0)
    i32 = program.add.result_type(0)
    with program.document.edit() as e:
        e.replace_result_types(program.constant, [i32])
    assert program.constant.result_type(0).spelling == "i32"
    # A detached view (an input of a function type) converts by its
    # canonical spelling.
    with program.document.edit() as e:
        e.replace_result_types(program.constant, (program.add.function_type().input(0),))
    assert program.constant.result_type(0).spelling == "i32"


def test_operation_spec_of_a_bare_return(program):
    # The module's own signature, `() -> ()`.
    nothing = program.module.function_type()
    spec = k.OperationSpec("func.return", [], [], nothing)
    assert type(spec) is k.OperationSpec
    spec = k.OperationSpec(
        name="func.return",
        operands=[],
        result_types=(),
        function_type=nothing,
        attributes=[],
        properties=[],
    )
    with program.document.edit() as e:
        e.insert_root(1, spec)
        e.insert_root(1, spec)  # one spec may be queued again
    table = program.document.operation_table()
    assert table.count == 7
    assert program.document.canonical_bytes().count(b"func.return") == 3


# ---- argument and document errors ---------------------------------------------------

FOREIGN_CALLS = [
    ("insert_root spec", lambda e, p, o: e.insert_root(0, o.return_spec(o.add.result(0)))),
    ("insert block", lambda e, p, o: e.insert(o.entry, 0, p.return_spec(p.add.result(0)))),
    ("erase", lambda e, p, o: e.erase(o.add)),
    ("rewire operation", lambda e, p, o: e.rewire_operand(o.add, 0, p.entry.argument(0))),
    ("rewire value", lambda e, p, o: e.rewire_operand(p.add, 0, o.entry.argument(0))),
    ("successor value", lambda e, p, o: e.rewire_successor_argument(p.add, 0, 0, o.entry.argument(0))),
    ("result type", lambda e, p, o: e.replace_result_types(p.add, [o.add.result_type(0)])),
    ("set attribute", lambda e, p, o: e.set_attribute(p.add, k.AttributeSpecHandle(o.constant.attribute(0)))),
    ("set property operation", lambda e, p, o: e.set_property(o.add, k.AttributeSpecHandle(p.constant.attribute(0)))),
    ("remove attribute", lambda e, p, o: e.remove_attribute(o.add, "x")),
    ("remove property", lambda e, p, o: e.remove_property(o.add, "x")),
    ("replace from", lambda e, p, o: e.replace_all_uses(o.add.result(0), p.add.result(0))),
    ("replace to", lambda e, p, o: e.replace_all_uses(p.add.result(0), o.add.result(0))),
]


@pytest.mark.parametrize(("case", "call"), FOREIGN_CALLS, ids=[c[0] for c in FOREIGN_CALLS])
def test_a_foreign_handle_is_refused_at_the_call(program, case, call):
    other = Program()
    before = snapshot(program.document)
    with program.document.edit() as e:
        with pytest.raises(k.ForeignHandleError, match="^semantic handle belongs to another document$"):
            call(e, program, other)
    # The refused command was never queued: the empty edit commits.
    assert revision(program.document) == before[0] + 1
    assert program.document.canonical_bytes() == before[1]


def test_invalid_values_are_refused(program):
    document = lower(UNRESOLVED + PROGRAM)
    table = document.operation_table()
    use = table.operation(0)
    invalid = use.operand(0)
    assert invalid.kind == "invalid"
    with pytest.raises(k.SemanticEditError, match="^operation operands must be valid semantic values$"):
        k.OperationSpec("test.use", [invalid], [], use.function_type())
    edit = document.edit()
    with pytest.raises(k.SemanticEditError, match="^cannot edit an incomplete document$"), edit:
        with pytest.raises(k.SemanticEditError, match="^edit commands require a valid semantic value$"):
            edit.replace_all_uses(invalid, invalid)
        with pytest.raises(k.SemanticEditError, match="^edit commands require a valid semantic value$"):
            edit.rewire_operand(use, 0, invalid)


ARGUMENT_ERRORS = [
    ("insert_root -1", lambda e, p: e.insert_root(-1, p.return_spec(p.add.result(0))), OverflowError, None),
    ("insert_root 2**64", lambda e, p: e.insert_root(2**64, p.return_spec(p.add.result(0))), OverflowError, None),
    ("insert index", lambda e, p: e.insert(p.entry, -1, p.return_spec(p.add.result(0))), OverflowError, None),
    ("insert block", lambda e, p: e.insert(p.add, 0, p.return_spec(p.add.result(0))), TypeError, "block"),
    ("insert_root spec", lambda e, p: e.insert_root(0, "func.return"), TypeError, "spec"),
    ("erase", lambda e, p: e.erase(p.entry), TypeError, "operation"),
    ("rewire index", lambda e, p: e.rewire_operand(p.add, -1, p.entry.argument(0)), OverflowError, None),
    ("rewire value", lambda e, p: e.rewire_operand(p.add, 0, p.add), TypeError, "value"),
    ("successor", lambda e, p: e.rewire_successor_argument(p.add, -1, 0, p.entry.argument(0)), OverflowError, None),
    ("successor argument", lambda e, p: e.rewire_successor_argument(p.add, 0, "0", p.entry.argument(0)), TypeError, "argument"),
    ("successor value", lambda e, p: e.rewire_successor_argument(p.add, 0, 0, p.add), TypeError, "value"),
    ("types str", lambda e, p: e.replace_result_types(p.add, "i32"), TypeError, "types"),
    ("types item", lambda e, p: e.replace_result_types(p.add, [p.add]), TypeError, "types"),
    ("types int", lambda e, p: e.replace_result_types(p.add, 3), TypeError, "types"),
    ("set value", lambda e, p: e.set_attribute(p.add, p.constant.attribute(0)), TypeError, "value"),
    ("remove name", lambda e, p: e.remove_attribute(p.add, 3), TypeError, "name"),
    ("replace from", lambda e, p: e.replace_all_uses(None, p.entry.argument(0)), TypeError, "from_"),
    ("compact argument", lambda e, p: e.compact_pools(1), TypeError, None),
    ("missing", lambda e, p: e.erase(), TypeError, None),
]


@pytest.mark.parametrize(("case", "call", "error", "argument"), ARGUMENT_ERRORS, ids=[c[0] for c in ARGUMENT_ERRORS])
def test_argument_errors(program, case, call, error, argument):
    before = snapshot(program.document)
    with program.document.edit() as e:
        with pytest.raises(error) as info:
            call(e, program)
        assert type(info.value) is error
        if argument is not None:
            assert f"argument '{argument}'" in str(info.value)
    assert revision(program.document) == before[0] + 1
    assert program.document.canonical_bytes() == before[1]


def test_arguments_are_converted_before_the_transaction_is_checked(program):
    edit = program.document.edit()
    with pytest.raises(TypeError):
        edit.erase(None)
    with pytest.raises(RuntimeError):
        edit.erase(program.add)


def test_keywords(program):
    with program.document.edit() as e:
        e.rewire_operand(operation=program.add, index=1, value=program.entry.argument(0))
        e.replace_all_uses(from_=program.constant.result(0), to=program.entry.argument(0))
        e.erase(operation=program.constant)
    assert program.entry.operation_count() == 2


OPERATION_SPEC_ERRORS = [
    ("attributes None", dict(attributes=None), "attributes"),
    ("properties None", dict(properties=None), "properties"),
    ("attributes str", dict(attributes="x"), "attributes"),
    ("attribute item", dict(attributes=[1]), "attributes"),
    ("operands str", dict(operands="x"), "operands"),
    ("operands item", dict(operands=[1]), "operands"),
    ("result_types item", dict(result_types=[None]), "result_types"),
    ("function_type", dict(function_type="() -> ()"), "function_type"),
    ("name", dict(name=3), "name"),
]


@pytest.mark.parametrize(("case", "change", "argument"), OPERATION_SPEC_ERRORS, ids=[c[0] for c in OPERATION_SPEC_ERRORS])
def test_operation_spec_argument_errors(program, case, change, argument):
    arguments = dict(name="func.return", operands=[], result_types=[], function_type=program.ret.function_type())
    arguments.update(change)
    with pytest.raises(TypeError, match=f"argument '{argument}'"):
        k.OperationSpec(**arguments)


def test_operation_spec_refuses_inputs_of_another_document(program):
    other = Program()
    function_type = program.ret.function_type()
    cases = [
        dict(operands=[other.add.result(0)]),
        dict(result_types=[other.add.result_type(0)]),
        dict(attributes=[k.AttributeSpecHandle(other.constant.attribute(0))]),
        dict(properties=[k.AttributeSpecHandle(other.constant.attribute(0))]),
    ]
    for change in cases:
        arguments = dict(name="func.return", operands=[], result_types=[], function_type=function_type)
        arguments.update(change)
        with pytest.raises(k.ForeignHandleError, match="^semantic handle belongs to another document$"):
            k.OperationSpec(**arguments)


def test_attribute_spec_argument_errors(program):
    with pytest.raises(TypeError, match="argument 'attribute'"):
        k.AttributeSpecHandle(program.add)
    with pytest.raises(TypeError, match="argument 'name'"):
        k.AttributeSpecHandle(program.constant.attribute(0), 3)
    with pytest.raises(TypeError):
        k.AttributeSpecHandle()
