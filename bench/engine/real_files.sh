#!/usr/bin/env bash
# Lists the machine's own ELF programs and libraries, split into three disjoint sets by
# a checksum of the path, so that no file serves two purposes:
#   real_files.sh table      files the shipped gram-frequency table is measured on
#   real_files.sh corpus     files copied (under .exe names) into the real-executable corpus
#   real_files.sh signatures files the real-executable signatures are cut from
# Files are regular (no links), 4 KiB to 64 MiB, and start with the ELF magic.
set -euo pipefail
want="${1:?table, corpus or signatures}"
case "$want" in table) k=0 ;; corpus) k=1 ;; signatures) k=2 ;; *) echo "unknown set $want" >&2; exit 2 ;; esac
find /usr/bin /usr/sbin /usr/libexec /usr/lib/x86_64-linux-gnu -xdev -type f -size +4k -size -65536k 2>/dev/null |
  LC_ALL=C sort |
  while IFS= read -r f; do
    [ -r "$f" ] || continue
    magic=$(head -c 4 "$f" 2>/dev/null | od -An -tx1 | tr -d ' \n')
    [ "$magic" = "7f454c46" ] || continue
    sum=$(printf '%s' "$f" | cksum | cut -d' ' -f1)
    if [ $((sum % 3)) -eq "$k" ]; then printf '%s\n' "$f"; fi
  done
