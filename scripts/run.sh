#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the Vomarel dialog in a demo
# folder: build/demo holds the bundled sign.dat (the signature file is read from the current
# directory) and, under samples/, harmless generated sample infections, which are drive d:,
# the drive selected at start. With no display it says so, runs the command-line scanner on
# the same samples with the same signatures instead, and shows how to run it by hand.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh

if [ ! -f build/release/build.ninja ]; then
  cmake --preset release
fi
# The programs the demo runs: the dialog, the command-line scanner and the sample generator.
cmake --build build/release --target vomarel vomarel-scan vomarel-samples

demo="$root/build/demo"
mkdir -p "$demo/samples"
cp demo/sign.dat "$demo/sign.dat"
if [ -x build/release/samples/vomarel-samples ]; then
  build/release/samples/vomarel-samples "$demo/samples"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  scanner="$root/build/release/cli/vomarel-scan"
  cat <<MSG
There is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the dialog cannot
be shown. The command-line scanner runs the same engine; here it scans the demo samples
with the bundled signatures:

  cd "$demo" && "$scanner" samples

MSG
  status=0
  (cd "$demo" && "$scanner" samples 2>&1) || status=$?
  cat <<MSG

To run it by hand:

  cd "$demo" && "$scanner" samples

  "$scanner" --help lists the options: a signature file, a scan log, the cure
  actions, JSON output. Exit status 1 means infected files were found, as in the demo.
MSG
  # 0: nothing found, 1: infected files found; anything else is a failure of the scan.
  if [ "$status" -le 1 ]; then exit 0; fi
  exit "$status"
fi

cd "$demo"
export VOMAREL_DRIVES="c=/;d=$demo/samples"
exec "$root/build/release/app/vomarel"
