#!/usr/bin/env bash
# dialog-scenario.sh WIN32_BUILD LINUX_BUILD [SCREENSHOT.png]
#
# The dialog vomarel.exe under Wine, driven by xdotool only, against the Linux dialog on the
# same tree:
#  1. without sign.dat the caption ticker slides "Error while opening signature-file" in;
#  2. with it, the outer window (GetWindowRect, read by vomarel-winprobe) is 346 x 400, and
#     556 x 400 after Options;
#  3. c: and then d: chosen in the drive list, GAMES opened by a double-click, GAMES\SUB
#     marked by Space, RUN.EXE marked by a right-click, Make log file with a name, Go, and
#     once the scan has ended Heal, then Exit;
#  4. the scan log (line ends and the two time stamps aside, see below) and every file of the
#     healed tree equal, byte for byte, those that the Linux dialog leaves after the same
#     scenario (tests/dialog_scenario, played on its real widgets).
# The Windows log is a C text stream, so its lines end in CR LF where Linux writes LF; the
# start and end lines carry the time of each run. Both are compared after turning CR LF into
# LF and the times into "TIME"; everything else byte for byte.
# WIN32_BUILD holds vomarel.exe, vomarel-winprobe.exe and the Wine prefix of the win32 preset;
# LINUX_BUILD the release build (vomarel-samples, dialog_scenario_run). With SCREENSHOT.png
# the wide window with the scan's results is saved there. Exit status 0 when all holds,
# 77 when a program it needs is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

