#!/usr/bin/env bash
# Writes docs/dialog.png (the dialog as it starts, narrow) and docs/dialog-wide.png (after
# Options), taken under Xvfb with the openbox window manager so the window has its frame.
# Builds the release preset's screenshot tool when needed; the dialog runs in build/demo with
# the bundled signatures and, when the sample generator is built, its samples as drive d:.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${VOMAREL_BUILD_DIR:-build/release}"

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" --target vomarel-screenshot >/dev/null
[ -x "$build/samples/vomarel-samples" ] || cmake --build "$build" --target vomarel-samples >/dev/null 2>&1 || true

demo="$root/build/demo"
mkdir -p "$demo/samples" docs
cp demo/sign.dat "$demo/sign.dat"
if [ -x "$build/samples/vomarel-samples" ]; then
  "$build/samples/vomarel-samples" "$demo/samples" >/dev/null
fi

. "$root/scripts/xvfb-display.sh"

(cd "$demo" && DISPLAY="$display" QT_QPA_PLATFORM=xcb VOMAREL_DRIVES="c=/;d=$demo/samples" \
  "$root/$build/app/vomarel-screenshot" "$root/docs/dialog.png" "$root/docs/dialog-wide.png")
