# Sourced by the screenshot scripts: starts a display of our own (Xvfb picks a free number
# and writes it to fd 3) with the openbox window manager, so that windows have their frames,
# and stops both when the calling script exits. Sets $display (":N").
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
[ "$display" != ":" ] || { echo "$(basename "$0"): Xvfb did not start" >&2; exit 1; }

DISPLAY="$display" openbox >/dev/null 2>&1 &
openbox_pid=$!
sleep 1
