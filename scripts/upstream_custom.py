"""The custom-syntax half of scripts/upstream_check.py (run it with --custom).

Each `// -----` chunk of the custom-syntax corpus that mlir-opt accepts and that
lowers strictly under the registry of all presets is printed eight ways
(canonical, custom, and source-preserving after six edits: a no-op edit of
every `func.func`, an attribute added to every `func.func`, to every other
operation that holds regions, and to every operation, one discardable
attribute removed from every operation that holds one, and a property set on
every operation that upstream gives properties); mlir-opt must read each
output as the same program as the chunk edited the same way. A
source-preserving output that Kavrel refuses to write is counted apart.
"""

import collections
import re
import sys
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import kavrel._kavrel as kavrel
from kavrel.config import RegistryConfig
from upstream_check import (CHUNK_MARKER, CUSTOM_DIFFERENCES, FORMS, NOT_STRICT,
                            ORIGINAL_REJECTED, SAME, first_difference, first_error,
                            pick_sample, read_table, upstream_generic_batch)
from upstream_generic_text import property_names, without_first_attributes

KAVREL_RAISED = "kavrel raised"
# How much of an error the table keeps: enough to recognise it.
TABLE_DETAIL = 100
# Outcomes that leave a chunk out of the share.
LEFT_OUT = {NOT_STRICT, ORIGINAL_REJECTED}

# Why upstream reads an output differently, recognised from mlir-opt's first
# error or the first line that differs (`found`, searched in that text) and
# from our output (`ours`, or None for any); the first rule that fits names
# the cause, with `\1` standing for the first group of `found`.
INLINE_SUCCESSOR_ARGUMENTS = r"\[[^\]]*\^[\w$.-]+ : \("
CAUSES = (
    (r"attribute 'sym_name' failed to satisfy constraint: string attribute", None,
     "symbol name stored as a symbol reference"),
    (r"kavrel\.unparsed", None, "placeholder type where lowering knows no type"),
    (r"expected ',' or '\]'|expected \d+ operand types? +but had \d+",
     INLINE_SUCCESSOR_ARGUMENTS, "successor arguments written with the successor"),
    (r"expects different type than prior uses|expected \d+ operand types? +but had \d+", None,
     "operand types of a custom form that differ from the values' types"),
    (r"region with 1 blocks", None, "region without its block"),
    (r"'(?:func\.func|builtin\.module)' op requires one region", None,
     "declaration without its region"),
    (r"requires one region|expected \d+ regions|expects regions to end with|"
     r"block with no terminator|leave out a region or terminator", None,
     "region or terminator that a custom form implies, left out of its generic form"),
    (r"specified in attribute 'operandSegmentSizes'", None,
     "operand segment sizes that a custom form implies, left out of its generic form"),
    (r"requires attribute|must be specified if and only if|Iterator type should be an enum",
     None, "attribute that a custom form implies, left out of its generic form or misread"),
    (r"PLEASE submit a bug report", None, "mlir-opt crashes on the output"),
    (r"failed to satisfy constraint: i\d+ dense array attribute", None,
     "array where upstream reads a dense array"),
    (r"failed verification: (.*)", None, r"no-op edit refused by verification: \1"),
)

_REGISTRY = None


def all_presets():
    """The registry of every preset (built once per worker process)."""
    global _REGISTRY
    if _REGISTRY is None:
        names = kavrel.DialectRegistry.preset_names()
        _REGISTRY = kavrel.DialectRegistry.from_config(RegistryConfig(presets=list(names)))
    return _REGISTRY


def split_chunks(text):
    """The chunks of a split input file, as mlir-opt's --split-input-file
    cuts them: the text between lines that begin with `// -----`."""
    return CHUNK_MARKER.split(text)


def classify(form, kind, message, ours):
    for found, in_ours, cause in CAUSES:
        match = re.search(found, message)
        if match and (in_ours is None or re.search(in_ours, ours)):
            return match.expand(cause)
    general = re.sub(r"'[^']*'|\"[^\"]*\"|`[^`]*`", "'_'", message)
    general = re.sub(r"\d+", "N", general)
    return f"{form} output {kind}: {general[:100]}"


def preserving_after_edit(document):
    """Source-preserving output after every func.func's first attribute is
    set to its own value."""
    functions = document.query(kavrel.ops().filter(kavrel.op("func.func")))
    with document.edit() as edit:
        for function in functions:
            if function.attribute_count():
                edit.set_attribute(function, kavrel.AttributeSpecHandle(function.attribute(0)))
    return document.preserving_bytes()


