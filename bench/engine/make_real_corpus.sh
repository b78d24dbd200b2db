#!/usr/bin/env bash
# Builds the real-executable corpus in DIR: copies (never links) of the machine's own ELF
# programs and libraries under .exe names, up to MB megabytes, and signature files of 100,
# 10,000 and 100,000 signatures of 8 to 64 bytes cut from other executables (kept only where
# absent from the corpus). Usage: make_real_corpus.sh ENGINE_BENCH DIR [MB]
set -euo pipefail
bench="${1:?engine_bench executable}"
dir="${2:?corpus folder}"
mb="${3:-272}"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$dir/files"
limit=$((mb * 1024 * 1024))
total=0
n=0
while IFS= read -r f; do
  size=$(stat -c %s "$f")
  [ $((total + size)) -le "$limit" ] || continue
  n=$((n + 1))
  cp --no-dereference --preserve=mode "$f" "$dir/files/$(printf '%04d' "$n")_$(basename "$f" | tr -c 'A-Za-z0-9_\n' '_').exe"
  total=$((total + size))
done < <("$here/real_files.sh" corpus)
chmod -R u+rw "$dir/files"
echo "real corpus: $n files, $((total / 1024 / 1024)) MB in $dir/files"
"$here/real_files.sh" signatures > "$dir/sources.txt"
"$bench" cut --dir "$dir" --from "$dir/sources.txt" --count 100000
