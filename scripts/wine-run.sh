#!/bin/sh
# wine-run.sh PREFIX PROGRAM.exe ARGS...: runs a Windows program under Wine with the prefix
# PREFIX (a build tree's own, made on first use under a lock, so that tests started at the
# same time do not make it twice), Wine's debug channels silent and no Mono or Gecko set-up.
# The build runs the tests through it (CMAKE_CROSSCOMPILING_EMULATOR): nothing lands in ~/.wine.
WINEPREFIX=$1
shift
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -u >/dev/null 2>&1 </dev/null
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
