#!/usr/bin/env bash
# Builds and runs every test headless, then again with AddressSanitizer and
# UndefinedBehaviorSanitizer, then fuzzes every reader of outside input a
# short while with libFuzzer (scripts/fuzz.sh); any failure or sanitizer
# report fails the run. The gateway's tests start a real MQTT broker, so the
# broker and its client library are installed here (the panel needs neither).
source "$(dirname "$0")/setup.sh"
install_missing clang libclang-rt-14-dev pkg-config mosquitto mosquitto-clients libmosquitto-dev
export QT_QPA_PLATFORM=offscreen
status=0
recap=()

# A test's failing lines are buried in its whole output, and a long log may be
# cut to its head and tail where it is read: they are said again at the end.
remember_failures() {
    local stage=$1 log=$2/Testing/Temporary/LastTest.log
    [ -f "$log" ] || return 0
    recap+=("---- $stage")
    while IFS= read -r line; do recap+=("$line"); done < <(
        awk '/^[0-9]+\/[0-9]+ Test: / { test = $3; next }
             /^(FAIL!|XPASS|QFATAL)|ERROR: AddressSanitizer|runtime error:|^SUMMARY: |Test timeout|Process not started/ {
                 print test ": " $0; more = 6; next }
             more > 0 { print test ": " $0; more = /^   Loc: / ? 0 : more - 1 }' "$log" | head -80)
}

build "$ROOT/build"
(cd "$ROOT/build" && ctest --output-on-failure -j2) || { status=1; remember_failures "tests" "$ROOT/build"; }
build "$ROOT/build-asan" -DDURAX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$ROOT/build-asan" && ctest --output-on-failure -j2) || { status=1; remember_failures "sanitized tests" "$ROOT/build-asan"; }
"$ROOT/scripts/fuzz.sh" 20 || status=1
if [ ${#recap[@]} -gt 0 ]; then
    echo "======== failures, once more"
    printf '%s\n' "${recap[@]}"
fi
exit $status
