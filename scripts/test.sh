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
build "$ROOT/build"
(cd "$ROOT/build" && ctest --output-on-failure -j2) || status=1
build "$ROOT/build-asan" -DDURAX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$ROOT/build-asan" && ctest --output-on-failure -j2) || status=1
"$ROOT/scripts/fuzz.sh" 20 || status=1
exit $status
