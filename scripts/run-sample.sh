#!/usr/bin/env bash
# Sets up the machine, builds the library and the sample host, and runs it.
# Without a display the window opens offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/sample -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_BUILD_TESTS=OFF
cmake --build build/sample -j "$(nproc)" --target veyrakon_gl32 sample_host
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
fi
# Without a sound card or sound server the clip plays on OpenAL's silent
# null device instead of failing to open one.
if [ -z "${ALSOFT_DRIVERS:-}" ] && [ ! -e /dev/snd ] && [ -z "${PULSE_SERVER:-}" ] \
   && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]; then
  export ALSOFT_DRIVERS=null
fi
cd build/sample/samples
exec ./sample_host "$@"
