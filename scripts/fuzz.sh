#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (first argument, seconds; default 30), all at once. Fails on a finding.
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
# Runs one target for its time, its output into a log beside its corpus; the log's last line
# is its exit status.
fuzz_one() {
  local t=$1 name corpus scratch status=0 seeds=()
  name=$(basename "$t")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  # Whatever a target writes to the temporary folder goes with this run's own one.
  scratch=$(mktemp -d)
  TMPDIR="$scratch" "$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=0 \
      "$corpus" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1 || status=$?
  rm -rf "$scratch"
  echo "status $status" >>"build/fuzz/$name.log"
}
# The targets run side by side, all at once: with as many cores as targets each has a core of
# its own for all of its time; on a smaller machine they share the cores for that time instead
# of taking turns (on 2 cores the turns cost a second round of the whole time).
at_once=${#targets[@]}
for ((first = 0; first < ${#targets[@]}; first += at_once)); do
  batch=("${targets[@]:first:at_once}")
  for t in "${batch[@]}"; do
    echo "== $(basename "$t") for ${seconds}s"
    fuzz_one "$t" &
  done
  wait
  for t in "${batch[@]}"; do
    name=$(basename "$t")
    log="build/fuzz/$name.log"
    if [ "$(tail -n 1 "$log")" != "status 0" ]; then
      echo "== $name:"
      tail -n 60 "$log"
      echo "fuzz target $name found a failure"
      exit 1
    fi
    echo "== $name:"
    tail -n 4 "$log" | head -n 3
  done
done
echo "fuzz: ${#targets[@]} targets ran without a finding"
