#!/usr/bin/env bash
# The long fuzzing run: every harness of tests/fuzz for a longer time (600 s
# each by default, two at a time on two cores), going on from the corpus the
# previous long run left in build-fuzz/fuzz-long/. Prints executions per
# harness and faults found, and fails when a harness found one or when all
# together ran fewer than 10 million inputs.
#
#   scripts/fuzz-long.sh [seconds per harness (600)] [harness...]
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SECONDS_EACH=${1:-600}
shift || true
export DURAX_FUZZ_RUNS=${DURAX_FUZZ_DIR:-$ROOT/build-fuzz}/fuzz-long
export DURAX_FUZZ_KEEP=1
start=$(date +%s)
out=$("$ROOT/scripts/fuzz.sh" "$SECONDS_EACH" "$@" | tee /dev/stderr)
status=$?
echo "wall time: $(( $(date +%s) - start )) s"
total=$(awk '$1 == "total" {print $2}' <<< "$out")
if [ "${total:-0}" -lt 10000000 ]; then
    echo "only ${total:-0} executions: fewer than 10 million, give the harnesses more time"
    status=1
fi
exit $status
