#!/usr/bin/env bash
# win-compare.sh LINUX_BUILD WIN32_BUILD: runs the Linux vomarel-scan and vomarel-scan.exe
# (under Wine) on the same tree and fails unless they agree: the result lines and the
# summary, the JSON lines, the lines and exit status of a cure (Heal and Kill) on two copies of
# the tree, and the cured trees byte for byte. The Windows output is compared after "\" is
# read as "/" (in JSON "\\"), and CR LF as LF in the text (not in the JSON lines, which
# must be byte-equal); the time a run took is left out.
#
# The tree: the demo samples of every cure category (vomarel-samples) with their signature
# file, a copy of an infected file under a name that is not an executable's (never scanned),
# nested folders, an empty program and a name with spaces. (A file that cannot be read is
# left out: a Windows program under Wine runs as the Linux user, and root reads every file.)
# Both scanners are started from the tree's parent folder with relative paths. Last, each is
# stopped by SIGINT (Ctrl-C for the Windows one) while it is inside a large file; and the
# Windows quarantine must give back every file a cure treated.
set -euo pipefail
linux_build=$(cd "$1" && pwd)
win_build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
linux_scan=$linux_build/cli/vomarel-scan
win_scan=$win_build/cli/vomarel-scan.exe
samples=$linux_build/samples/vomarel-samples
for program in "$linux_scan" "$win_scan" "$samples"; do
  [ -x "$program" ] || [ -f "$program" ] || { echo "win-compare: $program is missing" >&2; exit 2; }
done

