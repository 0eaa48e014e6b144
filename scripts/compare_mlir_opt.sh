#!/usr/bin/env bash
# Compares the speed of lexing and parsing one MLIR file with the time that
# LLVM's mlir-opt needs to read it and print it in generic form.
#
#   scripts/dev scripts/compare_mlir_opt.sh FILE [BUILD_DIR]
#
# BUILD_DIR (default build/dev) must hold parse_bench. mlir-opt is taken from
# MLIR_OPT, else the newest mlir-opt-NN on PATH; install it in the
# development root with
#   scripts/dev apt-get install -y mlir-NN-tools
# Prints both times, the ratio and the memory figures of parse_bench. The
# reference's wall time includes printing the file back; its own timing
# report (--mlir-timing) gives the time of its parser alone, which is
# compared as well.
set -euo pipefail

die() { echo "compare_mlir_opt: $*" >&2; exit 1; }

[ "$#" -ge 1 ] || die "usage: compare_mlir_opt.sh FILE [BUILD_DIR]"
FILE=$1
BUILD_DIR=${2:-build/dev}
[ -r "$FILE" ] || die "cannot read $FILE"
BENCH="$BUILD_DIR/parse_bench"
[ -x "$BENCH" ] || die "no $BENCH; build the parse_bench target first"

MLIR_OPT=${MLIR_OPT:-$(compgen -c mlir-opt- | sort -t- -k3 -n | tail -n1 || true)}
[ -n "$MLIR_OPT" ] || MLIR_OPT=mlir-opt
command -v "$MLIR_OPT" > /dev/null || die "no mlir-opt found; set MLIR_OPT"

exec python3 - "$FILE" "$BENCH" "$MLIR_OPT" "${RUNS:-3}" <<'PY'
import json, os, subprocess, sys, tempfile, time

path, bench, mlir_opt, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
size = os.path.getsize(path)

# Best wall time of the reference, process start and file reading included.
best = None
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run([mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic",
                    path, "-o", os.devnull], check=True, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)

# The reference's parser phase, from its timing report (a separate run, so
# that the report's own cost stays out of the wall times above).
def parser_seconds():
    run = subprocess.run([mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic",
                          "--mlir-timing", "--mlir-timing-display=list", path, "-o", os.devnull],
                         check=True, capture_output=True, text=True, errors="replace")
    for line in run.stderr.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[-1] == "Parser":
            return float(fields[0])
    return None

parse_times = [t for t in (parser_seconds() for _ in range(runs)) if t is not None]
parse_best = min(parse_times) if parse_times else None

# The fastest of parse_bench's repetitions of lex+parse (its "min" aggregate).
with tempfile.NamedTemporaryFile(suffix=".json") as out:
    report = subprocess.run([bench, path, "--benchmark_filter=^lex_and_parse",
                             f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                            check=True, capture_output=True, text=True).stdout
    results = json.load(open(out.name))["benchmarks"]
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
ours = min(b["real_time"] * unit[b["time_unit"]] for b in results
           if b.get("aggregate_name") == "min")

print(f"file:              {path} ({size} bytes)")
for line in report.splitlines():
    print(line)
    if line.startswith("first parse"):
        break
print(f"mlir-opt:          {best:.3f} s ({mlir_opt}, best of {runs})")
first = float(next(l for l in report.splitlines() if l.startswith("first parse")).split()[2])
print(f"kavrel lex+parse:  {ours:.3f} s per run in one process ({size / ours / 1e6:.1f} MB/s), "
      f"{first:.3f} s for the first run")
print(f"speed ratio:       {best / ours:.1f}x ({best / first:.1f}x for the first run)")
if parse_best is None:
    print("mlir-opt parser:   no Parser entry in its timing report")
else:
    print(f"mlir-opt parser:   {parse_best:.3f} s of its run ({size / parse_best / 1e6:.1f} MB/s, "
          f"best of {runs}, --mlir-timing)")
    print(f"parse-only ratio:  {parse_best / ours:.1f}x")
PY
