#!/usr/bin/env bash
# Compares the speed of semantic verification of one MLIR file's document
# under the baseline registry with the time LLVM's mlir-opt spends in its
# verifier on the same file.
#
#   scripts/dev scripts/compare_mlir_opt_verification.sh FILE [BUILD_DIR]
#   scripts/dev env RUNS=5 scripts/compare_mlir_opt_verification.sh FILE
#
# BUILD_DIR (default build/dev) must hold verify_bench. mlir-opt is taken
# from MLIR_OPT, else the newest mlir-opt-NN on PATH. mlir-opt verifies
# while it parses, so its verification time is the "Parser" entry of its
# timing report (--mlir-timing) minus the same entry of a run with
# --mlir-very-unsafe-disable-verifier-on-parsing. Ours are the fastest
# repetitions (the "min" aggregate) of verify_bench on the file: verification
# with the document's analysis caches emptied first (cold: the dominance and
# symbol indexes are built) and with them kept (warm), and lowering the
# parsed file, which verification should not outlast. verify_bench leaves
# out the parts of the file that are refused on their own (it lists them)
# and writes the text it verifies, which mlir-opt then reads. The programs run in
# turns, RUNS rounds (default 3), so that both see the same load on a
# shared machine; each round's ratio is printed beside the ratio of the
# best times.
set -euo pipefail

SCRIPT_NAME=compare_mlir_opt_verification
BENCH_NAME=verify_bench
# shellcheck source=scripts/mlir_opt_bench_args.sh
source "$(dirname "$0")/mlir_opt_bench_args.sh"

exec python3 - "$FILE" "$BENCH" "$MLIR_OPT" "${RUNS:-3}" <<'PY'
import json, os, statistics, subprocess, sys, tempfile

path, bench, mlir_opt, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
size = os.path.getsize(path)

def load():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())

# The parser phase of one mlir-opt run on `text`, from its timing report.
def parser_seconds(text, verify):
    command = [mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic",
               "--mlir-timing", "--mlir-timing-display=list"]
    if not verify:
        command.append("--mlir-very-unsafe-disable-verifier-on-parsing")
    run = subprocess.run(command + [text, "-o", os.devnull], check=True, capture_output=True,
                         text=True, errors="replace")
    for line in run.stderr.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[-1] == "Parser":
            return float(fields[0])
    raise SystemExit(f"no Parser entry in the timing report of {' '.join(command)}")

# verify_bench's report (what is left out of the file, what it holds,
# whether it verifies) and the fastest repetition of each benchmark on the
# file; it writes the text verified to `written`.
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
def kavrel_run(written):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        report = subprocess.run([bench, path, f"--write-input={written}",
                                 "--benchmark_filter=^file_",
                                 f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                                check=True, capture_output=True, text=True).stdout
        results = json.load(open(out.name))["benchmarks"]
    times = {}
    for b in results:
        if b.get("aggregate_name") == "min":
            if b.get("error_occurred"):
                raise SystemExit(f"verify_bench: {b.get('error_message')}")
            # The run's name without the settings that the library appends.
            name = "/".join(part for part in b.get("run_name", b["name"]).split("/")
                            if ":" not in part and part != "real_time")
            times[name] = b["real_time"] * unit[b["time_unit"]]
    lines = []
    for line in report.splitlines():
        if line.startswith("---") and not line.strip("-"):
            break
        lines.append(line)
    return "\n".join(lines), times



print(f"file:        {path} ({size} bytes)")
print(f"load before: {load()} (1, 5, 15 min; {os.cpu_count()} cores)")
rounds = []
summary = ""
with tempfile.TemporaryDirectory() as scratch:
    verified = os.path.join(scratch, "verified.mlir")
    for _ in range(runs):
        summary, times = kavrel_run(verified)
        with_verifier = parser_seconds(verified, True)
        without_verifier = parser_seconds(verified, False)
        rounds.append((with_verifier, without_verifier, times))
print(f"load after:  {load()}")
print(summary)

def best(name):
    return min(r[2][name] for r in rounds)

verifier = [max(w - wo, 0.0) for w, wo, _ in rounds]
reference = min(r[0] for r in rounds) - min(r[1] for r in rounds)
cold, warm, lower = best("file_verify_cold"), best("file_verify_warm"), best("file_lower")
print(f"mlir-opt parser phase with its verifier    {min(r[0] for r in rounds) * 1e3:9.1f} ms "
      f"(best of {runs})")
print(f"mlir-opt parser phase without it           {min(r[1] for r in rounds) * 1e3:9.1f} ms")
print(f"mlir-opt verifier (difference of bests)    {reference * 1e3:9.1f} ms")
print(f"kavrel verify_semantics, cold              {cold * 1e3:9.1f} ms   "
      f"{reference / cold:5.1f}x faster than mlir-opt's verifier")
print(f"kavrel verify_semantics, indexes kept      {warm * 1e3:9.1f} ms   "
      f"{reference / warm:5.1f}x faster than mlir-opt's verifier")
print(f"kavrel lowering (baseline, semantic)       {lower * 1e3:9.1f} ms   "
      f"cold verification is {cold / lower:.2f} of it")
# The same ratio within each round, where both programs ran under the same load.
for i, (difference, (_, _, times)) in enumerate(zip(verifier, rounds), 1):
    print(f"round {i}: mlir-opt verifier {difference * 1e3:.1f} ms; kavrel cold "
          f"{times['file_verify_cold'] * 1e3:.1f} ms = "
          f"{difference / times['file_verify_cold']:.1f}x")
if len(rounds) > 1:
    print(f"median of rounds: "
          f"{statistics.median(d / r[2]['file_verify_cold'] for d, r in zip(verifier, rounds)):.1f}x")
PY