# The attribute the annotated output adds to every function, and its entry
# in mlir-opt's generic printing (inherent attributes are properties there, so
# the dictionary holds discardable attributes only): alone, first or later.
# The property output sets a property of that name, which upstream keeps only
# on an operation it does not know (among the properties, `<{...}>`).
NOTE = "kavrel.note"
NOTE_ENTRY = re.compile(rb' <?\{kavrel\.note = "(?:[^"\\]|\\.)*"\}>?'
                        rb'|kavrel\.note = "(?:[^"\\]|\\.)*", '
                        rb'|, kavrel\.note = "(?:[^"\\]|\\.)*"')
# The message of a source-preserving output that Kavrel refuses to write.
REFUSAL = re.compile(r"^cannot preserve `([^`]*)` at line \d+: (.*)$")
# Upstream's message for a property set on an operation without properties.
EMPTY_PROPERTIES = re.compile(rb"for op (\S+): this operation has empty properties")


def lowered(text):
    return kavrel.parse_bytes(text, registry=all_presets()).lower_strict("hybrid").document


def operations_of(document):
    table = document.operation_table()
    return [table.operation(index) for index in range(table.count)]


def note_value(operations):
    """The name of the document's first symbol (a string attribute), which
    the added attributes hold; None when no symbol names a string."""
    names = (op.attribute_by_name("sym_name") for op in operations)
    return next((found for found in names if found is not None), None)


def annotated(text):
    """Source-preserving output after every func.func gets the attribute
    `kavrel.note` holding its name, of a document lowered anew from `text`."""
    document = lowered(text)
    functions = document.query(kavrel.ops().filter(kavrel.op("func.func")))
    with document.edit() as edit:
        for function in functions:
            name = function.attribute_by_name("sym_name")
            if name is not None:
                edit.set_attribute(function, kavrel.AttributeSpecHandle(name, NOTE))
    return document.preserving_bytes()


def noted(text, chosen, as_property=False):
    """Source-preserving output after every operation that `chosen` accepts
    gets the attribute (or property) `kavrel.note` holding the name of the
    document's first symbol; the text unchanged when no operation is chosen
    or no symbol names a string."""
    document = lowered(text)
    operations = operations_of(document)
    value = note_value(operations)
    holders = [op for op in operations if chosen(op)]
    if value is None or not holders:
        return text
    with document.edit() as edit:
        for operation in holders:
            if as_property:
                edit.set_property(operation, kavrel.AttributeSpecHandle(value, NOTE))
            else:
                edit.set_attribute(operation, kavrel.AttributeSpecHandle(value, NOTE))
    return document.preserving_bytes()


def noted_regions(text):
    """Every operation that holds regions, other than a function or module."""
    return noted(text, lambda op: op.region_count() and
                 op.name not in ("func.func", "builtin.module"))


def without_first_discardable(text, inherent):
    """Source-preserving output after every operation loses the first by name
    of its attributes that upstream holds as discardable ones (those not
    among `inherent`, the properties upstream gives operations of its name),
    and the names removed, sorted."""
    document = lowered(text)
    chosen = []
    for operation in operations_of(document):
        own = inherent.get(operation.name, set())
        names = [name for name, _ in operation.attribute_snapshot() if name not in own]
        if names:
            chosen.append((operation, min(names)))
    if not chosen:
        return text, []
    with document.edit() as edit:
        for operation, name in chosen:
            edit.remove_attribute(operation, name)
    return document.preserving_bytes(), sorted(name for _, name in chosen)


def without_notes(printed):
    return NOTE_ENTRY.sub(b"", printed)


# Which operation names upstream gives properties, as far as this process
# has asked: a property it does not define is then dropped, not refused.
_WITH_PROPERTIES = {}


def property_probes(operations):
    """The names not yet asked about, and a text per name that sets the
    property on an operation of that name."""
    names = sorted({op.name for op in operations} - _WITH_PROPERTIES.keys())
    names = [name for name in names if '"' not in name and "\\" not in name]
    return names, [f'"{name}"() <{{{NOTE} = "n"}}> : () -> ()\n'.encode() for name in names]


def note_probes(names, outcomes):
    for name, (code, _, errors) in zip(names, outcomes):
        _WITH_PROPERTIES[name] = code == 0 or not EMPTY_PROPERTIES.search(errors)


def produce(form, producer):
    """The output, or the exception that producing it raised."""
    try:
        return producer()
    except Exception as error:
        return error


