# Sourced by the scripts that set one of our benchmarks beside LLVM's
# mlir-opt: checks their arguments FILE [BUILD_DIR] and finds the programs.
# The sourcing script sets SCRIPT_NAME and BENCH_NAME first; this sets FILE,
# BENCH (BUILD_DIR, default build/dev, must hold BENCH_NAME) and MLIR_OPT
# (MLIR_OPT from the environment, else the newest mlir-opt-NN on PATH).

die() { echo "$SCRIPT_NAME: $*" >&2; exit 1; }

[ "$#" -ge 1 ] || die "usage: $SCRIPT_NAME.sh FILE [BUILD_DIR]"
FILE=$1
BUILD_DIR=${2:-build/dev}
[ -r "$FILE" ] || die "cannot read $FILE"
BENCH="$BUILD_DIR/$BENCH_NAME"
[ -x "$BENCH" ] || die "no $BENCH; build the $BENCH_NAME target first"

MLIR_OPT=${MLIR_OPT:-$(compgen -c mlir-opt- | sort -t- -k3 -n | tail -n1 || true)}
[ -n "$MLIR_OPT" ] || MLIR_OPT=mlir-opt
command -v "$MLIR_OPT" > /dev/null || die "no mlir-opt found; set MLIR_OPT"