work=$(mktemp -d /tmp/vomarel-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The matcher cache of both scanners: one folder of this run's own, never the user's (Wine
# reads the path as Z:\tmp\...). Each build refuses the other's entries and writes its own
# over them: the comparisons below must agree all the same.
export VOMAREL_CACHE_DIR="$work/cache"
mkdir -p "$work/base"
"$samples" --signatures "$work/sign.dat" "$work/base/tree" >/dev/null
tree=$work/base/tree
# Upper-case names: the order of the file system (case-insensitive on Windows) and the Linux
# listing's byte order then agree. (That the Windows listing keeps the file system's order
# is a test of the file layer's own.)
mkdir -p "$tree/NESTED/DEEPER"
cp "$tree/OVER1.COM" "$tree/NESTED/DEEPER/AGAIN.COM"
cp "$tree/HOST.COM" "$tree/NESTED/COPY OF HOST.COM"
cp "$tree/OVER1.COM" "$tree/README.TXT"
: > "$tree/NESTED/EMPTY.COM"

failed=0
# Runs both scanners on a copy of the tree each, from the copy's parent, with the options
# given; compares their standard output (after $1's mapping), error output without the time,
# exit status, and the trees afterwards.
compare() {
  local label=$1 mapping=$2
  shift 2
  rm -rf "$work/linux" "$work/windows"
  cp -a "$work/base" "$work/linux"
  cp -a "$work/base" "$work/windows"
  local linux_status=0 win_status=0
  (cd "$work/linux" && VOMAREL_QUARANTINE=off "$linux_scan" -d ../sign.dat "$@" >out 2>err) || linux_status=$?
  (cd "$work/windows" && "$here/scripts/wine-run.sh" "$win_build/wineprefix" "$win_scan" -d ../sign.dat "$@" >out 2>err) ||
    win_status=$?
  for side in linux windows; do
    rm -f "$work/$side/out.n" "$work/$side/err.n"
    if [ "$side" = windows ]; then
      sed -e "$mapping" <"$work/$side/out" >"$work/$side/out.n"
      tr -d '\r' <"$work/$side/err" | sed -e 's#\\#/#g' >"$work/$side/err.n"
    else
      cp "$work/$side/out" "$work/$side/out.n"
      cp "$work/$side/err" "$work/$side/err.n"
    fi
    # The time a run took is its own.
    sed -i -e '/^Time: /d' -e 's/"seconds":[0-9.e+-]*/"seconds":0/' "$work/$side/out.n" "$work/$side/err.n"
    rm -f "$work/$side/out" "$work/$side/err"
  done
  local ok=1
  if [ "$linux_status" != "$win_status" ]; then
    echo "win-compare: $label: exit status $linux_status on Linux, $win_status on Windows" >&2
    ok=0
  fi
  diff -u "$work/linux/out.n" "$work/windows/out.n" >&2 || { echo "win-compare: $label: standard output differs" >&2; ok=0; }
  diff -u "$work/linux/err.n" "$work/windows/err.n" >&2 || { echo "win-compare: $label: error output differs" >&2; ok=0; }
  rm -f "$work"/{linux,windows}/{out,err}.n
  diff -r "$work/linux" "$work/windows" >&2 || { echo "win-compare: $label: the trees differ afterwards" >&2; ok=0; }
  if [ "$ok" = 1 ]; then
    echo "win-compare: $label: same (exit status $linux_status)"
  else
    failed=1
  fi
}

# The lines are text (CR LF on Windows); the JSON lines are the same bytes on both but for
# the separators.
lines='s#\\#/#g; s#\r$##'
json='s#\\\\#/#g'
compare "text" "$lines" tree
compare "a file and a missing path" "$lines" tree/HOST.COM tree/missing.com
compare "JSON" "$json" --json tree
compare "cure" "$lines" --curable heal --incurable kill --no-quarantine tree
compare "cure, JSON" "$json" --json --curable heal --incurable kill --no-quarantine tree
compare "cure, nothing incurable removed" "$lines" --curable heal --no-quarantine tree/NESTED tree/PARASIT.EXE

# Ctrl-C: each scanner is stopped while it reads a large sparse file (it holds the file open:
# its descriptor shows in /proc), once it has reported the infected file before it (each line
# is flushed as it is found; the file is opened ahead of its turn, so the open alone does not
# say that the file before it is done); the lines, the summary and the status 130 must agree.
interrupt() {
  local side=$1
  shift
  rm -rf "$work/$side"
  mkdir -p "$work/$side/tree"
  cp "$work/base/tree/HOST.COM" "$work/$side/tree/A.COM"
  truncate -s 64G "$work/$side/tree/BIG.EXE"
  (cd "$work/$side" && exec "$@" -d ../sign.dat -j 1 tree >out 2>err) &
  local pid=$! status=0 tries=0
  until grep -q 'A\.COM' "$work/$side/out" 2>/dev/null &&
        ls -l "/proc/$pid/fd" 2>/dev/null | grep -q 'BIG\.EXE'; do
    tries=$((tries + 1))
    if [ $tries -gt 3000 ] || ! kill -0 $pid 2>/dev/null; then
      echo "win-compare: Ctrl-C: $side never reported the file before the large one with the large one open" >&2
      failed=1
      break
    fi
    sleep 0.01
  done
  kill -INT $pid 2>/dev/null || true
  wait $pid || status=$?
  tr -d '\r' <"$work/$side/out" | sed -e 's#\\#/#g' >"$work/$side/out.n"
  tr -d '\r' <"$work/$side/err" | sed -e '/^Time: /d' -e '/^Scanned bytes: /d' >"$work/$side/err.n"
  echo "$status" >"$work/$side/status"
}
interrupt linux "$linux_scan"
interrupt windows "$here/scripts/wine-run.sh" "$win_build/wineprefix" "$win_scan"
if [ "$(cat "$work/linux/status")" != 130 ] || [ "$(cat "$work/windows/status")" != 130 ]; then
  echo "win-compare: Ctrl-C: exit status $(cat "$work/linux/status") on Linux, $(cat "$work/windows/status") on Windows (130 expected)" >&2
  failed=1
elif ! diff -u "$work/linux/out.n" "$work/windows/out.n" >&2 || ! diff -u "$work/linux/err.n" "$work/windows/err.n" >&2; then
  echo "win-compare: Ctrl-C: the output differs" >&2
  failed=1
else
  echo "win-compare: Ctrl-C: same (exit status 130)"
fi

# The cure really treated files (a comparison of two runs that both did nothing proves little).
cp -a "$work/base" "$work/check"
(cd "$work/check" && "$here/scripts/wine-run.sh" "$win_build/wineprefix" "$win_scan" -d ../sign.dat \
  --curable heal --incurable kill --no-quarantine tree >/dev/null 2>&1) || true
if cmp -s "$work/check/tree/PARASIT.EXE" "$work/base/tree/PARASIT.EXE" ||
   ! cmp -s "$work/check/tree/PARASIT.EXE" "$work/base/tree/expected/PARASIT.EXE"; then
  echo "win-compare: the Windows cure did not heal PARASIT.EXE to its expected bytes" >&2
  failed=1
fi
# The quarantine on Windows: a cure that keeps what it treats, then every kept file put back
# (--restore --force), gives the tree back byte for byte.
store=$work/store
rm -rf "$work/kept"
cp -a "$work/base" "$work/kept"
win_store="Z:$(echo "$store" | tr '/' '\\')"
(cd "$work/kept" && VOMAREL_QUARANTINE=$win_store "$here/scripts/wine-run.sh" "$win_build/wineprefix" "$win_scan" \
  -d ../sign.dat --curable heal --incurable kill tree >/dev/null 2>&1) || true
ids=$(VOMAREL_QUARANTINE=$win_store "$here/scripts/wine-run.sh" "$win_build/wineprefix" "$win_scan" --quarantine-list --json \
  2>/dev/null | sed -n 's/^{"id":\([0-9]*\),.*$/\1/p' | sort -un | tr '\n' ' ')
if [ -z "$ids" ]; then
  echo "win-compare: quarantine: the cure kept nothing" >&2
  failed=1
elif ! (cd "$work/kept" && VOMAREL_QUARANTINE=$win_store "$here/scripts/wine-run.sh" "$win_build/wineprefix" "$win_scan" \
          --restore $ids --force >/dev/null 2>&1) || ! diff -r "$work/base/tree" "$work/kept/tree" >&2; then
  echo "win-compare: quarantine: restoring what the cure kept (ids $ids) did not give the tree back" >&2
  failed=1
else
  echo "win-compare: quarantine: the kept files give the tree back"
fi
# The matcher cache on Windows: a second run reads the tables the first one wrote.
win_cache="Z:$(echo "$work/win-cache" | tr '/' '\\')"
for round in 1 2; do
  told=$(cd "$work/base" && VOMAREL_CACHE_DIR=$win_cache "$here/scripts/wine-run.sh" "$win_build/wineprefix" \
    "$win_scan" -d ../sign.dat --explain-matcher 2>/dev/null | tr -d '\r' | tail -n 1) || true
done
if [ "$told" != "Tables: read from the cache $win_cache" ]; then
  echo "win-compare: the Windows matcher cache: the second run says \"$told\"" >&2
  failed=1
else
  echo "win-compare: matcher cache: the second Windows run reads the first one's tables"
fi
exit $failed
