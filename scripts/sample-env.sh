#!/usr/bin/env bash
# Runs a program with the drivers the sample host is run with: SDL's and
# OpenAL's own defaults, except that without a display the window opens
# offscreen, and without a sound card or sound server the sound plays on
# OpenAL's silent null device instead of failing to open one.
# Usage: bash scripts/sample-env.sh program [arguments...]
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
fi
if [ -z "${ALSOFT_DRIVERS:-}" ] && [ ! -e /dev/snd ] && [ -z "${PULSE_SERVER:-}" ] \
   && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]; then
  export ALSOFT_DRIVERS=null
fi
exec "$@"
