#!/usr/bin/env bash
# Writes docs/tree.png: the main dialog over a small demo drive whose tree shows marked,
# partially marked and unmarked folders and files, taken under Xvfb with the openbox window
# manager so that the window has its frame. Builds the release preset's tool when needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${VOMAREL_BUILD_DIR:-build/release}"

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" --target vomarel-tree-shot >/dev/null
mkdir -p docs "$root/build/tree-demo"

. "$root/scripts/xvfb-display.sh"

DISPLAY="$display" QT_QPA_PLATFORM=xcb "$root/$build/selection/vomarel-tree-shot" \
  "$root/build/tree-demo" "$root/docs/tree.png"
