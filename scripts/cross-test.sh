#!/usr/bin/env bash
# The aarch64 cross-build: installs (through apt-get) what it needs and this machine lacks,
# builds the core, the command line, the samples and their tests for 64-bit Arm Linux with
# Debian's cross compiler (preset aarch64: no Qt, no benchmarks, no fuzzers, the portable
# matcher kernels), and runs the tests under qemu-aarch64. The few test cases that cannot
# pass under the emulator are named, with the reason, in cmake/aarch64-linux-gnu.cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt-missing.sh
# The cross compiler and the target's C and C++ libraries, the emulator, GoogleTest's
# sources (built for the target), CLI11's headers, the tools the build and the package
# tests use; the libraries that have no cross package come from Debian's arm64
# architecture (multiarch), which is added to dpkg's list where it is missing.
packages=(cmake ninja-build g++-aarch64-linux-gnu qemu-user googletest libcli11-dev
          binutils man-db groff-base libsqlite3-dev:arm64 libssl-dev:arm64)
InstallMissing "${packages[@]}"
cmake --preset aarch64
cmake --build --preset aarch64 -j "$(nproc)"
ctest --preset aarch64
