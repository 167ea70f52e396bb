#!/usr/bin/env bash
# Runs the sample host and keeps its screenshot as the README's picture,
# docs/sample.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bash scripts/run-sample.sh "$root/build/sample/libveyrakon_gl32.so" "$root/assets/" "$out"
mkdir -p docs
cp "$out/sample_screenshot.png" docs/sample.png
echo "docs/sample.png updated"
