#!/usr/bin/env bash
# The unit, server and window tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (the end-to-end programs on two desktops are left to the debug run: they take long under
# the sanitizer and test the same code). Leaks count as failures, except the system
# libraries' caches listed in tests/sanitizer/lsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh asan
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
cd build-asan
ctest --output-on-failure -j "$(nproc)" --timeout 600 -LE "package|e2e" -E "E2e|LiveSession|Transports|LiveDemo"
