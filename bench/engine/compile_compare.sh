#!/usr/bin/env bash
# The compile of two builds side by side, in one run: OLD and NEW are startup_bench programs
# (of the build before and after a change); each round runs both in turn, each of them the
# load and the compile of every LIST on 1, 2 and all usable cores (startup_bench
# --compile-only, two compiles a list and thread count, the better kept). Prints, for each
# list and thread count, the best compile of each build over the rounds, NEW over OLD, and
# whether every compile of both gave the same tables (TablesDigest).
#   compile_compare.sh OLD NEW ROUNDS LIST...      (pin it: taskset -c 4-7 compile_compare.sh ...)
set -euo pipefail
old="${1:?startup_bench of the build before}"
new="${2:?startup_bench of the build after}"
rounds="${3:?rounds}"
shift 3
[ $# -gt 0 ] || { echo "no signature list given" >&2; exit 2; }
for ((i = 0; i < rounds; i++)); do
  for b in old new; do
    bin=$old
    [ $b = new ] && bin=$new
    "$bin" --compile-only "$@" --rounds 2 | awk -v b=$b '/signatures, load/{f=$1} /compile on/{print b, f, $3, $5, $NF}'
  done
done | awk '
  { k = $2 " " $3; if (!(k in o)) { order[++n] = k }
    if ($1 == "old") { if (!(k in o) || $4 < o[k]) o[k] = $4 } else { if (!(k in w) || $4 < w[k]) w[k] = $4 }
    if (k in d && d[k] != $5) same[k] = "DIFFERENT"; d[k] = $5 }
  END { printf "%-60s %7s %9s %9s %7s  %s\n", "list", "threads", "old s", "new s", "new/old", "tables"
        for (i = 1; i <= n; i++) { k = order[i]; split(k, p, " ")
          printf "%-60s %7s %9.4f %9.4f %7.2f  %s\n", p[1], p[2], o[k], w[k], w[k] / o[k], (k in same) ? same[k] : d[k] } }'