def not_produced(form, error):
    """The status of an output that was not produced: a refusal to write
    source-preserving output, or a failure."""
    message = str(error).splitlines()[0] if str(error) else type(error).__name__
    refused = REFUSAL.match(message) if isinstance(error, ValueError) else None
    if refused:
        return ("refused", refused.group(1), f"{refused.group(1)}: {refused.group(2)}")
    # The owner of a handle numbers documents in the order a process made
    # them, which differs between runs; the table keeps what does not.
    message = re.sub(r", owner: \d+", "", message)
    cause = classify(form, "not produced", f"{type(error).__name__}: {message}", "")
    return ("differs", cause, message, operation_named(message))


def operation_named(detail):
    """The operation a mismatch names: in upstream's message, or the first
    one on the line that differs."""
    found = re.search(r"'([\w$.-]+\.[\w$.-]+)' op\b", detail) or \
        re.search(r'"([\w$.-]+\.[\w$.-]+)"\(', detail) or \
        re.search(r"`([\w$.-]+\.[\w$.-]+)`", detail)
    if found:
        return found.group(1)
    return "(a value's type)" if "use of value" in detail else "(none named)"


def compared(form, ours, expected, outcome):
    """The status of a produced output: ("same",), or ("differs", cause,
    detail, operation)."""
    code, printed, errors = outcome
    if form in ("annotated", "regions", "set", "property"):
        printed = without_notes(printed)
    ours_text = ours.decode(errors="replace")
    if code != 0:
        message = first_error(errors)
        return ("differs", classify(form, "rejected", message, ours_text), message,
                operation_named(message))
    if printed != expected:
        difference = first_difference(expected, printed)
        return ("differs", classify(form, "read differently", difference, ours_text), difference,
                operation_named(difference))
    return ("same",)


def check_group(job):
    """The outcome of each chunk of a group: (name, outcome, detail, the
    status of each output). mlir-opt reads the group's chunks in one run
    and every output of them in another (starting it costs more than
    reading most chunks)."""
    mlir_opt, group = job
    results = {}
    checked = []
    for name, text in group:
        try:
            document = lowered(text)
        except Exception as error:  # a crash of the module is a finding too
            results[name] = (name, KAVREL_RAISED, repr(error)[:300], {})
            continue
        if document is None:
            results[name] = (name, NOT_STRICT, "", {})
            continue
        checked.append((name, text, document))
    probed, probes = property_probes(
        [operation for _, _, document in checked for operation in operations_of(document)])
    first = upstream_generic_batch(mlir_opt, [text for _, text, _ in checked] + probes)
    note_probes(probed, first[len(checked):])
    pending = []
    for (name, text, document), outcome in zip(checked, first):
        if outcome[0] != 0:
            results[name] = (name, ORIGINAL_REJECTED, first_error(outcome[2]), {})
        else:
            pending.append(edited_outputs(name, text, document, outcome))
    texts = list(dict.fromkeys(text for chunk in pending for text in chunk["texts"]))
    read = dict(zip(texts, upstream_generic_batch(mlir_opt, texts)))
    for chunk in pending:
        results[chunk["name"]] = compared_outputs(chunk, read)
    return [results[name] for name, _ in group]


def edited_outputs(name, text, document, first):
    """The outputs of a chunk that mlir-opt accepts (`first`: its reading of
    the chunk), the statuses known before mlir-opt reads them, and the
    texts it has to read."""
    original = first[1]
    removed = produce("removed", lambda: without_first_discardable(text, property_names(
        original.decode(errors="surrogateescape"))))
    outputs = {
        "canonical": produce("canonical", document.canonical_bytes),
        "custom": produce("custom", document.custom_bytes),
        "preserving": produce("preserving", lambda: preserving_after_edit(document)),
        "annotated": produce("annotated", lambda: annotated(text)),
        "regions": produce("regions", lambda: noted_regions(text)),
        "set": produce("set", lambda: noted(text, lambda op: True)),
        "removed": removed if isinstance(removed, Exception) else removed[0],
        "property": produce("property", lambda: noted(
            text, lambda op: _WITH_PROPERTIES.get(op.name, False), as_property=True)),
    }
    # The expected program after the removals: the chunk's printing with the
    # same attributes taken out by hand.
    statuses = {}
    by_hand = None
    if not isinstance(removed, Exception) and removed[1]:
        by_hand = without_first_attributes(original.decode(errors="surrogateescape"))
        if by_hand is None or sorted(by_hand[1]) != removed[1]:
            statuses["removed"] = (
                "differs", "removed output: the attributes removed are not upstream's "
                "discardable ones", f"removed {removed[1][:4]}, upstream holds "
                f"{sorted(by_hand[1])[:4] if by_hand else None}", "(none named)")
            by_hand = None
        else:
            by_hand = by_hand[0].encode(errors="surrogateescape")
    texts = [ours for ours in outputs.values() if isinstance(ours, bytes) and ours != text]
    if by_hand is not None:
        texts.append(by_hand)
    return {"name": name, "text": text, "first": first, "outputs": outputs,
            "by_hand": by_hand, "statuses": statuses, "texts": texts}


