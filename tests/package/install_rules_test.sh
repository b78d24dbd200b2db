#!/usr/bin/env bash
# The install rules of both components, as the two Debian packages take them: each installs
# exactly its files with their modes, the command line's programs need no Qt library, the
# demo signatures are the bundled ones and the manual page is the generated one.
# Arguments: the build folder, the source folder, the components the build packages ("cli
# dialog", or "cli" alone where the build has no dialog).
set -euo pipefail
build=$1 source=$2
read -r -a components <<<"${3:-cli dialog}"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Lists "MODE PATH" of every file under a folder, sorted.
listing() { (cd "$1" && find . -type f -printf '%m %P\n' | sort); }

declare -A expected
expected[cli]="644 usr/share/bash-completion/completions/vomarel-scan
644 usr/share/man/man1/vomarel-scan.1.gz
644 usr/share/vomarel/sign.dat
755 usr/bin/vomarel-samples
755 usr/bin/vomarel-scan"
expected[dialog]="644 usr/share/applications/vomarel.desktop
644 usr/share/icons/hicolor/16x16/apps/vomarel.png
644 usr/share/icons/hicolor/32x32/apps/vomarel.png
755 usr/bin/vomarel"

for component in "${components[@]}"; do
    root="$work/$component"
    # A umask that would leave files unreadable to others must not reach the package.
    (umask 077 && DESTDIR="$root" "${CMAKE:-cmake}" --install "$build" --prefix /usr --component "$component" >/dev/null) ||
        { fail "cmake --install of $component failed"; continue; }
    got=$(listing "$root" | sort)
    want=$(sort <<<"${expected[$component]}")
    [ "$got" = "$want" ] || fail "component $component installs:
$got
expected:
$want"
done

# Nothing outside the two components: a file without one would be in neither package.
DESTDIR="$work/all" "${CMAKE:-cmake}" --install "$build" --prefix /usr >/dev/null
got=$(listing "$work/all" | sed "s/^[0-9]* //" | sort)
want=$(for component in "${components[@]}"; do printf '%s\n' "${expected[$component]}"; done |
       sed 's/^[0-9]* //' | sort)
[ "$got" = "$want" ] || fail "an install without a component gives:
$got"

# The command line's package must install where no Qt is: no Qt library among the needed.
for program in vomarel-scan vomarel-samples; do
    f="$work/cli/usr/bin/$program"
    [ -f "$f" ] || continue
    needed=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || fail "$program: no NEEDED entries read"
    if grep -qi 'qt' <<<"$needed"; then fail "$program needs Qt: $needed"; fi
done
if [[ " ${components[*]} " == *" dialog "* ]]; then
    needed=$(readelf -d "$work/dialog/usr/bin/vomarel" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    grep -q 'libQt6Widgets' <<<"$needed" || fail "the dialog does not link Qt Widgets? $needed"
fi

cmp -s "$work/cli/usr/share/vomarel/sign.dat" "$source/demo/sign.dat" ||
    fail "the installed signatures are not demo/sign.dat"
cmp -s <(gzip -dc "$work/cli/usr/share/man/man1/vomarel-scan.1.gz") "$build/package/vomarel-scan.1" ||
    fail "the installed manual page is not the generated one"
# The desktop entry starts the installed program and names the installed icon.
if [[ " ${components[*]} " == *" dialog "* ]]; then
    grep -qsx 'Exec=vomarel' "$work/dialog/usr/share/applications/vomarel.desktop" || fail "desktop entry: Exec"
    grep -qsx 'Icon=vomarel' "$work/dialog/usr/share/applications/vomarel.desktop" || fail "desktop entry: Icon"
fi

[ $failures -eq 0 ] && echo "install rules: all checks passed"
exit $((failures > 0))
