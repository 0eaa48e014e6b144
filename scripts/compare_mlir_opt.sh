#!/usr/bin/env bash
# Compares the speed of lexing and parsing one MLIR file with the time that
# LLVM's mlir-opt needs to read it and print it in generic form.
#
#   scripts/dev scripts/compare_mlir_opt.sh FILE [BUILD_DIR]
#   scripts/dev env RUNS=5 scripts/compare_mlir_opt.sh FILE
#
# BUILD_DIR (default build/dev) must hold parse_bench. mlir-opt is taken from
# MLIR_OPT, else the newest mlir-opt-NN on PATH; install it in the
# development root with
#   scripts/dev apt-get install -y mlir-NN-tools
# Prints both times, the ratio and the memory figures of parse_bench. The
# reference's wall time includes printing the file back; its own timing
# report (--mlir-timing) gives the time of its parser alone, which is
# compared as well. The programs run in turns, RUNS rounds (default 3), so
# that both see the same load on a shared machine; each round's ratios are
# printed beside the ratio of the best times. The speed of printing is
# compared by compare_mlir_opt_printing.sh.
#
# When BUILD_DIR also holds lowering_bench, each round also lexes, parses and
# lowers the file (best-effort, empty registry) in each retention mode, and
# the ratio of mlir-opt's parser phase to that time is printed per mode,
# after lowering_bench's own report (memory per input byte, the steps of
# lowering, structural validation).
set -euo pipefail

SCRIPT_NAME=compare_mlir_opt
BENCH_NAME=parse_bench
# shellcheck source=scripts/mlir_opt_bench_args.sh
source "$(dirname "$0")/mlir_opt_bench_args.sh"

LOWER_BENCH="$BUILD_DIR/lowering_bench"
[ -x "$LOWER_BENCH" ] || LOWER_BENCH=""

exec python3 - "$FILE" "$BENCH" "$MLIR_OPT" "${RUNS:-3}" "$LOWER_BENCH" <<'PY'
import json, os, statistics, subprocess, sys, tempfile, time

path, bench, mlir_opt, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
lower_bench = sys.argv[5]
size = os.path.getsize(path)
reference = [mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic", path,
             "-o", os.devnull]

# Wall time of the reference, process start and file reading included.
def reference_seconds():
    start = time.perf_counter()
    subprocess.run(reference, check=True, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start

# The reference's parser phase, from its timing report (a separate run, so
# that the report's own cost stays out of the wall time).
def parser_seconds():
    run = subprocess.run(reference[:3] + ["--mlir-timing", "--mlir-timing-display=list"] +
                         reference[3:], check=True, capture_output=True, text=True,
                         errors="replace")
    for line in run.stderr.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[-1] == "Parser":
            return float(fields[0])
    return None

# parse_bench's report and the fastest of its repetitions of lex+parse (its
# "min" aggregate).
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
def kavrel_run():
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        report = subprocess.run([bench, path, "--benchmark_filter=^lex_and_parse",
                                 f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                                check=True, capture_output=True, text=True).stdout
        results = json.load(open(out.name))["benchmarks"]
    warm = min(b["real_time"] * unit[b["time_unit"]] for b in results
               if b.get("aggregate_name") == "min")
    first = float(next(l for l in report.splitlines() if l.startswith("first parse")).split()[2])
    return report, warm, first

# lowering_bench's report (first round only) and the fastest repetition of
# lexing, parsing and lowering per retention mode.
def lowering_run(with_report):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [lower_bench, path] + ([] if with_report else ["--no-report"]) + [
            "--benchmark_filter=^lex_parse_lower/", f"--benchmark_out={out.name}",
            "--benchmark_out_format=json"]
        report = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        results = json.load(open(out.name))["benchmarks"]
    times = {}
    for b in results:
        if b.get("aggregate_name") == "min":
            mode = b["run_name"].split("/")[1]
            times[mode] = b["real_time"] * unit[b["time_unit"]]
    # The report is what comes before the benchmark library's own table,
    # which starts with a line of dashes.
    lines = []
    for line in report.splitlines():
        if line.startswith("---") and not line.strip("-"):
            break
        lines.append(line)
    return "\n".join(lines).rstrip() if with_report else "", times

rounds = []
lowering_rounds = []
lowering_report = ""
for index in range(runs):
    wall = reference_seconds()
    parse = parser_seconds()
    report, warm, first = kavrel_run()
    rounds.append((wall, parse, warm, first))
    if lower_bench:
        text, times = lowering_run(index == 0)
        lowering_report = lowering_report or text
        lowering_rounds.append((parse, times))

best = min(r[0] for r in rounds)
parse_times = [r[1] for r in rounds if r[1] is not None]
parse_best = min(parse_times) if parse_times else None
ours = min(r[2] for r in rounds)
first = min(r[3] for r in rounds)

print(f"file:              {path} ({size} bytes)")
for line in report.splitlines():
    print(line)
    if line.startswith("first parse"):
        break
print(f"mlir-opt:          {best:.3f} s ({mlir_opt}, best of {runs})")
print(f"kavrel lex+parse:  {ours:.3f} s per run in one process ({size / ours / 1e6:.1f} MB/s), "
      f"{first:.3f} s for the first run")
print(f"speed ratio:       {best / ours:.1f}x ({best / first:.1f}x for the first run)")
if parse_best is None:
    print("mlir-opt parser:   no Parser entry in its timing report")
else:
    print(f"mlir-opt parser:   {parse_best:.3f} s of its run ({size / parse_best / 1e6:.1f} MB/s, "
          f"best of {runs}, --mlir-timing)")
    print(f"parse-only ratio:  {parse_best / ours:.1f}x")
# The same ratios within each round, where both programs ran under the same load.
for i, (wall, parse, warm, _) in enumerate(rounds, 1):
    parse_text = "" if parse is None else f", parser {parse:.3f} s = {parse / warm:.1f}x"
    print(f"round {i}:           kavrel {warm:.3f} s; mlir-opt {wall:.3f} s = {wall / warm:.1f}x"
          f"{parse_text}")
if len(rounds) > 1:
    print(f"median of rounds:  {statistics.median(r[0] / r[2] for r in rounds):.1f}x" +
          ("" if len(parse_times) != len(rounds) else
           f", parse-only {statistics.median(r[1] / r[2] for r in rounds):.1f}x"))
if lower_bench and lowering_rounds:
    print()
    print("lowering_bench report:")
    for line in lowering_report.splitlines():
        print("  " + line)
    for mode in lowering_rounds[0][1]:
        best_lower = min(times[mode] for _, times in lowering_rounds)
        text = (f"kavrel lex+parse+lower ({mode}): {best_lower:.3f} s "
                f"({size / best_lower / 1e6:.1f} MB/s)")
        if parse_best is not None:
            per_round = [p / times[mode] for p, times in lowering_rounds if p is not None]
            text += f"; mlir-opt parser / this = {parse_best / best_lower:.1f}x"
            if per_round:
                text += f" (median of rounds {statistics.median(per_round):.1f}x)"
        print(text)
PY
