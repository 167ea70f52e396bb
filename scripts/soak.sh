#!/usr/bin/env bash
# The full soak run: builds Release and draws the full-feature scene for
# 10,000 frames (or the count given) while its model, texture, shader and
# sound files are rewritten every 50 frames. Prints resident memory at frame
# 1,000 and at the end, the OpenGL errors, the reloads and whether every whole
# rewrite showed after the next poll; exits non-zero when a goal is missed.
#
# Usage: scripts/soak.sh [frames]
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-10000}
jobs=${VK_JOBS:-6}

unset DISPLAY WAYLAND_DISPLAY || true

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_TESTS=OFF -DVK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build/release -j "$jobs" --target soak
build/release/soak/soak "$frames"
