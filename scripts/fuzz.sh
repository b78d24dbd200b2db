#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (first argument, seconds; default 30). Fails on the first finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
source scripts/build-env.sh
cmake --preset fuzz >/dev/null
# Only the fuzz targets (and what they link) are built with clang here.
mapfile -t names < <(ninja -C build/fuzz -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
if [ ${#names[@]} -eq 0 ]; then echo "no fuzz targets"; exit 0; fi
cmake --build --preset fuzz -j "$jobs" --target "${names[@]}"
mapfile -t targets < <(find build/fuzz -type f -name 'fuzz_*' -perm -u+x | sort)
if [ ${#targets[@]} -eq 0 ]; then echo "no fuzz targets"; exit 0; fi
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  echo "== $name for ${seconds}s"
  # Whatever a target writes to the temporary folder goes with this run's own one.
  scratch=$(mktemp -d)
  status=0
  if ! TMPDIR="$scratch" "$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=0 \
       "$corpus" "${seeds[@]}" 2>&1 | tail -n 3; then
    status=1
  fi
  rm -rf "$scratch"
  [ "$status" -eq 0 ] || { echo "fuzz target $name found a failure"; exit 1; }
done
echo "fuzz: ${#targets[@]} targets ran without a finding"
