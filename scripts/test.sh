#!/usr/bin/env bash
# Sets up the machine, builds the library and its tests with warnings as
# errors, runs every test, then runs them again in an AddressSanitizer +
# UndefinedBehaviorSanitizer build and runs the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

jobs=$(nproc)
fuzz_seconds=${VK_FUZZ_SECONDS:-20}

# The tests make their own GL contexts and windows; none needs a display.
unset DISPLAY WAYLAND_DISPLAY || true

echo "== plain build"
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_WERROR=ON
cmake --build build/plain -j "$jobs"
ctest --test-dir build/plain --output-on-failure -j "$jobs" --timeout 300
plain_count=$(ctest --test-dir build/plain -N | sed -n 's/^Total Tests: //p')

echo "== sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVK_WERROR=ON -DVK_SANITIZE=ON
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600
asan_count=$(ctest --test-dir build/asan -N | sed -n 's/^Total Tests: //p')

echo "== fuzz targets (${fuzz_seconds}s each)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVK_BUILD_TESTS=OFF -DVK_BUILD_FUZZERS=ON
cmake --build build/fuzz -j "$jobs" --target fuzzers
shopt -s nullglob
fuzz_count=0
for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/tests/fuzz/seeds/$name"
  [ -d "$seeds" ] || seeds=""
  echo "-- $name"
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    "$corpus" $seeds >"build/fuzz/$name.log" 2>&1 || { tail -n 60 "build/fuzz/$name.log"; exit 1; }
  grep -E '^Done|#[0-9]+.*DONE' "build/fuzz/$name.log" | tail -n 1 || true
  fuzz_count=$((fuzz_count + 1))
done

# Every failure above ends the script, so reaching this line means all passed.
echo "plain build: ${plain_count} tests, sanitizer build: ${asan_count} tests, fuzz targets: ${fuzz_count}"
echo "all: $((plain_count + asan_count + fuzz_count)) passed, 0 failed"