if [ "${1:-}" != "--on-display" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 WIN32_BUILD LINUX_BUILD [SCREENSHOT.png]" >&2; exit 2; }
  for tool in xdotool wine python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
  done
  win="$(cd "$1" && pwd)"
  [ -x "$2/tests/dialog_scenario/dialog_scenario_run" ] && [ -x "$2/samples/vomarel-samples" ] || {
    echo "skipped: no Linux release build in $2 (cmake --preset release && cmake --build --preset release)"
    exit 77
  }
  linux="$(cd "$2" && pwd)"
  shot="${3:-}"
  [ -z "$shot" ] || shot="$(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
  exec bash "$here/under-wine-display.sh" bash "$0" --on-display "$win" "$linux" "$shot"
fi
win="$2"
linux="$3"
shot="$4"

fail() {
  echo "dialog-scenario: FAIL: $*" >&2
  # What else the program shows (a message box says why a step did not end).
  [ -z "$pid" ] || probe others | sed 's/^/dialog-scenario:   open: /' >&2 || true
  exit 1
}
step() { echo "dialog-scenario: $*"; }

work="$(mktemp -d /tmp/vomarel-scenario-XXXXXX)"
prefix="$win/wineprefix-display"  # that of the tests that show windows
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -f "$prefix/dosdevices/d:"
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wine_run() { "$root/scripts/wine-run.sh" "$prefix" "$@"; }
probe() { wine_run "$win/tests/win32_ui/vomarel-winprobe.exe" "$@" 2>/dev/null | tr -d '\r'; }
click_at() { xdotool mousemove --sync $1 $2 click "${3:-1}"; sleep 0.3; }
click_control() { click_at $(probe at "$1") "${2:-1}"; }
row_point() { probe row "$1" "$2"; }
# Waits until `probe ARGS` prints the text expected (up to about a minute).
wait_probe() {
  local want="$1"; shift
  for _ in $(seq 1 300); do
    [ "$(probe "$@")" = "$want" ] && return 0
    sleep 0.2
  done
  return 1
}
wait_window() {
  for _ in $(seq 1 150); do
    probe rect >/dev/null && return 0
    sleep 0.2
  done
  return 1
}
# Waits until the program shows a window whose `probe others` line holds PATTERN (an open
# menu is class #32768, a dropped list ComboLBox).
wait_shown() {
  for _ in $(seq 1 100); do
    case "$(probe others)" in *"$1"*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}
size_of() { probe rect | awk '{print $3 - $1 " x " $4 - $2}'; }
start_dialog() {
  (cd "$1" && exec "$root/scripts/wine-run.sh" "$prefix" "$win/app/vomarel.exe") &
  pid=$!
  wait_window || fail "no main dialog appeared"
  sleep 0.5
}
wait_exit() {
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || { pid=""; return 0; }
    sleep 0.1
  done
  return 1
}

# ---- the tree: samples of every category, in places marked and not marked ----
"$linux/samples/vomarel-samples" "$work/samples" --signatures "$work/sign.dat" >/dev/null
make_tree() {
  mkdir -p "$1/GAMES/SUB" "$1/WORK"
  for f in "$work/samples"/*; do [ -f "$f" ] && cp "$f" "$1/GAMES/SUB/"; done
  cp "$work/samples/HOST.COM" "$1/GAMES/HOST.COM"
  cp "$work/samples/PARASIT.EXE" "$1/WORK/PARASIT.EXE"
  cp "$work/samples/RUN.EXE" "$work/samples/RUN.ovl" "$1/"
  printf 'not a program\n' >"$1/notes.txt"
}
make_tree "$work/tree-linux"
make_tree "$work/tree-wine"
mkdir -p "$work/c" "$work/nosig" "$work/work-linux" "$work/work-wine"
cp "$work/sign.dat" "$work/work-linux/"
cp "$work/sign.dat" "$work/work-wine/"

# ---- the Linux dialog, the reference ----
step "Linux dialog: the scenario on its widgets"
VOMAREL_QUARANTINE=off "$linux/tests/dialog_scenario/dialog_scenario_run" \
  "$work/c" "$work/tree-linux" "$work/work-linux" "$work/linux.log" >"$work/linux.out" \
  || fail "the Linux scenario did not run through: $(cat "$work/linux.out")"

# ---- vomarel.exe under Wine ----
# The tree is drive d: of the prefix. The Wine server reads the prefix's drives when it
# starts, so the prefix is made (if new) and its server stopped before the drive is added.
wine_run "$win/tests/win32_ui/vomarel-winprobe.exe" rect >/dev/null 2>&1 || true
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
ln -sfn "$work/tree-wine" "$prefix/dosdevices/d:"
wine_log="Z:$(echo "$work/wine.log" | tr / '\\')"

step "without sign.dat: the ticker message"
start_dialog "$work/nosig"
slid=0
for _ in $(seq 1 300); do
  caption="$(probe caption)"
  case "$caption" in " "*Error*) slid=1 ;; esac
  [ "$caption" = "Error while opening signature-file" ] && break
  sleep 0.05
done
[ "$caption" = "Error while opening signature-file" ] || fail "the caption reads \"$caption\""
[ "$slid" = 1 ] || step "(the slide-in went by between two looks; the message came to rest)"
xdotool key Escape
wait_exit || fail "Escape did not end the dialog"

step "with sign.dat: window sizes"
start_dialog "$work/work-wine"
[ "$(size_of)" = "346 x 400" ] || fail "the outer window is $(size_of), not 346 x 400"
click_control 1008
wait_probe "<--  Done" text 1008 || fail "Options reads \"$(probe text 1008)\""
[ "$(size_of)" = "556 x 400" ] || fail "after Options the outer window is $(size_of), not 556 x 400"

step "system menu: About"
# Alt+Space opens the window's own system menu; About is its last item.
xdotool key alt+space
wait_shown "#32768" || fail "Alt+Space opened no menu"
xdotool key Up Return
about=""
for _ in $(seq 1 50); do
  about="$(probe others)"
  case "$about" in *'"About Vomarel"'*) break ;; esac
  sleep 0.2
done
case "$about" in *'"About Vomarel"'*'[Vomarel Version 1.0]'*) ;; *) fail "no About box: \"$about\"" ;; esac
xdotool key Escape
wait_probe "" others || fail "the About box stayed: $(probe others)"

step "drive list: c:, then d:"
click_control 1020
wait_shown ComboLBox || fail "the drive list did not drop down"
xdotool key Up Return
wait_probe "[-c-]" text 1020 || fail "the drive list shows \"$(probe text 1020)\", not [-c-]"
click_control 1020
wait_shown ComboLBox || fail "the drive list did not drop down"
xdotool key Down Return
wait_probe "[-d-]" text 1020 || fail "the drive list shows \"$(probe text 1020)\", not [-d-]"
# d:'s top level: GAMES, WORK, RUN.EXE.
wait_probe 3 items || fail "the tree holds $(probe items) items, not d:'s 3"

step "tree: GAMES opened by a double-click, SUB by Space, RUN.EXE by a right-click"
xdotool mousemove --sync $(row_point 0 0) click --repeat 2 --delay 100 1
# GAMES opened: SUB and HOST.COM under it.
wait_probe 5 items || fail "the tree holds $(probe items) items after the double-click, not 5"
click_at $(row_point 1 1)
xdotool key space
wait_probe 1 count 1018 || fail "Space: the selection list has $(probe count 1018) entries, not 1"
click_at $(row_point 4 0)
click_at $(row_point 4 0) 3
wait_probe 2 count 1018 || fail "right-click: the selection list has $(probe count 1018) entries, not 2"

step "log on, Go"
click_control 1039
wait_probe 1 enabled 1004 || fail "Make log file did not enable the name"
click_control 1004
xdotool type --delay 30 "$wine_log"
wait_probe "$wine_log" text 1004 || fail "the log name reads \"$(probe text 1004)\""
click_control 1002
wait_probe "Heal" text 1002 || fail "the scan did not end with results (Go reads \"$(probe text 1002)\")"
[ "$(probe text 1001)" = "Reset" ] || fail "Exit reads \"$(probe text 1001)\""
# Every byte of the marked executable files read: the bar at the end of its range.
bar_at_end() { probe progress | awk '{ exit !($1 == $3 && $3 > $2) }'; }
for _ in $(seq 1 25); do bar_at_end && break; sleep 0.2; done
bar_at_end || fail "the progress bar stands at $(probe progress) (position, range)"
rows="$(probe count 1047)"
want_rows="$(grep -c '^result ' "$work/linux.out")"
[ "$rows" = "$want_rows" ] || fail "$rows result rows, the Linux dialog listed $want_rows"
if [ -n "$shot" ]; then
  probe shot "Z:$(echo "$work/shot.bmp" | tr / '\\')" >/dev/null
  python3 "$here/tools/bmp2png.py" "$work/shot.bmp" "$shot"
  step "screenshot: $shot"
fi

step "Heal, Exit"
click_control 1002
wait_probe "Go" text 1002 || fail "Heal did not end (Go reads \"$(probe text 1002)\")"
[ "$(probe count 1047)" = "0" ] || fail "Heal left $(probe count 1047) rows"
click_control 1001
wait_exit || fail "Exit did not end the process"

# ---- the same outcome ----
step "comparing the scan logs and the healed trees"
normalise() { tr -d '\r' <"$1" | sed -E 's/^(Skan (started|finished) on ).*/\1TIME/'; }
[ -s "$work/wine.log" ] || fail "vomarel.exe wrote no log"
cmp <(normalise "$work/linux.log") <(normalise "$work/wine.log") \
  || { diff <(normalise "$work/linux.log") <(normalise "$work/wine.log") >&2 || true; fail "the scan logs differ"; }
diff -r "$work/tree-linux" "$work/tree-wine" >&2 || fail "the healed trees differ"
cmp -s "$work/tree-wine/WORK/PARASIT.EXE" "$work/samples/PARASIT.EXE" || fail "an unmarked file was changed"
cmp -s "$work/tree-wine/GAMES/SUB/PARASIT.EXE" "$work/samples/PARASIT.EXE" && fail "a marked infected file was left as it was"
step "PASS: $(wc -l <"$work/wine.log") log lines, $(find "$work/tree-wine" -type f | wc -l) files equal to the Linux dialog's"
