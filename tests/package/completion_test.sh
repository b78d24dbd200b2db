#!/usr/bin/env bash
# The bash completion of vomarel-scan: every long option of --help is offered after "--"
# (so that an option added to the scanner and not to the completion fails here), and a
# table of command lines with what each must offer, or must not.
# Arguments: the built vomarel-scan, the completion script.
set -euo pipefail
scan=$1 completion=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=/dev/null
source "$completion"
complete -p vomarel-scan >/dev/null || { echo "FAIL: no completion registered for vomarel-scan"; exit 1; }

# Completes the words given as bash would split them (the last one is being typed) and
# prints the offers, one per line.
offers() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vomarel_scan vomarel-scan "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}

mapfile -t longs < <("$scan" --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | grep -- '^--' | sort -u)
[ ${#longs[@]} -ge 10 ] || fail "only ${#longs[@]} long options read from --help"
mapfile -t shorts < <("$scan" --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | grep -- '^-[^-]' | sort -u)
offered=$(offers vomarel-scan --)
for o in "${longs[@]}"; do
    grep -qx -- "$o" <<<"$offered" || fail "--help has $o, the completion does not offer it"
done
offered=$(offers vomarel-scan -)
for o in "${shorts[@]}"; do
    grep -qx -- "$o" <<<"$offered" || fail "--help has $o, the completion does not offer it"
done
# Nothing is offered that --help does not have.
while read -r o; do
    printf '%s\n' "${longs[@]}" "${shorts[@]}" | grep -qx -- "$o" || fail "the completion offers $o, --help has no such option"
done < <(offers vomarel-scan -)

# Files to complete names against.
mkdir -p "$work/tree/sub dir"
touch "$work/tree/sign.dat" "$work/tree/scan.log" "$work/tree/HOST.COM"
cd "$work/tree"

# words (as bash splits them, separated by |) => what must be offered, exactly, one per |
cases=(
    "vomarel-scan|--cur"             "--curable"
    "vomarel-scan|--curable|"        "heal|kill|none"
    "vomarel-scan|--curable|h"       "heal"
    "vomarel-scan|--curable|="       "heal|kill|none"
    "vomarel-scan|--curable|=|"      "heal|kill|none"
    "vomarel-scan|--curable|=|k"     "kill"
    "vomarel-scan|--incurable|"      "kill|none"
    "vomarel-scan|--incurable|h"     ""
    "vomarel-scan|--incurable|=|n"   "none"
    "vomarel-scan|-j|"               ""
    "vomarel-scan|--jobs|=|"         ""
    "vomarel-scan|-d|si"             "sign.dat"
    "vomarel-scan|--database|=|si"   "sign.dat"
    "vomarel-scan|-l|sc"             "scan.log"
    "vomarel-scan|-q|H"              "HOST.COM"
    "vomarel-scan|su"                "sub dir"
    "vomarel-scan|--json|--no-p"     "--no-progress"
    "vomarel-scan|--ver"             "--version"
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    IFS='|' read -r -a words <<<"${cases[i]}"
    # "a|" ends in an empty word: read drops it, so it is put back.
    [[ ${cases[i]} == *"|" ]] && words+=("")
    got=$(offers "${words[@]}" | sort | paste -sd'|')
    [ "$got" = "${cases[i + 1]}" ] || fail "'${cases[i]}' offers '$got', expected '${cases[i + 1]}'"
done

[ $failures -eq 0 ] && echo "completion: all checks passed"
exit $((failures > 0))
