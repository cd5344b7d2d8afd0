#!/usr/bin/env bash
# Builds the Debian packages qepconsole and qepserver into dist/ from a release build
# without tests and benchmarks (build-package/), then checks them in a throwaway root
# (tests/packaging/check_packages.sh: files, systemd-analyze, desktop-file-validate,
# lintian). Usage: scripts/package.sh [--no-check]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEP_BUILD_TESTS=OFF \
  -DQEP_BUILD_BENCH=OFF >/dev/null
cmake --build build-package -j "$(nproc)"
rm -rf dist
(cd build-package && cpack -B "$PWD/../dist" >/dev/null)
rm -rf dist/_CPack_Packages
ls -1 dist/*.deb
if [ "${1:-}" != "--no-check" ]; then
  tests/packaging/check_packages.sh dist
fi
