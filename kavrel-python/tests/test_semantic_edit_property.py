"""Random edit transactions on documents of the corpus, built from their own
handles and views, some failing on purpose: after each, the document either
changed as a whole (revision one higher, it verifies, and its canonical text
lowers again into an equal document) or not at all (revision and canonical
text as before)."""

import random

import pytest

import kavrel._kavrel as k
from test_document import sanitized

BASELINE = k.DialectRegistry.baseline()
# Most files of the corpus hold custom forms that the baseline registry does
# not know, so they lower incomplete and cannot be edited; of the documents
# that lower completely, verify and print, every STEP-th is edited.
STEP = 30 if sanitized() else 6
TRANSACTIONS = 4
COMMANDS = 5


class Abort(Exception):
    pass


def operations(document):
    table = document.operation_table()
    return [table.operation(i) for i in range(table.count)]


def values_of(operation):
    values = [operation.result(i) for i in range(operation.result_count())]
    for r in range(operation.region_count()):
        region = operation.region(r)
        for b in range(region.block_count()):
            block = region.block(b)
            values += [block.argument(i) for i in range(block.argument_count())]
    return values


def copy_spec(operation):
    """An OperationSpec that inserts a copy of a regionless operation."""
    return k.OperationSpec(
        operation.name,
        [operation.operand(i) for i in range(operation.operand_count())],
        [operation.result_type(i) for i in range(operation.result_count())],
        operation.function_type(),
        [k.AttributeSpecHandle(operation.attribute(i)) for i in range(operation.attribute_count())],
    )


def queue_random_command(rng, edit, ops, values):
    operation = rng.choice(ops)
    choice = rng.randrange(8)
    if choice == 0:
        edit.erase(operation)
    elif choice == 1 and operation.attribute_count():
        source = rng.choice(ops)
        if source.attribute_count():
            attribute = source.attribute(rng.randrange(source.attribute_count()))
            # A name the operation has is replaced in place; a new one is
            # appended, so it sorts last here as lowering sorts a dictionary.
            name = rng.choice([operation.attribute(0).name, "zz_kv_note"])
            edit.set_attribute(operation, k.AttributeSpecHandle(attribute, name))
    elif choice == 2 and operation.attribute_count():
        edit.remove_attribute(operation, operation.attribute(0).name)
    elif choice == 3 and operation.operand_count() and values:
        edit.rewire_operand(operation, rng.randrange(operation.operand_count()), rng.choice(values))
    elif choice == 4 and operation.result_count():
        value = operation.result(0)
        edit.replace_all_uses(value, value)
    elif choice == 5:
        edit.compact_pools()
    elif choice == 6 and operation.region_count() == 0:
        parent = None
        for candidate in ops:
            for r in range(candidate.region_count()):
                region = candidate.region(r)
                for b in range(region.block_count()):
                    block = region.block(b)
                    for i in range(block.operation_count()):
                        if block.operation(i) == operation:
                            parent = (block, i)
        if parent is not None:
            block, index = parent
            edit.insert(block, rng.randrange(index + 1), copy_spec(operation))
    elif choice == 7 and operation.result_count():
        edit.replace_result_types(operation, [operation.result_type(i) for i in range(operation.result_count())])


def check_transaction(rng, document):
    revision = document.operation_table().revision
    text = document.canonical_bytes()
    ops = operations(document)
    if not ops:  # earlier transactions erased every operation
        return False
    values = [v for op in rng.sample(ops, min(len(ops), 20)) for v in values_of(op)]
    aborted = rng.random() < 0.15
    try:
        with document.edit() as edit:
            for _ in range(rng.randrange(1, COMMANDS + 1)):
                queue_random_command(rng, edit, ops, values)
            if aborted:
                raise Abort()
        committed = True
    except Abort:
        committed = False
    except (k.SemanticEditError, k.StaleHandleError, k.SemanticVerificationError,
            k.StructuralVerificationError) as error:
        assert not isinstance(error, Abort)
        committed = False
    if not committed:
        assert document.operation_table().revision == revision
        assert document.canonical_bytes() == text
        return False
    assert document.operation_table().revision == revision + 1
    document.validate_structure()
    document.verify_semantics()
    printed = document.canonical_bytes()
    again = k.parse_bytes(printed, registry=BASELINE).lower_strict(retention="semantic").document
    assert again.structurally_equal(document)
    return True


def editable_documents(corpus_dir):
    for path in sorted((corpus_dir / "mlir").rglob("*.mlir")):
        result = k.parse_file(str(path), registry=BASELINE).lower_best_effort(retention="semantic")
        document = result.document
        if document is None or not document.semantically_complete:
            continue
        try:
            document.verify_semantics()
            reread = k.parse_bytes(document.canonical_bytes(), registry=BASELINE).lower_strict(
                retention="semantic"
            )
        except (ValueError, k.SemanticVerificationError, k.StructuralVerificationError):
            continue
        if reread.document is None or not operations(document):
            continue
        yield document


def test_random_transactions_change_a_document_wholly_or_not_at_all(corpus_dir):
    rng = random.Random(27)
    documents = committed = refused = 0
    for document in list(editable_documents(corpus_dir))[::STEP]:
        documents += 1
        for _ in range(TRANSACTIONS):
            if not operations(document):
                # Committed erasures emptied a small document: nothing is left to edit.
                break
            if check_transaction(rng, document):
                committed += 1
            else:
                refused += 1
    assert documents >= 5
    assert committed > 0 and refused > 0
