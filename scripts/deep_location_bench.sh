#!/usr/bin/env bash
# Lowering, printing and comparison of deeply nested locations, each form,
# place and depth in a process of its own (hostile_input_bench
# --deep-location), so that no run inherits the heap of another.
#
#   scripts/dev scripts/deep_location_bench.sh [BUILD_DIR]
#   scripts/dev env DEPTHS="50 1000" scripts/deep_location_bench.sh
#
# BUILD_DIR (default build/dev) must hold hostile_input_bench. Every form is
# written after operations; the mixed form also after block arguments and
# as alias definitions. Times are processor time in microseconds per input
# byte (about 1 MB of input per run); printing and comparison only where
# the document is complete, which a location of more than 255 levels never
# is. The load average is shown before and after, since the machine may be
# shared.
set -euo pipefail

BENCH=${1:-build/dev}/hostile_input_bench
DEPTHS=${DEPTHS:-50 1000 5000 20000}
FORMS="fused fused_metadata callee_call_sites caller_call_sites names mixed"

[ -x "$BENCH" ] || { echo "no $BENCH: build it with ninja -C ${1:-build/dev} hostile_input_bench" >&2; exit 1; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
printf '%-18s %-16s %6s %9s %9s %8s %9s %-36s %9s %9s %9s\n' form place depth bytes \
  "lower" "peak MB" findings "first finding" canonical custom compare
run() {
  for depth in $DEPTHS; do
    "$BENCH" --deep-location "$1" "$2" "$depth"
  done
}
for form in $FORMS; do
  run "$form" operation
done
run mixed block_argument
run mixed alias_definition
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
