#!/usr/bin/env bash
# Remakes scan/matcher/gram_freq.inc: the byte and byte-pair frequencies and the common 4-byte grams of the
# machine's own ELF programs and libraries (the "table" set of real_files.sh, disjoint from
# the files the real-executable benchmark scans and cuts its signatures from).
# Usage: make_gram_freq.sh [GRAM_FREQ_GEN]   (default: compiled here with g++)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
gen="${1:-}"
if [ -z "$gen" ]; then
  gen="$(mktemp -d)/gram_freq_gen"
  g++ -O2 -std=c++20 -o "$gen" "$here/gram_freq_gen.cpp"
fi
"$here/real_files.sh" table | "$gen" 8192 320 > "$here/../../scan/matcher/gram_freq.inc"
