#!/usr/bin/env bash
# Builds and runs every test headless, then again with AddressSanitizer and
# UndefinedBehaviorSanitizer; any failure or sanitizer report fails the run.
source "$(dirname "$0")/setup.sh"
install_missing
export QT_QPA_PLATFORM=offscreen
status=0
build "$ROOT/build"
(cd "$ROOT/build" && ctest --output-on-failure -j2) || status=1
build "$ROOT/build-asan" -DDURAX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$ROOT/build-asan" && ctest --output-on-failure -j2) || status=1
exit $status
