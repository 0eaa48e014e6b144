#!/usr/bin/env bash
# Compares the speed of printing the document of one MLIR file with the
# output phase of LLVM's mlir-opt printing the same file, in generic form
# (--mlir-print-op-generic) and in its custom form.
#
#   scripts/dev scripts/compare_mlir_opt_printing.sh FILE [BUILD_DIR]
#   scripts/dev env RUNS=5 scripts/compare_mlir_opt_printing.sh FILE
#
# BUILD_DIR (default build/dev) must hold lowered_print_bench. mlir-opt is
# taken from MLIR_OPT, else the newest mlir-opt-NN on PATH. The reference's
# time is the "Output" entry of its timing report (--mlir-timing), so that
# only its printing is compared with ours. Ours are the fastest repetitions
# (the "min" aggregate) of lowered_print_bench: canonical to a string, a
# byte array and a file against mlir-opt's generic output; custom under the
# baseline registry against its custom output. mlir-opt writes to
# /dev/null, and for the file case also to a file of the same scratch
# directory (its output phase then holds the file system's work too, as
# ours does). The comparison of the
# document with its own round trip is shown beside the canonical print, and
# the machine's load average beside everything, since the machine may be
# shared. Parts of the file that do not lower strictly (a complete document
# is needed to print) are left out of the text both programs print.
set -euo pipefail

SCRIPT_NAME=compare_mlir_opt_printing
BENCH_NAME=lowered_print_bench
# shellcheck source=scripts/mlir_opt_bench_args.sh
source "$(dirname "$0")/mlir_opt_bench_args.sh"

exec python3 - "$FILE" "$BENCH" "$MLIR_OPT" "${RUNS:-3}" <<'PY'
import json, os, subprocess, sys, tempfile

path, bench, mlir_opt, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
size = os.path.getsize(path)

def load():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())

# The output phase of one mlir-opt run on `text`, from its timing report.
def output_seconds(text, generic, output=os.devnull):
    command = [mlir_opt, "--allow-unregistered-dialect", "--mlir-timing",
               "--mlir-timing-display=list"]
    if generic:
        command.append("--mlir-print-op-generic")
    run = subprocess.run(command + [text, "-o", output], check=True, capture_output=True,
                         text=True, errors="replace")
    for line in run.stderr.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[-1] == "Output":
            return float(fields[0])
    raise SystemExit(f"no Output entry in the timing report of {' '.join(command)}")

print(f"file:        {path} ({size} bytes)")
print(f"load before: {load()} (1, 5, 15 min; {os.cpu_count()} cores)")

# Ours first: the benchmark writes the text it prints (the file without the
# parts that do not lower strictly), which mlir-opt then prints as well.
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
with tempfile.TemporaryDirectory() as scratch:
    printed = os.path.join(scratch, "printed.mlir")
    report_path = os.path.join(scratch, "report.json")
    report = subprocess.run([bench, path, f"--write-input={printed}",
                             f"--benchmark_out={report_path}", "--benchmark_out_format=json"],
                            check=True, capture_output=True, text=True).stdout
    results = json.load(open(report_path))["benchmarks"]
    print(f"load after kavrel:   {load()}")
    generic = min(output_seconds(printed, True) for _ in range(runs))
    generic_file = min(output_seconds(printed, True, os.path.join(scratch, "generic.mlir"))
                       for _ in range(runs))
    custom = min(output_seconds(printed, False) for _ in range(runs))
    print(f"load after mlir-opt: {load()}")
print(report.rstrip())

def ours(name, kind="real_time"):
    for b in results:
        # The run's name without the settings that the library appends.
        run_name = "/".join(part for part in b.get("run_name", b["name"]).split("/")
                            if ":" not in part and part != "real_time")
        if run_name == name and b.get("aggregate_name", "min") == "min":
            return b[kind] * unit[b["time_unit"]]
    raise SystemExit(f"no {name} in the benchmark report")

# Ours with the processor time of the same runs beside the elapsed time:
# on a loaded machine the elapsed time also holds the time spent waiting for
# a core.
def line(label, name, reference, reference_label):
    seconds = ours(name)
    ratio = f"{reference / seconds:5.1f}x faster than {reference_label}" if reference else ""
    print(f"{label:34s} {seconds * 1e3:9.1f} ms ({ours(name, 'cpu_time') * 1e3:6.1f} ms cpu)"
          f"   {ratio}")

print(f"mlir-opt generic output phase      {generic * 1e3:9.1f} ms   (best of {runs})")
print(f"mlir-opt generic output to a file  {generic_file * 1e3:9.1f} ms   (best of {runs})")
print(f"mlir-opt custom output phase       {custom * 1e3:9.1f} ms   (best of {runs})")
line("kavrel canonical to a string", "BM_CanonicalToString", generic, "mlir-opt generic")
line("kavrel canonical to a byte array", "BM_CanonicalToBytes", generic, "mlir-opt generic")
line("kavrel canonical to a file", "BM_CanonicalToFile", generic, "mlir-opt generic")
line("", "BM_CanonicalToFile", generic_file, "mlir-opt generic to a file")
line("kavrel custom (baseline registry)", "BM_CustomUnderBaseline", custom, "mlir-opt custom")
compare = ours("BM_CompareWithRoundTrip")
print(f"{'kavrel comparison with round trip':34s} {compare * 1e3:9.1f} ms   "
      f"{compare / ours('BM_CanonicalToString'):.2f} of the canonical print to a string")
for kind in ("Type", "Attribute"):
    small = ours(f"BM_{kind}Spelling/0")
    large = ours(f"BM_{kind}Spelling/1")
    print(f"one {kind.lower()} spelling: {small * 1e9:.0f} ns in a one-operation document, "
          f"{large * 1e9:.0f} ns in the file's document")
PY
