#!/usr/bin/env python3
"""Time and peak memory of many edits of one operation's attributes, from
Python, over the size of its dictionary.

    python3.14 bench/python_dictionary_edit_bench.py [--sizes N,N,...]
                                                     [--cases NAME,...]
                                                     [--memory-limit-mb MB]
                                                     [--transactions N]
                                                     [--transaction-size N]
                                                     [--compact-every N]

One operation of the document carries a dictionary of N entries, one per
line (`a0000000 = 0 : i32,` ...); a second one holds the value the edits
set. The cases, each in a fresh process per size:

  remove     one transaction that removes every other entry;
  replace    one transaction that sets every other entry to a new value;
  add        one transaction that sets N / 2 new names, each sorting right
             after an entry the dictionary holds;
  preserve   Document.preserving_bytes() after one transaction that removed
             10 entries spread over the dictionary;
  spread     for comparison, N operations of 3 attributes each instead of
             one dictionary: one transaction that sets one of them on each
             operation and removes another;
  spread-preserve  Document.preserving_bytes() after that transaction.

Document.preserving_bytes() after one transaction that sets every entry
("set") or removes every other one ("remove"), on a dictionary written
with a `// c` line before every entry ("commented") or without, as the
attribute dictionary `{...}` or as the property dictionary `<{...}>` of
the operation ("property"):

  set-preserve, commented-set-preserve, commented-remove-preserve,
  property-set-preserve, property-commented-set-preserve,
  property-commented-remove-preserve.

Each line gives the wall time and the process's CPU time of the step
(queueing the commands and the commit, or the call), the process's peak
resident memory, and how far the step raised it above what the process
held before the step. The module keeps freed blocks of a megabyte or more
for reuse (up to 1 GB), which the peaks include. A process that
runs out of the memory limit (--memory-limit-mb, default 4096, applied as
the address-space limit of the child) reports MemoryError, as Python does.

--transactions N adds the run of N transactions on one dictionary of
--transaction-size entries (default 2,000), each setting one entry, with
`SemanticEdit.compact_pools()` queued in every --compact-every-th
transaction (0: never): total time, peak memory and the pooled list entries
at the end.
"""

import argparse
import json
import os
import resource
import sys
import time

from child_process import child

DEFAULT_SIZES = [1_000, 2_000, 4_000, 8_000, 16_000, 32_000, 64_000, 100_000]
CASES = ["remove", "replace", "add", "preserve", "spread", "spread-preserve", "set-preserve",
         "commented-set-preserve", "commented-remove-preserve", "property-set-preserve",
         "property-commented-set-preserve", "property-commented-remove-preserve"]
PRESERVE_REMOVALS = 10


def name_of(index):
    return f"a{index:07d}"


def document_text(size, commented=False, property=False):
    """The dictionary of N entries, one per line, each after a `// c` line
    where `commented`; the property dictionary where `property`."""
    opening, closing = ("<{", "}>") if property else ("{", "}")
    lines = ['"t.values"() {v = 7 : i32} : () -> ()', f'"t.dict"() {opening}']
    for i in range(size):
        if commented:
            lines.append("  // c")
        lines.append(f"  {name_of(i)} = {i} : i32" + ("," if i < size - 1 else ""))
    lines.append(f"{closing} : () -> ()")
    return "\n".join(lines) + "\n"


def current_rss_kb():
    with open("/proc/self/statm") as statm:
        resident = int(statm.read().split()[1])
    return resident * os.sysconf("SC_PAGE_SIZE") // 1024


def peak_rss_kb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def spread_text(size):
    lines = ['"t.values"() {v = 7 : i32} : () -> ()']
    lines.extend(f'"t.op"() {{a = {i} : i32, b = 1 : i32, c = 2 : i32}} : () -> ()'
                 for i in range(size))
    return "\n".join(lines) + "\n"


def lowered(size, text=None):
    import kavrel._kavrel as k

    parsed = k.parse_text(text or document_text(size), registry=k.DialectRegistry.empty())
    result = parsed.lower_strict("hybrid")
    if result.document is None or list(result.diagnostics):
        raise SystemExit("the benchmark document does not lower")
    document = result.document
    table = document.operation_table()
    return k, document, table.operation(1), table.operation(0).attribute_by_name("v")


def run_whole_dictionary_case(case, size):
    """A preserving case of the second group: the step is preserving_bytes()
    after the transaction."""
    property = case.startswith("property-")
    k, document, target, value = lowered(
        size, document_text(size, commented="commented-" in case, property=property))
    with document.edit() as edit:
        if "-remove-" in case:
            for i in range(0, size, 2):
                if property:
                    edit.remove_property(target, name_of(i))
                else:
                    edit.remove_attribute(target, name_of(i))
        else:
            for i in range(size):
                spec = k.AttributeSpecHandle(value, name_of(i))
                if property:
                    edit.set_property(target, spec)
                else:
                    edit.set_attribute(target, spec)
    before = current_rss_kb()
    started, cpu = time.perf_counter(), time.process_time()
    document.preserving_bytes()
    seconds, cpu = time.perf_counter() - started, time.process_time() - cpu
    peak = peak_rss_kb()
    return {"seconds": seconds, "cpu": cpu, "step_kb": max(0, peak - before), "peak_kb": peak}


