#!/usr/bin/env python3
"""Time and peak memory of reading element payloads longer than
`max_payload_bytes`, over their size, from Python.

    python3.14 bench/python_payload_limit_bench.py [--sizes MB,MB,...]
                                                   [--forms NAME,...]
                                                   [--places NAME,...]
                                                   [--within]
                                                   [--memory-limit-mb MB]

One operation carries one payload of about the given size (default 20, 40
and 80 MB, all past the default limit of 16 MiB); the forms:

  dense     dense<[1, 1, ...]> : tensor<Nxi32>
  nested    dense<[[1], [1], ...]> : tensor<Nx1xi32>
  hex       dense<"0x0101..."> : tensor<Nxi8>
  sparse    sparse<[[0], [1], ...], [1, 1, ...]> : tensor<Nxi32>
  array     array<i32: 1, 1, ...>
  farray    array<f32: 1.5, 1.5, ...>
  resource  dense_resource<blob> : tensor<4xi8>, the blob of that size in
            the file's dialect resources (file metadata, which the parser
            passes unread: no payload limit applies to it)

written where the places say: `entry`, the value of a dictionary entry of a
generic operation; `alias`, the value of an attribute alias that the
operation names (lowering reads an alias's text again).

Each line is one fresh process, which reads the text from a file
written beforehand: parse_bytes() and lower_best_effort() ("semantic"
retention), each with the growth of the process's peak resident memory
during the step (Linux's VmHWM, reset before it) per input byte on the first
run and the best wall time of --repeat runs, and
the findings of the parser and of the lowering. The last columns give,
against the line of half the size, the factor by which the parse time and
the parse's peak grew: about 2 where reading is linear in its input.
--within also reads every text with the limit raised past its size, for the
cost of the same text accepted; the 10 MB corpus input, when present, gives
that of ordinary text.
"""

import argparse
import json
import os
import sys
import tempfile
import time

from child_process import child

DEFAULT_SIZES = [20, 40, 80]
FORMS = ["dense", "nested", "hex", "sparse", "array", "farray", "resource"]
PLACES = ["entry", "alias"]
ORDINARY_FILE = os.path.join("..", "shared", "corpus", "big", "generic-10MB.mlir")
MB = 1_000_000


