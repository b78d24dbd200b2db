#!/usr/bin/env bash
# under-wine-display.sh COMMAND...: runs COMMAND (a Windows program through its Wine wrapper)
# on an X server of its own (Xvfb) with the openbox window manager, and stops both after it.
# openbox's own binding of Alt+Space (its window menu) is moved aside, so that Alt+Space
# opens the Win32 system menu of the focused window, as on Windows. Exit status 77 (skipped)
# when a program it needs is missing. Exports DISPLAY and VOMAREL_TEST_DISPLAY_PIDS.
set -euo pipefail
for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
work="$(mktemp -d)"
rc="$work/openbox-rc.xml"
if [ -f /etc/xdg/openbox/rc.xml ]; then
  sed 's#<keybind key="A-space">#<keybind key="W-F12">#' /etc/xdg/openbox/rc.xml >"$rc"
else
  printf '<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc"/>\n' >"$rc"
fi
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
openbox_pid=""
cleanup() {
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$work/display")"
[ "$DISPLAY" != ":" ] || { echo "$(basename "$0"): Xvfb did not start" >&2; exit 1; }
export DISPLAY
openbox --config-file "$rc" >/dev/null 2>&1 &
openbox_pid=$!
# Without a window manager Wine waits two seconds for every window it hides; wait until
# openbox has taken the screen over.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
status=0
"$@" || status=$?
# The Wine server stays a few seconds after its last program and keeps the desktop it made on
# this display: stop it with the display, so that the next program of the prefix starts a
# server on its own display. (COMMAND is `wine-run.sh PREFIX ...` for the tests.)
if [ "$(basename "$1")" = wine-run.sh ] && [ $# -ge 2 ] && command -v wineserver >/dev/null 2>&1; then
  WINEPREFIX="$2" wineserver -k 2>/dev/null || true
  WINEPREFIX="$2" wineserver -w 2>/dev/null || true
fi
exit "$status"
