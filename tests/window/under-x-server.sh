#!/usr/bin/env bash
# Runs the given test program on an X server of its own (Xvfb) with the openbox window
# manager, through Qt's xcb platform. Exit status 77 (skipped) when a program it needs is
# missing.
set -euo pipefail
for tool in Xvfb openbox xprop xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/xvfb-display.sh"
# Wait until the window manager has taken the screen over.
for _ in $(seq 1 100); do
  DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
status=0
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
