#!/usr/bin/env bash
# The manual page of vomarel-scan: it renders without a single warning (groff -ww, and man
# --warnings where man is installed), it holds every long option of --help and the synopsis,
# and the generator keeps crafted help texts intact (escapes, wrapped entries, groups).
# Arguments: the built vomarel-scan, the generated page, the package source folder.
set -euo pipefail
scan=$1 page=$2 package=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

# Renders a page; prints the text, and fails on any warning.
render() {
    local in=$1 out=$2
    if ! groff -ww -man -Tutf8 "$in" >"$out" 2>"$work/groff.err"; then
        fail "groff failed on $in: $(cat "$work/groff.err")"
    elif [ -s "$work/groff.err" ]; then
        fail "groff warns on $in: $(cat "$work/groff.err")"
    fi
    # Overstrikes (bold, underline) out, for plain comparisons.
    sed -i 's/.\x08//g' "$out"
}

render "$page" "$work/page.txt"
if command -v man >/dev/null; then
    MANPAGER=cat MANWIDTH=80 man --warnings -l "$page" >/dev/null 2>"$work/man.err" || fail "man -l failed"
    [ ! -s "$work/man.err" ] || fail "man --warnings -l warns: $(cat "$work/man.err")"
fi
cmp -s <(gzip -dc "$page.gz") "$page" || fail "$page.gz is not the page compressed"

# Every long option of --help (its option column) is described on the page.
"$scan" --help >"$work/help.txt"
mapfile -t longs < <(sed -n 's/^  \(-[^ ]*\).*/\1/p' "$work/help.txt" | tr ',' '\n' | grep -- '^--' | sort -u)
[ ${#longs[@]} -ge 10 ] || fail "only ${#longs[@]} long options read from --help"
sed -n '/^OPTIONS$/,/^EXIT STATUS$/p' "$work/page.txt" >"$work/options.txt"
for o in "${longs[@]}"; do
    # An entry of its own: "-d, --database FILE", "--append Needs: --log", "--json".
    grep -Eq -- "^       (-[^ -], )?$o( |\$)" "$work/options.txt" || fail "the page has no entry for $o"
done
usage=$(sed -n 's/^Usage: vomarel-scan //p' "$work/help.txt")
grep -qF -- "vomarel-scan $usage" "$work/page.txt" || fail "the synopsis is not the usage line of --help"
for section in NAME SYNOPSIS DESCRIPTION ARGUMENTS OPTIONS "EXIT STATUS" FILES EXAMPLES; do
    grep -qx "$section" "$work/page.txt" || fail "no section $section"
done
# The description is --help's, without its exit-status paragraph (the page has a section).
first=$(head -n1 "$work/help.txt")
grep -qF "${first%% *}" "$work/page.txt" || fail "the description of --help is missing"
grep -q "^ *Exit status:" "$work/page.txt" && fail "the exit-status paragraph of --help is repeated"

# The generator on crafted help texts, one per case: the text of --help, then a line that
# the rendered page must hold.
cat >"$work/template.in" <<'PAGE'
.TH T 1 "" "@VERSION@" "Test"
.SH NAME
t \- test
.SH SYNOPSIS
@SYNOPSIS@
.SH DESCRIPTION
@DESCRIPTION@
@OPTIONS@
PAGE
cases=(
    # A description line that begins with a dot or a quote is text, not a request.
    $'First line.\n.dotted line stays\n\'quoted line stays\n\nUsage: t [OPTIONS]\n\nOptions:\n  -h,--help  Help\n'
    '.dotted line stays'
    $'First line.\n.dotted line stays\n\'quoted line stays\n\nUsage: t [OPTIONS]\n\nOptions:\n  -h,--help  Help\n'
    "'quoted line stays"
    # Backslashes, semicolons and brackets come through as they are.
    $'A path c:\\GAMES\\RUN.EXE; [a] b]\n\nUsage: t [OPTIONS] [FILE...]\n\nOptions:\n  -x  One; two [three]\n'
    'A path c:\GAMES\RUN.EXE; [a] b]'
    $'A path c:\\GAMES\\RUN.EXE; [a] b]\n\nUsage: t [OPTIONS] [FILE...]\n\nOptions:\n  -x  One; two [three]\n'
    'One; two [three]'
    $'A path c:\\GAMES\\RUN.EXE; [a] b]\n\nUsage: t [OPTIONS] [FILE...]\n\nOptions:\n  -x  One; two [three]\n'
    't [OPTIONS] [FILE...]'
    # A term too long for its column has its text on the next line.
    $'D\n\nUsage: t\n\nOptions:\n  --a-very-long-option-name-indeed TEXT\n                 Its text below\n  -b  Bee\n'
    'Its text below'
    $'D\n\nUsage: t\n\nOptions:\n  --a-very-long-option-name-indeed TEXT\n                 Its text below\n  -b  Bee\n'
    '--a-very-long-option-name-indeed TEXT'
    # A text with two spaces inside keeps them apart from the term.
    $'D\n\nUsage: t\n\nOptions:\n  -c,--colour WHEN  Colour  always or never\n'
    '-c, --colour WHEN'
    # Another heading becomes a section of its own.
    $'D\n\nUsage: t\n\nOptions:\n  -a  Ay\n\nOutput:\n  --json  JSON lines\n'
    'OUTPUT'
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    printf '%s' "${cases[i]}" >"$work/help.in"
    printf '#!/bin/sh\nif [ "$1" = --version ]; then echo "t 9"; else cat "%s"; fi\n' "$work/help.in" >"$work/prog"
    chmod +x "$work/prog"
    if ! "${CMAKE:-cmake}" -DPROGRAM="$work/prog" -DTEMPLATE="$work/template.in" -DOUTPUT="$work/case.1" \
         -P "$package/ManPage.cmake" >"$work/gen.out" 2>&1; then
        fail "case $((i / 2)): the generator failed: $(cat "$work/gen.out")"
        continue
    fi
    render "$work/case.1" "$work/case.txt"
    grep -qF -- "${cases[i + 1]}" "$work/case.txt" || {
        fail "case $((i / 2)): the page lacks '${cases[i + 1]}'"
        cat "$work/case.txt"
    }
done

# A help text the generator cannot read is an error of the build, not a page without options.
printf 'no usage line here\n' >"$work/help.in"
if "${CMAKE:-cmake}" -DPROGRAM="$work/prog" -DTEMPLATE="$work/template.in" -DOUTPUT="$work/bad.1" \
     -P "$package/ManPage.cmake" >/dev/null 2>&1; then
    fail "a help text without a Usage line gave a page"
fi

[ $failures -eq 0 ] && echo "man page: all checks passed"
exit $((failures > 0))
