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

# Any sanitizer report ends the program that made it with an error, whatever
# runs it (ctest sets the same for its tests).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== plain build"
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_WERROR=ON
cmake --build build/plain -j "$jobs"
ctest --test-dir build/plain --output-on-failure -j "$jobs" --timeout 300
plain_count=$(ctest --test-dir build/plain -N | sed -n 's/^Total Tests: //p')

echo "== soak (short)"
# 300 frames of the full scene under file-reload churn (scripts/soak.sh runs
# the full 10,000); fails on memory growth, OpenGL errors or a missed reload.
build/plain/soak/soak 300 || { echo "soak (short) failed"; exit 1; }

echo "== consumer check"
# Installs the plain build into a temporary prefix and builds two small hosts
# against it from outside the source tree, once through the CMake package and
# once through pkg-config: consumer opens the renderer in its own headless
# context and draws one frame; tour, the README's tour, opens an offscreen
# window and draws one frame of a lit, shadowed model from a model file. The
# tour is also built with the README's pkg-config command line, run as it
# stands there.
consumer_tmp=$(mktemp -d)
trap 'rm -rf "$consumer_tmp"' EXIT
prefix="$consumer_tmp/prefix"
consumer_fail() { echo "consumer check: $*"; exit 1; }
cmake --install build/plain --prefix "$prefix" >"$consumer_tmp/install.log" ||
  { cat "$consumer_tmp/install.log"; consumer_fail "install failed"; }
library=$(find "$prefix" -name libveyrakon_gl32.so -print -quit)
[ -n "$library" ] || consumer_fail "no libveyrakon_gl32.so installed"
libdir=$(dirname "$library")
readelf -d "$library" | grep -q 'SONAME.*\[libveyrakon_gl32\.so\.23\]' || consumer_fail "soname is not libveyrakon_gl32.so.23"
# Only the library is a program file; tests, tools and benchmarks stay in the build.
programs=$(find "$prefix" -type f -perm -u+x ! -name 'libveyrakon_gl32.so.*')
[ -z "$programs" ] || consumer_fail "installed programs: $programs"
# The public header names standard headers only: a host needs no dependency's headers.
if grep -E '^[[:space:]]*#[[:space:]]*include' "$prefix/include/Veyrakon" | grep -E '[./]'; then
  consumer_fail "the installed header includes a non-standard header"
fi
cp -r tests/consumer "$consumer_tmp/src"
run_dir="$consumer_tmp/run"
mkdir -p "$run_dir"
build/plain/tools/make_model_files "$run_dir" >/dev/null || consumer_fail "make_model_files failed"
# The tour prints the error text of what failed; a log line of a broken draw fails it too.
run_tour() {
  (cd "$run_dir" && SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null "$1" 1) >"$consumer_tmp/tour.log" 2>&1 &&
    ! grep -E 'Assertion failed|caused an OpenGL error|Could not find|not available yet|failed' "$consumer_tmp/tour.log"
}
for way in cmake pkgconfig; do
  build="$consumer_tmp/build-$way"
  if [ "$way" = cmake ]; then
    configure=(cmake -S "$consumer_tmp/src" -B "$build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  else
    configure=(env PKG_CONFIG_PATH="$libdir/pkgconfig" cmake -S "$consumer_tmp/src" -B "$build" -G Ninja
      -DCONSUMER_USE_PKGCONFIG=ON)
  fi
  { "${configure[@]}" && cmake --build "$build"; } >"$consumer_tmp/$way.log" 2>&1 ||
    { cat "$consumer_tmp/$way.log"; consumer_fail "building the host through $way failed"; }
  "$build/consumer" || consumer_fail "the host built through $way failed"
  run_tour "$build/tour" || { cat "$consumer_tmp/tour.log"; consumer_fail "the tour built through $way failed"; }
  echo "-- hosts through $way: passed"
done
# The README's ```sh block with the pkg-config command line, run in the tour's folder.
readme_command=$(awk '/^```sh$/ { block = ""; inside = 1; next }
  /^```$/ { if (inside && block ~ /pkg-config --cflags/) { printf "%s", block; exit } inside = 0; next }
  inside { block = block $0 "\n" }' README.md)
[ -n "$readme_command" ] || consumer_fail "no pkg-config command line in README.md"
(cd "$consumer_tmp/src" && PKG_CONFIG_PATH="$libdir/pkgconfig" bash -euo pipefail -c "$readme_command") \
  >"$consumer_tmp/readme.log" 2>&1 ||
  { cat "$consumer_tmp/readme.log"; consumer_fail "the README's pkg-config command line failed"; }
run_tour "$consumer_tmp/src/tour" || { cat "$consumer_tmp/tour.log"; consumer_fail "the tour built by the README's command line failed"; }
echo "-- tour through the README's command line: passed"
rm -rf "$consumer_tmp"
trap - EXIT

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