def compared_outputs(chunk, read):
    """The chunk's outcome once mlir-opt has read its outputs (`read`: its
    reading of each text)."""
    def reading(text):
        return chunk["first"] if text == chunk["text"] else read[text]

    statuses = chunk["statuses"]
    expected = {form: chunk["first"][1] for form in FORMS}
    if chunk["by_hand"] is not None:
        code, printed, _ = reading(chunk["by_hand"])
        if code != 0:
            statuses["removed"] = ("left out", "upstream refuses the chunk with the attributes "
                                   "removed by hand")
        expected["removed"] = printed
    for form in FORMS:
        ours = chunk["outputs"][form]
        if form in statuses:
            continue
        if isinstance(ours, Exception):
            statuses[form] = not_produced(form, ours)
        else:
            statuses[form] = compared(form, ours, expected[form], reading(ours))
    return (chunk["name"], *outcome_of(statuses), statuses)


def outcome_of(statuses):
    """The chunk's outcome and the table's detail: the cause of the first
    output that differs, else the first refusal; the outputs that differ,
    then those refused (`refused:form`); the start of each one's detail."""
    differing = [form for form in FORMS if statuses[form][0] == "differs"]
    refused = [form for form in FORMS if statuses[form][0] == "refused"]
    if not differing and not refused:
        return SAME, ""
    if differing:
        outcome = statuses[differing[0]][1]
    else:
        outcome = f"refused: {statuses[refused[0]][2]}"
    forms = ",".join(differing + [f"refused:{form}" for form in refused])
    # The table is tab-separated.
    detail = "; ".join(f"{form}: {statuses[form][2][:160]}" for form in differing + refused)
    return outcome, f"{forms}\t{detail.replace(chr(9), ' ')}"


# How many chunks a worker checks together.
GROUP = 24


def chunks_of(directory):
    """(name, text) of every chunk: the file's path relative to the directory
    and the chunk's number, as the generic corpus names them."""
    root = Path(directory)
    for path in sorted(root.rglob("*.mlir")):
        relative = path.relative_to(root).as_posix()
        for index, text in enumerate(split_chunks(path.read_bytes())):
            yield f"{relative}.{index:03d}", text


def run(arguments, mlir_opt):
    chunks = list(chunks_of(arguments.directory))
    if not chunks:
        print(f"upstream_check: no .mlir files under {arguments.directory}", file=sys.stderr)
        return 2
    if arguments.write_table and arguments.sample:
        print("upstream_check: --write-table needs a full run (no --sample)", file=sys.stderr)
        return 2
    chunks = pick_sample(chunks, arguments)
    outcomes = {}
    statuses = {}
    jobs = [(mlir_opt, chunks[at:at + GROUP]) for at in range(0, len(chunks), GROUP)]
    with ProcessPoolExecutor(max_workers=arguments.jobs) as pool:
        for group in pool.map(check_group, jobs):
            for name, outcome, detail, status in group:
                outcomes[name] = (outcome, detail)
                statuses[name] = status
    report(outcomes, statuses, arguments, mlir_opt)
    table_path = arguments.known or CUSTOM_DIFFERENCES
    if arguments.write_table:
        write_table(table_path, outcomes)
        print(f"wrote {table_path}")
        return 0
    return compare_with_table(outcomes, read_table(table_path))


def report(outcomes, statuses, arguments, mlir_opt):
    tally = collections.Counter(outcome for outcome, _ in outcomes.values())
    checked = {name: entry for name, entry in outcomes.items() if entry[0] not in LEFT_OUT}
    print(f"{len(outcomes)} chunks of {arguments.directory} with {mlir_opt}: "
          f"{tally[NOT_STRICT]} do not lower strictly under every preset, "
          f"{tally[ORIGINAL_REJECTED]} more are refused by mlir-opt, {len(checked)} checked")
    if not checked:
        return
    print("upstream reads the same program as from the chunk edited alike, from")
    for form in FORMS:
        kinds = collections.Counter(statuses[name][form][0] for name in checked)
        others = ", ".join(f"{kinds[kind]} {kind}" for kind in ("refused", "left out")
                           if kinds[kind])
        print(f"  the {form + ' output:':18s}{share(kinds['same'], len(checked))}"
              + (f"; {others}" if others else ""))
    print(f"  {'all eight:':22s}{share(tally[SAME], len(checked))}")
    unrefused = sum(1 for name in checked
                    if all(status[0] != "differs" for status in statuses[name].values()))
    print(f"  {'none differs:':22s}{share(unrefused, len(checked))} (refusals aside)")
    differing = collections.Counter(outcome for outcome, _ in checked.values() if outcome != SAME)
    if differing:
        print("chunks that differ or are refused, by cause (of the first output that differs):")
    examples = collections.defaultdict(list)
    for name, (outcome, detail) in sorted(checked.items()):
        examples[outcome].append((name, detail))
    for cause, count in differing.most_common():
        print(f"{count:7d}  {cause}")
        for name, detail in examples[cause] if arguments.verbose else examples[cause][:2]:
            print(f"           {name}: {detail.replace(chr(9), ': ')[:240]}")
    report_by_operation({name: statuses[name] for name in checked})


