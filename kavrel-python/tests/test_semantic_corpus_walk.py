"""Every document of the corpus, lowered best-effort under the baseline
registry, walked through its handles: no crash, and the walk agrees with
the operation table and with the canonical output in operation names and
counts."""

import collections
import pathlib

import pytest

import kavrel._kavrel as k
from test_document import sanitized

BASELINE = k.DialectRegistry.baseline()
# The corpus is walked in this many parts, one test each, so that no single
# test runs long.
SHARDS = 8
# Under the sanitizer runtime every call is many times slower: there every
# fourth file of each part is walked.
SANITIZED_STEP = 4
# Nested types and attributes are followed this deep; deeper nesting is
# still read at the top.
VIEW_DEPTH = 8


def walk_type(view, depth=0):
    kind = view.kind
    try:
        view.spelling
    except ValueError:
        # A nested view is printed; what lowering could not read (an invalid
        # type) has no printed form. Interned types keep their spelling.
        assert depth > 0
    view.integer_width, view.integer_signedness, view.float_name
    view.dimensions, view.scalable_dimensions, view.unranked
    if depth >= VIEW_DEPTH:
        return 1
    seen = 1
    nested = [view.element_type]
    if kind == "tuple":
        nested += [view.element(i) for i in range(view.element_count)]
    if kind == "function":
        nested += [view.input(i) for i in range(view.input_count)]
        nested += [view.result(i) for i in range(view.result_count)]
    for inner in nested:
        if inner is not None:
            seen += walk_type(inner, depth + 1)
    return seen


def walk_attribute(view, depth=0):
    view.kind, view.name, view.spelling
    view.string_value, view.float_value, view.boolean_value
    view.symbol_value, view.symbol_segments, view.payload_byte_length
    try:
        view.integer_value
    except ValueError:
        # Digits the interpreter's int refuses pass its error on unchanged.
        pass
    count = view.element_count
    if count is None or depth >= VIEW_DEPTH:
        return 1
    seen = 1
    for i in range(min(count, 64)):
        seen += walk_attribute(view.element(i), depth + 1)
    assert view.element(count) is None
    return seen


def walk_value(document, value, seen):
    assert value.kind in ("operation_result", "block_argument", "invalid")
    if value.kind == "invalid":
        assert value.valid is False and value.key is None and value.type_value is None
        with pytest.raises(k.StaleHandleError):
            document.uses(value)
        return
    assert value.valid
    assert value.key is not None
    # A block argument's location is printed, or told as written when it
    # did not lower; results have none.
    location = value.location
    if value.kind == "operation_result":
        assert location is None
    else:
        assert location is None or location.startswith("loc("), location
    type_view = value.type_value
    if type_view is not None:
        seen["types"] += walk_type(type_view)
    seen["values"] += 1


def walk_document(document):
    """Every operation reached from the roots, with everything it holds."""
    table = document.operation_table()
    seen = collections.Counter()
    names = collections.Counter()
    operations = set()
    stack = [table.operation(i) for i in range(table.count) if table.root_flags[i]]
    stack.reverse()
    while stack:
        op = stack.pop()
        assert op not in operations
        operations.add(op)
        names[op.name] += 1
        assert op.mnemonic == op.name
        op.symbol_name, op.signature, op.callee, op.callee_segments, op.callee_spelling
        op.source_range, op.is_unparsed, op.unparsed_text
        op.attribute_snapshot(), op.property_snapshot()
        seen["types"] += walk_type(op.function_type())
        for i in range(op.operand_count()):
            walk_value(document, op.operand(i), seen)
        for i in range(op.result_count()):
            result = op.result(i)
            assert result.defining_operation == op
            seen["types"] += walk_type(op.result_type(i))
            walk_value(document, result, seen)
        for i in range(op.attribute_count()):
            seen["attributes"] += walk_attribute(op.attribute(i))
        children = []
        for r in range(op.region_count()):
            region = op.region(r)
            assert region.parent_operation() == op
            seen["regions"] += 1
            for b in range(region.block_count()):
                block = region.block(b)
                assert block.parent_region() == region
                block.label
                seen["blocks"] += 1
                for a in range(block.argument_count()):
                    walk_value(document, block.argument(a), seen)
                children += [block.operation(o) for o in range(block.operation_count())]
        stack.extend(reversed(children))
    return table, names, operations, seen


def table_names(table):
    offsets = [int.from_bytes(table.name_offsets[i : i + 4], "little")
               for i in range(0, len(table.name_offsets), 4)]
    codes = [int.from_bytes(table.name_code[i : i + 4], "little")
             for i in range(0, len(table.name_code), 4)]
    distinct = [table.name_bytes[a:b].decode() for a, b in zip(offsets, offsets[1:])]
    return collections.Counter(distinct[c] for c in codes)


def check_file(path):
    result = k.parse_file(str(path), registry=BASELINE).lower_best_effort()
    document = result.document
    table, names, operations, seen = walk_document(document)
    # Every live operation is reached exactly once from the roots.
    assert len(operations) == table.count
    assert operations == {table.operation(i) for i in range(table.count)}
    assert names == table_names(table)
    try:
        canonical = document.canonical_bytes()
    except ValueError:
        # An incomplete or invalid document has no canonical output.
        return names, False
    again = k.parse_bytes(canonical).lower_best_effort().document
    assert table_names(again.operation_table()) == names
    return names, True


def corpus_files(corpus_dir, shard):
    files = sorted((corpus_dir / "mlir").rglob("*.mlir"))
    part = [f for i, f in enumerate(files) if i % SHARDS == shard]
    return part[:: SANITIZED_STEP if sanitized() else 1]


@pytest.mark.parametrize("shard", range(SHARDS))
def test_corpus_documents_walk_through_handles(corpus_dir, shard):
    files = corpus_files(corpus_dir, shard)
    assert files
    compared = 0
    for path in files:
        _, printed = check_file(path)
        compared += printed
    # Some documents of every part are complete and print canonically.
    assert compared > 0


# Files of generic/ are valid MLIR in generic form: nearly all lower
# completely (lowering still reports a few forms it does not read, such as
# successor operands of generic branches under the baseline registry), so
# the canonical output is compared for most of them. A sample keeps the
# test short.
GENERIC_SAMPLE_STEP = 25


def test_generic_corpus_sample_agrees_with_canonical_output(corpus_dir):
    step = GENERIC_SAMPLE_STEP * (SANITIZED_STEP if sanitized() else 1)
    files = sorted((corpus_dir / "generic").rglob("*.mlir"))[::step]
    assert files
    printed = 0
    for path in files:
        names, complete = check_file(path)
        assert sum(names.values()) > 0
        printed += complete
    assert printed >= len(files) * 9 // 10
