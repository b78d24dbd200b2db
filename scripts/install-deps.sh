#!/usr/bin/env bash
# Installs, through apt-get, whatever this machine lacks of what the named builds need, all
# in one apt-get run: "native" (the default) for the build, the tests, the fuzz targets, the
# screenshot script and the package (cpack's dependency list, the manual page), "aarch64"
# for scripts/cross-test.sh (see there). Safe to run again.
#   scripts/install-deps.sh [native] [aarch64]
set -euo pipefail
source "$(dirname "$0")/apt-missing.sh"
native=(cmake ninja-build g++ ccache qt6-base-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
        libcli11-dev clang libclang-rt-14-dev xvfb openbox xauth x11-utils xdotool
        dpkg-dev file binutils man-db groff-base libsqlite3-dev libssl-dev nlohmann-json3-dev)
# The cross compiler and the target's C and C++ libraries, the emulator, GoogleTest's
# sources (built for the target), CLI11's headers, the tools the build and the package
# tests use; the libraries that have no cross package come from Debian's arm64
# architecture (multiarch), which is added to dpkg's list where it is missing.
aarch64=(cmake ninja-build ccache g++-aarch64-linux-gnu qemu-user googletest libcli11-dev
         binutils man-db groff-base libsqlite3-dev:arm64 libssl-dev:arm64)
[ $# -gt 0 ] || set -- native
packages=()
for build in "$@"; do
  case "$build" in
    native) packages+=("${native[@]}") ;;
    aarch64) packages+=("${aarch64[@]}") ;;
    *) echo "install-deps.sh: no build named '$build' (native, aarch64)" >&2; exit 2 ;;
  esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
InstallMissing "${packages[@]}"