def report_by_operation(statuses):
    """Per operation, the chunks whose output differs (d) or is refused (r)
    there, per output."""
    counts = collections.defaultdict(collections.Counter)
    for status in statuses.values():
        for form, entry in status.items():
            if entry[0] == "differs":
                counts[entry[3]][form, "d"] += 1
            elif entry[0] == "refused":
                counts[entry[1]][form, "r"] += 1
    if not counts:
        return
    print("mismatches (d) and refusals (r) by operation and output (chunks; the operation "
          "upstream's message or the first differing line names):")
    print(f"  {'operation':40s}" + "".join(f"{form[:10]:>11s}" for form in FORMS))
    for operation, count in sorted(counts.items(), key=lambda item: (-item[1].total(), item[0])):
        cells = []
        for form in FORMS:
            differs, refused = count[form, "d"], count[form, "r"]
            cells.append("" if not differs and not refused else
                         f"{differs}d" if not refused else
                         f"{refused}r" if not differs else f"{differs}d{refused}r")
        print(f"  {operation[:40]:40s}" + "".join(f"{cell:>11s}" for cell in cells))


def share(count, total):
    return f"{count:6d} of {total} ({100.0 * count / total:.1f}%)"


def write_table(path, outcomes):
    with open(path, "w", encoding="utf-8") as table:
        table.write(
            "# Chunks of the custom-syntax corpus (relative to ../shared/corpus/mlir, with the\n"
            "# chunk's number) that mlir-opt accepts and that lower strictly under the registry\n"
            "# of all presets, but whose canonical, custom or source-preserving output (after a\n"
            "# no-op edit of every func.func, after an attribute is added to every func.func, to\n"
            "# every other operation that holds regions or to every operation, after one is\n"
            "# removed from every operation, or after a property is set on every operation)\n"
            "# mlir-opt refuses or reads as another program than the chunk edited alike, or\n"
            "# whose source-preserving output Kavrel refuses to write: the cause (of the first\n"
            "# output that differs, else the first refusal), the outputs that differ and those\n"
            "# refused (`refused:form`), and the start of the first one's error or difference.\n"
            "# Written by `scripts/upstream_check.py --custom --write-table`, read by\n"
            "# `scripts/upstream_check.py --custom`.\n")
        for name, (outcome, detail) in sorted(outcomes.items()):
            if outcome not in LEFT_OUT and outcome != SAME:
                forms, _, first = detail.partition("\t")
                first = first.split("; ")[0][:TABLE_DETAIL]
                table.write(f"{name}\t{outcome}\t{forms}\t{first}\n")


def compare_with_table(outcomes, table):
    unexplained = []
    for name, (outcome, detail) in sorted(outcomes.items()):
        listed = table.get(name)
        if outcome in LEFT_OUT:
            if listed is not None:
                unexplained.append(f"{name}: listed, but now {outcome}")
        elif outcome == SAME:
            if listed is not None:
                unexplained.append(f"{name}: listed, but upstream now reads it the same")
        elif listed is None:
            unexplained.append(f"{name}: not listed: {outcome}")
        elif listed[0] != outcome:
            unexplained.append(f"{name}: listed as {listed[0]!r}, now {outcome!r}")
        else:
            forms = detail.partition("\t")[0]
            listed_forms = listed[1].partition("\t")[0]
            if listed_forms != forms:
                unexplained.append(f"{name}: listed for {listed_forms}, now {forms}")
    for line in unexplained:
        print(f"unexplained: {line}")
    if unexplained:
        print("(after a change that explains them: scripts/dev python3.14 "
              "scripts/upstream_check.py --custom --write-table)")
    return 1 if unexplained else 0
