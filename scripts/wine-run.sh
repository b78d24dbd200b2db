#!/bin/sh
# wine-run.sh PREFIX PROGRAM.exe ARGS...: runs a Windows program under Wine with the prefix
# PREFIX (a build tree's own), Wine's debug channels silent and no Mono or Gecko set-up. The
# build runs the tests through it (CMAKE_CROSSCOMPILING_EMULATOR): nothing lands in ~/.wine.
#
# Under a lock (which no program started here inherits), so that programs started at the
# same time wait for it: the prefix is made on first use, and a server that stays (-p) is
# started with Wine's own services, all with no output of the caller's. Otherwise the services inherit it, and a caller waiting for its end
# (ctest reading a test's output) waits until they exit, long after the program did.
# ("wineserver -p" answers 0 only when it started the server; another one running: 2.)
WINEPREFIX=$1
shift
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -u </dev/null >/dev/null 2>&1 9>&-
    wineserver -w 9>&-
  fi
  if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    wine wineboot </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$WINEPREFIX/../wineprefix.lock"
exec wine "$@"
