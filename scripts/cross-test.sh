#!/usr/bin/env bash
# The aarch64 cross-build: installs (through apt-get; scripts/install-deps.sh names the
# packages) what it needs and this machine lacks, builds the core, the command line, the
# samples and their tests for 64-bit Arm Linux with Debian's cross compiler (preset aarch64:
# no Qt, no benchmarks, no fuzzers, the portable matcher kernels), and runs the tests under
# qemu-aarch64. The few test cases that cannot pass under the emulator are named, with the
# reason, in cmake/aarch64-linux-gnu.cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh aarch64
source scripts/build-env.sh
cmake --preset aarch64
cmake --build --preset aarch64 -j "$jobs"
ctest --preset aarch64
