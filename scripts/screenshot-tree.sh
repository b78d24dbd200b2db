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

displayfile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
openbox_pid=""
cleanup() {
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -f "$displayfile"
}
trap cleanup EXIT
for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
display=":$(head -n1 "$displayfile")"
[ "$display" != ":" ] || { echo "screenshot-tree: Xvfb did not start" >&2; exit 1; }

DISPLAY="$display" openbox >/dev/null 2>&1 &
openbox_pid=$!
sleep 1

DISPLAY="$display" QT_QPA_PLATFORM=xcb "$root/$build/selection/vomarel-tree-shot" \
  "$root/build/tree-demo" "$root/docs/tree.png"
