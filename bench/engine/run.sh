#!/usr/bin/env bash
# The engine benchmark in one run: builds the release preset's benchmark targets (in BUILD,
# default build/release), generates the random corpus (VOMAREL_BENCH_MB, default 512) and
# the real-executable corpus (VOMAREL_BENCH_REAL_MB, default 272) when they are missing,
# and prints both tables, each matcher strategy's marginal gain on both corpora, what one
# long signature costs on a 100 MB file, and the FindLast micro-benchmarks. Peers:
# bench/engine/peers.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-$root/build/release}"
mb="${VOMAREL_BENCH_MB:-512}"
real_mb="${VOMAREL_BENCH_REAL_MB:-272}"
[ -f "$build/build.ninja" ] || cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target engine_bench matcher_micro >/dev/null
bench="$build/bench/engine/engine_bench"
random="$build/corpus-random-$mb"
real="$build/corpus-real-$real_mb"
[ -f "$random/sign_100000.dat" ] || "$bench" corpus --dir "$random" --mb "$mb"
[ -f "$real/sign_100.dat" ] || "$root/bench/engine/make_real_corpus.sh" "$bench" "$real" "$real_mb"
"$bench" run --dir "$random" --label random
"$bench" run --dir "$real" --label real
"$bench" gains --dir "$random" --label random
"$bench" gains --dir "$real" --label real
"$bench" long --dir "$build/corpus-long" --mb 100
"$build/bench/engine/matcher_micro" --benchmark_filter='FindLast|Compile'
