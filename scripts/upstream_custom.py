"""The custom-syntax half of scripts/upstream_check.py (run it with --custom).

Each `// -----` chunk of the custom-syntax corpus that mlir-opt accepts and that
lowers strictly under the registry of all presets is printed five ways
(canonical, custom, source-preserving after a no-op edit of every `func.func`,
source-preserving after an attribute is added to every `func.func`, and
source-preserving after an attribute is added to every other operation that
holds regions); mlir-opt must read each output as the same program as the
chunk, the added attributes aside.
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
                            pick_sample, read_table, upstream_generic)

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
NOTE = "kavrel.note"
NOTE_ENTRY = re.compile(rb' \{kavrel\.note = "(?:[^"\\]|\\.)*"\}'
                        rb'|kavrel\.note = "(?:[^"\\]|\\.)*", '
                        rb'|, kavrel\.note = "(?:[^"\\]|\\.)*"')


def annotated(text):
    """Source-preserving output after every func.func gets the attribute
    `kavrel.note` holding its name, of a document lowered anew from `text`."""
    document = kavrel.parse_bytes(text, registry=all_presets()).lower_strict("hybrid").document
    functions = document.query(kavrel.ops().filter(kavrel.op("func.func")))
    with document.edit() as edit:
        for function in functions:
            name = function.attribute_by_name("sym_name")
            if name is not None:
                edit.set_attribute(function, kavrel.AttributeSpecHandle(name, NOTE))
    return document.preserving_bytes()


def noted_regions(text):
    """Source-preserving output after every operation that holds regions,
    other than a function or module, gets the attribute `kavrel.note`
    holding the name of the document's first symbol (its text unchanged
    when no operation holds regions or no symbol names a string)."""
    document = kavrel.parse_bytes(text, registry=all_presets()).lower_strict("hybrid").document
    table = document.operation_table()
    operations = [table.operation(index) for index in range(table.count)]
    names = (op.attribute_by_name("sym_name") for op in operations)
    name = next((found for found in names if found is not None), None)
    holders = [op for op in operations
               if op.region_count() and op.name not in ("func.func", "builtin.module")]
    if name is None or not holders:
        return text
    with document.edit() as edit:
        for operation in holders:
            edit.set_attribute(operation, kavrel.AttributeSpecHandle(name, NOTE))
    return document.preserving_bytes()


def without_notes(printed):
    return NOTE_ENTRY.sub(b"", printed)


def read_output(mlir_opt, form, produce, original, text, seen):
    """(None, "") when upstream reads the output as `original`; else its cause
    and a detail."""
    try:
        ours = produce()
    except Exception as error:
        message = str(error).splitlines()[0] if str(error) else type(error).__name__
        # The owner of a handle numbers documents in the order a process made
        # them, which differs between runs; the table keeps what does not.
        message = re.sub(r", owner: \d+", "", message)
        return classify(form, "not produced", f"{type(error).__name__}: {message}", ""), message
    if ours not in seen:
        # An output equal to the chunk (preserving output without edits)
        # needs no second run.
        seen[ours] = (0, original, b"") if ours == text else upstream_generic(mlir_opt, text=ours)
    code, printed, errors = seen[ours]
    if form in ("annotated", "regions"):
        printed = without_notes(printed)
    ours_text = ours.decode(errors="replace")
    if code != 0:
        message = first_error(errors)
        return classify(form, "rejected", message, ours_text), message
    if printed != original:
        difference = first_difference(original, printed)
        return classify(form, "read differently", difference, ours_text), difference
    return None, ""


def check_chunk(job):
    mlir_opt, name, text = job
    try:
        lowered = kavrel.parse_bytes(text, registry=all_presets()).lower_strict("hybrid")
    except Exception as error:  # a crash of the module is a finding too
        return name, KAVREL_RAISED, repr(error)[:300]
    document = lowered.document
    if document is None:
        return name, NOT_STRICT, ""
    code, original, errors = upstream_generic(mlir_opt, text=text)
    if code != 0:
        return name, ORIGINAL_REJECTED, first_error(errors)
    producers = {
        "canonical": document.canonical_bytes,
        "custom": document.custom_bytes,
        "preserving": lambda: preserving_after_edit(document),
        "annotated": lambda: annotated(text),
        "regions": lambda: noted_regions(text),
    }
    seen = {}
    causes = []
    for form in FORMS:
        cause, detail = read_output(mlir_opt, form, producers[form], original, text, seen)
        if cause is not None:
            causes.append((form, cause, detail))
    if not causes:
        return name, SAME, ""
    # The table is tab-separated.
    detail = "; ".join(f"{form}: {detail[:160]}" for form, _, detail in causes).replace("\t", " ")
    forms = ",".join(form for form, _, _ in causes)
    return name, causes[0][1], f"{forms}\t{detail}"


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
    jobs = [(mlir_opt, name, text) for name, text in chunks]
    with ProcessPoolExecutor(max_workers=arguments.jobs) as pool:
        for name, outcome, detail in pool.map(check_chunk, jobs, chunksize=16):
            outcomes[name] = (outcome, detail)
    report(outcomes, arguments, mlir_opt)
    table_path = arguments.known or CUSTOM_DIFFERENCES
    if arguments.write_table:
        write_table(table_path, outcomes)
        print(f"wrote {table_path}")
        return 0
    return compare_with_table(outcomes, read_table(table_path))


def report(outcomes, arguments, mlir_opt):
    tally = collections.Counter(outcome for outcome, _ in outcomes.values())
    checked = {name: entry for name, entry in outcomes.items() if entry[0] not in LEFT_OUT}
    print(f"{len(outcomes)} chunks of {arguments.directory} with {mlir_opt}: "
          f"{tally[NOT_STRICT]} do not lower strictly under every preset, "
          f"{tally[ORIGINAL_REJECTED]} more are refused by mlir-opt, {len(checked)} checked")
    if not checked:
        return
    print("upstream reads the same program as from the chunk, from")
    for form in FORMS:
        same = sum(1 for outcome, detail in checked.values()
                   if outcome == SAME or form not in detail.partition("\t")[0].split(","))
        print(f"  the {form} output: {share(same, len(checked))}")
    print(f"  all five:           {share(tally[SAME], len(checked))}")
    differing = collections.Counter(outcome for outcome, _ in checked.values() if outcome != SAME)
    if differing:
        print("chunks that differ, by cause (of the first output that differs):")
    examples = collections.defaultdict(list)
    for name, (outcome, detail) in sorted(checked.items()):
        examples[outcome].append((name, detail))
    for cause, count in differing.most_common():
        print(f"{count:7d}  {cause}")
        for name, detail in examples[cause] if arguments.verbose else examples[cause][:2]:
            print(f"           {name}: {detail.replace(chr(9), ': ')[:240]}")


def share(count, total):
    return f"{count:6d} of {total} ({100.0 * count / total:.1f}%)"


def write_table(path, outcomes):
    with open(path, "w", encoding="utf-8") as table:
        table.write(
            "# Chunks of the custom-syntax corpus (relative to ../shared/corpus/mlir, with the\n"
            "# chunk's number) that mlir-opt accepts and that lower strictly under the registry\n"
            "# of all presets, but whose canonical, custom or source-preserving output (after a\n"
            "# no-op edit of every func.func, after an attribute is added to every func.func, or\n"
            "# after one is added to every other operation that holds regions) mlir-opt refuses\n"
            "# or reads as another program: the\n"
            "# cause (of the first output that differs), the outputs that differ and the start\n"
            "# of the first one's error or difference. Written by `scripts/upstream_check.py\n"
            "# --custom --write-table`, read by `scripts/upstream_check.py --custom`.\n")
        for name, (outcome, detail) in sorted(outcomes.items()):
            if outcome not in LEFT_OUT and outcome != SAME:
                forms, _, first = detail.partition("\t")
                first = first.split("; ")[0][:TABLE_DETAIL]
                table.write(f"{name}\t{outcome}\t{forms}\t{first}\n")


def compare_with_table(outcomes, table):
    unexplained = []
    for name, (outcome, _) in sorted(outcomes.items()):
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
    for line in unexplained:
        print(f"unexplained: {line}")
    if unexplained:
        print("(after a change that explains them: scripts/dev python3.14 "
              "scripts/upstream_check.py --custom --write-table)")
    return 1 if unexplained else 0
