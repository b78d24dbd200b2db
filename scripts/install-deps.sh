#!/usr/bin/env bash
# Installs, through apt-get, whatever the build, the tests, the fuzz targets, the
# screenshot script and the package (cpack's dependency list, the manual page) need and this
# machine lacks. Safe to run again.
set -euo pipefail
packages=(cmake ninja-build g++ qt6-base-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
          libcli11-dev clang libclang-rt-14-dev xvfb openbox xauth x11-utils xdotool
          dpkg-dev file binutils man-db groff-base libsqlite3-dev libssl-dev nlohmann-json3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
