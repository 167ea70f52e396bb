#!/usr/bin/env bash
# Sets up the machine, builds the library and the sample host, and runs it.
# Without a display the window opens offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/sample -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_BUILD_TESTS=OFF
cmake --build build/sample -j "$(nproc)" --target veyrakon_gl32 sample_host
# The drivers are chosen as the sample's own test chooses them.
root=$(pwd)
cd build/sample/samples
exec bash "$root/scripts/sample-env.sh" ./sample_host "$@"
