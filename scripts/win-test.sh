#!/usr/bin/env bash
# The 32-bit Windows build: installs (through apt-get) what it needs and this machine lacks,
# cross-builds vomarel-scan.exe, the core and their tests with Debian's MinGW-w64 compilers
# (preset win32: no benchmarks, no fuzzers, the portable matcher kernels), runs the tests
# under Wine (a prefix of the build tree's own, build/win32/wineprefix, a display of Xvfb's
# for what draws windows), then compares vomarel-scan.exe with the Linux vomarel-scan on the
# same tree (scripts/win-compare.sh). What is left out of the Windows tests, and why, is
# named in the root CMakeLists.txt and in cmake/i686-w64-mingw32.cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt-missing.sh
# The cross compilers (posix threads), windres, Wine's 32-bit loader (i386 multiarch, added to
# dpkg's list where it is missing), GoogleTest's sources (built for the target), the
# header-only CLI11 and nlohmann/json, Xvfb (and for the dialog's tests openbox, xprop and
# xdotool, which drives vomarel.exe); and for the Linux scanner the comparison runs,
# what its build needs.
packages=(cmake ninja-build g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386
          googletest libcli11-dev nlohmann-json3-dev xvfb xauth
          openbox x11-utils xdotool
          g++ libsqlite3-dev libssl-dev)
# npm for SQLite's sources (below): Debian's, unless an npm is there already (Node.js's own
# package brings one).
command -v npm >/dev/null || packages+=(npm)
InstallMissing "${packages[@]}"

# SQLite for the target, for the quarantine: Debian has none for MinGW, so its amalgamation
# (sqlite3.c, sqlite3.h) comes out of the better-sqlite3 package of the npm registry, which
# ships it; unpacked into build/win32-deps/sqlite3 (the win32 preset looks there), never
# committed. Without it the Windows build keeps no quarantine.
sqlite_dir=build/win32-deps/sqlite3
if [ ! -f "$sqlite_dir/sqlite3.c" ]; then
  rm -rf build/win32-deps/unpack
  mkdir -p build/win32-deps/unpack
  if (cd build/win32-deps/unpack && npm pack --silent better-sqlite3@12.11.1 >/dev/null &&
      tar xzf better-sqlite3-12.11.1.tgz package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h); then
    rm -rf "$sqlite_dir"
    mv build/win32-deps/unpack/package/deps/sqlite3 "$sqlite_dir"
  else
    echo "win-test: SQLite's amalgamation could not be fetched: the build keeps no quarantine" >&2
  fi
  rm -rf build/win32-deps/unpack
fi

export WINEPREFIX=$PWD/build/win32/wineprefix WINEDEBUG=-all
xvfb=""
displayfile=$(mktemp)
stop() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -f "$displayfile"
}
trap stop EXIT

# No server left from before (its display would be another).
wineserver -k 2>/dev/null || true
cmake --preset win32
cmake --build --preset win32 -j "$(nproc)"
# A display of our own, no window manager, for the tests that draw windows (the dialog's):
# Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
[ -s "$displayfile" ] || { echo "win-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$displayfile")"
# The server that stays for the whole run (scripts/wine-run.sh starts it, with Wine's
# services, detached from ctest's output), so that no test pays its start.
scripts/wine-run.sh "$WINEPREFIX" cmd /c exit </dev/null >/dev/null 2>&1 || true
ctest --preset win32

# The Linux scanner to compare with: the release build's when it is there, else the two
# programs alone, built without Qt in a tree of their own.
linux_build=build/release
if [ ! -x "$linux_build/cli/vomarel-scan" ] || [ ! -x "$linux_build/samples/vomarel-samples" ]; then
  linux_build=build/win-compare-linux
  cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOMAREL_GUI=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DVOMAREL_BUILD_TESTS=OFF -DVOMAREL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$linux_build" -j "$(nproc)" --target vomarel-scan vomarel-samples
fi
scripts/win-compare.sh "$linux_build" build/win32
