#!/usr/bin/env bash
# Installs, through apt-get, whatever the build, the tests, the fuzz targets, the
# screenshot script and the package (cpack's dependency list, the manual page) need and this
# machine lacks. Safe to run again.
set -euo pipefail
source "$(dirname "$0")/apt-missing.sh"
packages=(cmake ninja-build g++ qt6-base-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
          libcli11-dev clang libclang-rt-14-dev xvfb openbox xauth x11-utils xdotool
          dpkg-dev file binutils man-db groff-base libsqlite3-dev libssl-dev nlohmann-json3-dev)
InstallMissing "${packages[@]}"
