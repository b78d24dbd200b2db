#!/usr/bin/env bash
# Runs the peers that are installed (YARA: `yara`, Debian yara; ClamAV: `clamscan`, Debian
# clamav) on a benchmark corpus with the same signature files, converted to their formats,
# and prints their throughput as MB/s and as a ratio to a plain read of the same files
# (cat, warm cache) measured in the same run. Usage: peers.sh CORPUS_DIR
# (a folder made by `engine_bench corpus` or make_real_corpus.sh).
set -euo pipefail
dir="${1:?corpus folder}"
files="$dir/files"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bytes=$(du -sb "$files" | cut -f1)
mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')

seconds() {  # runs "$@", prints the wall seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

find "$files" -type f -exec cat {} + >/dev/null  # warm the cache
read_s=$(seconds sh -c "find '$files' -type f -exec cat {} + >/dev/null")
read_mbs=$(awk -v m="$mb" -v s="$read_s" 'BEGIN { printf "%.1f", m / s }')
echo "corpus $dir: $mb MB, plain read (cat) $read_mbs MB/s"

# sign.dat -> YARA rules (one rule a signature) and a ClamAV body-signature database (.ndb).
convert() {
  awk -v yar="$2" -v ndb="$3" '
    NR == 1 { next }
    {
      for (i = 1; i <= NF; ) {
        name = $i; n = $(i + 1); i += 2; hex = ""; flat = ""
        for (k = 0; k < n; k++) { hex = hex " " $i; flat = flat tolower($i); i++ }
        if ($i == "/n") i++
        if (n <= 0) continue
        id++
        printf "rule r%d { strings: $s = {%s } condition: $s }\n", id, hex > yar
        printf "%s_%d:0:*:%s\n", name, id, flat > ndb
      }
    }' "$1"
}

for count in 100 10000 100000; do
  sig="$dir/sign_$count.dat"
  [ -f "$sig" ] || continue
  convert "$sig" "$work/rules_$count.yar" "$work/sigs_$count.ndb"
  if command -v yara >/dev/null; then
    s=$(seconds yara -p 1 -r "$work/rules_$count.yar" "$files")
    awk -v c="$count" -v m="$mb" -v s="$s" -v r="$read_mbs" \
      'BEGIN { printf "yara     %6d signatures: %8.1f MB/s  ratio %.4f (%.2f s with compile)\n", c, m / s, m / s / r, s }'
  fi
  if command -v clamscan >/dev/null; then
    s=$(seconds clamscan --no-summary --infected -r -d "$work/sigs_$count.ndb" "$files")
    awk -v c="$count" -v m="$mb" -v s="$s" -v r="$read_mbs" \
      'BEGIN { printf "clamscan %6d signatures: %8.1f MB/s  ratio %.4f (%.2f s with load)\n", c, m / s, m / s / r, s }'
  fi
done
command -v yara >/dev/null || echo "yara not installed (Debian package yara)"
command -v clamscan >/dev/null || echo "clamscan not installed (Debian package clamav)"
