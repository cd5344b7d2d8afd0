#!/usr/bin/env bash
# Runs every libFuzzer target of fuzz/ (ASan+UBSan) for SECONDS each (default 60) over a
# seed corpus written by the project's own writers, plus the regression inputs kept in
# fuzz/regressions/<target>/. SECONDS=0 only replays the corpus and the regressions (what
# CI does). Needs clang-14 and libclang_rt.fuzzer; without them it says so and succeeds.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cc="$(command -v clang-14 || command -v clang || true)"
cxx="$(command -v clang++-14 || command -v clang++ || true)"
if [[ -z "$cc" || -z "$cxx" ]]; then
  echo "fuzz.sh: no clang found, fuzz targets not built" >&2
  exit 0
fi
build=build-fuzz
targets=(fuzz_fast_framing fuzz_fast_sessions fuzz_direct_records fuzz_relay_requests fuzz_http_connection
         fuzz_support_decoders fuzz_screen_and_cipher fuzz_strip_differences fuzz_file_packages fuzz_clipboard_files fuzz_proxy_settings
         fuzz_recording_file)
CC="$cc" CXX="$cxx" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEP_FUZZ=ON \
  -DQEP_BUILD_TESTS=OFF -DQEP_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" fuzz_make_corpus
rm -rf "$build/corpus"
"$build/fuzz/fuzz_make_corpus" "$build/corpus"
status=0
for target in "${targets[@]}"; do
  name="${target#fuzz_}"
  corpus="$build/corpus/$name"
  regressions="fuzz/regressions/$name"
  mkdir -p "$corpus" "$build/crashes/$name"
  dirs=("$corpus")
  [[ -d "$regressions" ]] && dirs+=("$regressions")
  if [[ "$seconds" == 0 ]]; then
    args=(-runs=0)
  else
    args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048)
  fi
  echo "== $target (${seconds}s)"
  if ! "$build/fuzz/$target" "${args[@]}" -artifact_prefix="$build/crashes/$name/" "${dirs[@]}" \
      >"$build/$name.log" 2>&1; then
    echo "fuzz.sh: $target failed; see $build/$name.log and $build/crashes/$name/" >&2
    tail -30 "$build/$name.log" >&2
    status=1
  fi
done
exit "$status"