def payload(form, size):
    """The attribute of `form` whose text is about `size` bytes, and the text
    that must stand at the top level of the file for it."""
    if form == "dense":
        n = size // 3
        return f"dense<[{', '.join(['1'] * n)}]> : tensor<{n}xi32>", ""
    if form == "nested":
        n = size // 5
        return f"dense<[{', '.join(['[1]'] * n)}]> : tensor<{n}x1xi32>", ""
    if form == "hex":
        n = size // 2
        return f'dense<"0x{"01" * n}"> : tensor<{n}xi8>', ""
    if form == "sparse":
        indices = []
        length = 0
        # Each index comes with a value `1, `.
        while length < size:
            indices.append(f"[{len(indices)}]")
            length += len(indices[-1]) + 5
        n = len(indices)
        values = ", ".join(["1"] * n)
        return f"sparse<[{', '.join(indices)}], [{values}]> : tensor<{n}xi32>", ""
    if form == "array":
        return f"array<i32: {', '.join(['1'] * (size // 3))}>", ""
    if form == "farray":
        return f"array<f32: {', '.join(['1.5'] * (size // 5))}>", ""
    if form == "resource":
        blob = "04000000" + "01" * ((size - 8) // 2)
        metadata = f'{{-#\n  dialect_resources: {{\n    builtin: {{\n      blob: "0x{blob}"\n    }}\n  }}\n#-}}\n'
        return "dense_resource<blob> : tensor<4xi8>", metadata
    raise SystemExit(f"unknown form {form}")


def text_of(form, place, size):
    value, metadata = payload(form, size)
    if place == "entry":
        return f'"t.op"() {{a = {value}}} : () -> ()\n{metadata}'
    if place == "alias":
        return f'#a = {value}\n"t.op"() {{a = #a}} : () -> ()\n{metadata}'
    raise SystemExit(f"unknown place {place}")


def resident_bytes(field):
    """VmRSS (now) or VmHWM (the peak since the last reset) of this process."""
    with open("/proc/self/status") as status:
        for entry in status:
            if entry.startswith(field + ":"):
                return int(entry.split()[1]) * 1024
    raise SystemExit(f"no {field} in /proc/self/status")


def peak_since(now):
    """The growth of the peak resident memory above `now` since the last
    reset, and a new reset, so that the next step measures its own peak."""
    grown = resident_bytes("VmHWM") - now
    reset_peak()
    return grown


def reset_peak():
    # Writing 5 resets VmHWM to the current resident size (Linux).
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")


def read(path, within, repeat):
    """Parses and lowers the file at `path` in this process: the peak growth
    of the first run and the best seconds of each step, and the findings."""
    import kavrel._kavrel as k

    with open(path, "rb") as source:
        data = source.read()
    limits = {"max_payload_bytes": len(data) + 1} if within else {}
    registry = k.DialectRegistry.empty()
    answer = {"bytes": len(data), "parse_seconds": float("inf"), "lower_seconds": float("inf")}
    for run in range(repeat):
        parsed = lowered = None
        reset_peak()
        before = resident_bytes("VmRSS")
        started = time.perf_counter()
        parsed = k.parse_bytes(data, registry=registry, **limits)
        answer["parse_seconds"] = min(answer["parse_seconds"], time.perf_counter() - started)
        parse_peak = peak_since(before)
        before = resident_bytes("VmRSS")
        started = time.perf_counter()
        lowered = parsed.lower_best_effort("semantic")
        answer["lower_seconds"] = min(answer["lower_seconds"], time.perf_counter() - started)
        if run == 0:
            answer["parse_peak"] = parse_peak
            answer["lower_peak"] = peak_since(before)
            answer["parse_findings"] = len(parsed.diagnostics)
            answer["lower_findings"] = len(lowered.diagnostics)
    return answer


def line(label, answer, previous):
    if "error" in answer:
        return f"{label:<34} {answer['error']}"
    size = answer["bytes"]
    growth = ""
    if previous is not None and "error" not in previous:
        time_factor = answer["parse_seconds"] / max(previous["parse_seconds"], 1e-9)
        peak_factor = answer["parse_peak"] / max(previous["parse_peak"], 1)
        growth = f"x{time_factor:4.2f} x{peak_factor:4.2f}"
    return (f"{label:<34} {size / MB:>7.1f} {answer['parse_seconds']:>7.3f} "
            f"{answer['parse_peak'] / size:>6.1f} {answer['lower_seconds']:>7.3f} "
            f"{answer['lower_peak'] / size:>6.1f} {answer['parse_findings']:>9} "
            f"{answer['lower_findings']:>9}  {growth}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default=",".join(map(str, DEFAULT_SIZES)))
    parser.add_argument("--forms", default=",".join(FORMS))
    parser.add_argument("--places", default="entry")
    parser.add_argument("--within", action="store_true")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--memory-limit-mb", type=int, default=8192)
    parser.add_argument("--child", nargs="+", help=argparse.SUPPRESS)
    options = parser.parse_args()

    if options.child:
        path, within, repeat = options.child
        print(json.dumps(read(path, within == "within", int(repeat))))
        return

    sizes = [int(float(s) * MB) for s in options.sizes.split(",") if s]
    forms = [f for f in options.forms.split(",") if f]
    places = [p for p in options.places.split(",") if p]
    print(f"{'form, place, limit':<34} {'MB':>7} {'parse s':>7} {'B/B':>6} {'lower s':>7} "
          f"{'B/B':>6} {'findings':>9} {'lowering':>9}  growth for x2 (parse time, peak)")
    repeat = str(max(1, options.repeat))
    if os.path.exists(ORDINARY_FILE):
        answer = child(__file__, [ORDINARY_FILE, "past", repeat], options.memory_limit_mb)
        print(line("ordinary text (generic-10MB)", answer, None), flush=True)
    readings = ["past", "within"] if options.within else ["past"]
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "payload.mlir")
        for form in forms:
            for place in places:
                for reading in readings:
                    previous = None
                    for size in sizes:
                        with open(path, "w") as text:
                            text.write(text_of(form, place, size))
                        answer = child(__file__, [path, reading, repeat], options.memory_limit_mb)
                        print(line(f"{form}, {place}, {reading}", answer, previous), flush=True)
                        previous = answer


if __name__ == "__main__":
    main()
