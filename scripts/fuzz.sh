#!/usr/bin/env bash
# Builds the fuzzing harnesses of tests/fuzz with clang's libFuzzer, ASan and
# UBSan into build-fuzz/ and runs each for a fixed time, as many at once as
# there are cores. Each starts from a scratch copy of its seed corpus (the
# checked-in seeds are read, never written); a crash, sanitizer report, failed
# expectation or hang fails the run, and its input lands in
# build-fuzz/fuzz-runs/<harness>/.
#
#   scripts/fuzz.sh [seconds per harness (20)] [harness...]
#
# DURAX_FUZZ_RUNS names another folder for the runs (scripts/fuzz-long.sh);
# with DURAX_FUZZ_KEEP=1 a harness goes on from the corpus it left there.
source "$(dirname "$0")/setup.sh"
install_missing clang libclang-rt-14-dev

SECONDS_EACH=${1:-20}
shift || true
FUZZ_DIR=${DURAX_FUZZ_DIR:-$ROOT/build-fuzz}
SEEDS=$ROOT/tests/fuzz/corpus
HARNESSES=("$@")
if [ ${#HARNESSES[@]} -eq 0 ]; then
    for d in "$SEEDS"/*/; do HARNESSES+=("$(basename "$d")"); done
fi

mkdir -p "$FUZZ_DIR"
cmake -S "$ROOT" -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDURAX_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > "$FUZZ_DIR/configure.log" 2>&1 ||
    { cat "$FUZZ_DIR/configure.log"; exit 1; }
cmake --build "$FUZZ_DIR" --target durax-fuzzers -j"$(nproc)"
built=$SECONDS

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
RUNS=${DURAX_FUZZ_RUNS:-$FUZZ_DIR/fuzz-runs}

run_one() {
    local name=$1 run=$RUNS/$1
    if [ "${DURAX_FUZZ_KEEP:-0}" = 1 ] && [ -d "$run/corpus" ]; then
        rm -f "$run"/crash-* "$run"/leak-* "$run"/timeout-* "$run"/oom-* "$run/log"
    else
        rm -rf "$run"
        mkdir -p "$run/corpus"
        cp "$SEEDS/$name"/* "$run/corpus/"
    fi
    # The window's harnesses grow Qt's caches with every new text, which sets
    # off a leak scan of the whole heap after each run: they are checked for
    # leaks once, at exit, instead.
    local leaks=1
    grep -q '"fuzz_panel.h"' "$ROOT/tests/fuzz/fuzz_$name.cpp" && leaks=0
    # -timeout: an input that takes this long is a hang, and fails like a crash.
    "$FUZZ_DIR/fuzz_$name" -max_total_time="$SECONDS_EACH" -timeout=10 -detect_leaks=$leaks \
        -print_final_stats=1 -artifact_prefix="$run/" "$run/corpus" "$SEEDS/$name" > "$run/log" 2>&1
}

status=0
running=0
for name in "${HARNESSES[@]}"; do
    [ -x "$FUZZ_DIR/fuzz_$name" ] || { echo "no harness fuzz_$name"; status=1; continue; }
    run_one "$name" &
    running=$((running + 1))
    if [ $running -ge "$(nproc)" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

printf '%-16s %12s %10s %8s  %s\n' harness executions exec/s corpus result
total=0
failed=()
for name in "${HARNESSES[@]}"; do
    log=$RUNS/$name/log
    [ -f "$log" ] || continue
    execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
    corpus=$(ls "$RUNS/$name/corpus" | wc -l)
    total=$((total + ${execs:-0}))
    if grep -q -E '^(==[0-9]+==ERROR|SUMMARY: |.*expectation failed|.*runtime error)' "$log" ||
        ls "$RUNS/$name" | grep -q -E '^(crash|leak|timeout|oom)-' ||
        ! grep -q 'Done [0-9]* runs' "$log"; then
        result="FAILED (see $log)"
        failed+=("$name")
        status=1
    else
        result=ok
    fi
    printf '%-16s %12s %10s %8s  %s\n' "$name" "${execs:-?}" "${rate:-?}" "$corpus" "$result"
done
printf '%-16s %12s\n' total "$total"
for name in "${failed[@]}"; do
    echo "---- $name: $(ls "$RUNS/$name" | grep -E '^(crash|leak|timeout|oom)-' | tr '\n' ' ')"
    grep -E -A25 '^(==[0-9]+==ERROR|.*expectation failed|.*runtime error)' "$RUNS/$name/log" | head -60 || true
done
echo "fuzzing stage: ${SECONDS} s (build ${built} s)"
exit $status
