#!/usr/bin/env bash
# Builds the release preset's benchmarks, makes the engine benchmark's corpus (once) and runs
# the dialog-scan benchmark at 100,000 signatures and the tree benchmark.
#   bench/dialog/run.sh [corpus-dir] [megabytes]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/release}
dir=${1:-$build/bench-corpus}
mb=${2:-256}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target engine_bench dialog_bench
if [ ! -d "$dir/files" ]; then
  "$build/bench/engine/engine_bench" corpus --dir "$dir" --mb "$mb"
fi
"$build/bench/dialog/dialog_bench" scan --dir "$dir"
"$build/bench/dialog/dialog_bench" tree --entries 100000
