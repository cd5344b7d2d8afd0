#!/usr/bin/env bash
# The channel and server tests under ThreadSanitizer (gcc, -fsanitize=thread): the code
# where threads meet (channel threads, the relay's thread pools, mailboxes, the registry).
# Only those two test programs and the relay server are built, so the stage stays short.
# A reported race fails the test that hit it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh tsan channels_tests server_tests qepserver
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizer/tsan.supp"
# Each folder's tests only; a test program not built here would show as a placeholder test
# named <program>_NOT_BUILT. The attack tests are left out: they flood the server with
# thousands of requests and measure its latency, which TSan's slowdown (5-15x) turns into
# expired rooms and missed deadlines; the code they drive is the code the server tests run.
status=0
for folder in channels server; do
  ctest --test-dir "build-tsan/tests/$folder" --output-on-failure -j "$(nproc)" --timeout 600 \
    -E "_NOT_BUILT|AttackTest" || status=1
done
exit "$status"