def run_case(case, size):
    """One case at one size, in this process: seconds, the step's growth of
    the peak, and the peak."""
    if case.endswith("set-preserve") or case.endswith("remove-preserve"):
        return run_whole_dictionary_case(case, size)
    spread = case.startswith("spread")
    k, document, target, value = lowered(size, spread_text(size) if spread else None)
    before = current_rss_kb()
    started, cpu = time.perf_counter(), time.process_time()
    if spread:
        table = document.operation_table("t.op")
        operations = [table.operation(i) for i in range(table.count)]
        before = current_rss_kb()
        started, cpu = time.perf_counter(), time.process_time()
        with document.edit() as edit:
            for operation in operations:
                edit.set_attribute(operation, k.AttributeSpecHandle(value, "b"))
                edit.remove_attribute(operation, "c")
        if case == "spread-preserve":
            before = current_rss_kb()
            started, cpu = time.perf_counter(), time.process_time()
            document.preserving_bytes()
    elif case == "remove":
        with document.edit() as edit:
            for i in range(0, size, 2):
                edit.remove_attribute(target, name_of(i))
    elif case == "replace":
        with document.edit() as edit:
            for i in range(0, size, 2):
                edit.set_attribute(target, k.AttributeSpecHandle(value, name_of(i)))
    elif case == "add":
        with document.edit() as edit:
            for i in range(0, size, 2):
                edit.set_attribute(target, k.AttributeSpecHandle(value, name_of(i) + "_x"))
    elif case == "preserve":
        step = max(1, size // PRESERVE_REMOVALS)
        with document.edit() as edit:
            for i in range(0, size, step)[:PRESERVE_REMOVALS]:
                edit.remove_attribute(target, name_of(i))
        before = current_rss_kb()
        started, cpu = time.perf_counter(), time.process_time()
        document.preserving_bytes()
    else:
        raise SystemExit(f"unknown case {case}")
    seconds, cpu = time.perf_counter() - started, time.process_time() - cpu
    peak = peak_rss_kb()
    return {"seconds": seconds, "cpu": cpu, "step_kb": max(0, peak - before), "peak_kb": peak}


def run_transactions(count, size, compact_every):
    k, document, target, value = lowered(size)
    started = time.perf_counter()
    for t in range(count):
        with document.edit() as edit:
            edit.set_attribute(target, k.AttributeSpecHandle(value, name_of(t % size)))
            if compact_every and (t + 1) % compact_every == 0:
                edit.compact_pools()
    seconds = time.perf_counter() - started
    return {
        "seconds": seconds,
        "peak_kb": peak_rss_kb(),
        "pooled": document.statistics().pooled_list_entries,
    }


def megabytes(kb):
    return f"{kb / 1024:.1f} MB"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default=",".join(map(str, DEFAULT_SIZES)))
    parser.add_argument("--cases", default=",".join(CASES))
    parser.add_argument("--memory-limit-mb", type=int, default=4096)
    parser.add_argument("--transactions", type=int, default=0)
    parser.add_argument("--transaction-size", type=int, default=2_000)
    parser.add_argument("--compact-every", type=int, default=0)
    parser.add_argument("--child", nargs="+", help=argparse.SUPPRESS)
    options = parser.parse_args()

    if options.child:
        if options.child[0] == "transactions":
            count, size, every = map(int, options.child[1:])
            print(json.dumps(run_transactions(count, size, every)))
        else:
            print(json.dumps(run_case(options.child[0], int(options.child[1]))))
        return

    sizes = [int(s) for s in options.sizes.split(",") if s]
    cases = [c for c in options.cases.split(",") if c]
    width = max([15] + [len(c) for c in cases])
    if cases:
        print(f"{'case':<{width}} {'entries':>8} {'seconds':>9} {'cpu':>9} {'step peak':>12} "
              f"{'process peak':>13}")
    for case in cases:
        for size in sizes:
            answer = child(__file__, [case, str(size)], options.memory_limit_mb)
            if "error" in answer:
                print(f"{case:<{width}} {size:>8} {answer['error']}")
                continue
            print(f"{case:<{width}} {size:>8} {answer['seconds']:>9.3f} {answer['cpu']:>9.3f} "
                  f"{megabytes(answer['step_kb']):>12} {megabytes(answer['peak_kb']):>13}",
                  flush=True)
    if options.transactions:
        answer = child(__file__, ["transactions", str(options.transactions), str(options.transaction_size),
                        str(options.compact_every)], options.memory_limit_mb)
        if "error" in answer:
            print(f"transactions: {answer['error']}")
        else:
            print(f"{options.transactions} transactions of one set on {options.transaction_size} "
                  f"entries, compacting every {options.compact_every or 'never'}: "
                  f"{answer['seconds']:.2f} s, peak {megabytes(answer['peak_kb'])}, "
                  f"{answer['pooled']} pooled list entries at the end")


if __name__ == "__main__":
    main()
