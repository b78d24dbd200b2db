#!/usr/bin/env bash
# Builds the two Debian packages with cpack from a release build (first argument; default
# build/release), installs them with apt-get as a user would, and checks the installed
# tools as an ordinary user (nobody): vomarel-scan --version, a scan of the samples that the
# installed vomarel-samples writes with the installed demo signatures, man vomarel-scan,
# the bash completion, and the dialog starting on the offscreen platform. Then it purges the
# packages, and whatever apt-get pulled in for them, so the machine is left as it was.
# Needs root (or sudo) for apt-get; refuses to run where either package is installed already.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
# How long the dialog must keep running on the offscreen platform to count as started (it
# has no way to end by itself; it is stopped with SIGTERM after this).
dialog_seconds="${VOMAREL_SMOKE_DIALOG_SECONDS:-5}"
started=$(date +%s)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8

for p in vomarel vomarel-scan; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        echo "package-smoke: the package $p is installed already; remove it first" >&2
        exit 1
    fi
done

# A folder that the user nobody can enter, for the packages (apt's own user reads them
# there too) and for everything that user runs.
work="$(mktemp -d /tmp/vomarel-smoke.XXXXXX)"
chmod 0755 "$work"
installed_before="$work/installed-before"
dpkg-query -W -f='${Package}\n' | sort >"$installed_before"

cleanup() {
    local status=$?
    set +e
    echo "== purging the packages"
    $SUDO apt-get purge -y -qq vomarel vomarel-scan >/dev/null 2>&1
    # What apt-get installed for them (their dependencies) goes too.
    local pulled
    pulled=$(comm -13 "$installed_before" <(dpkg-query -W -f='${Package}\n' | sort))
    if [ -n "$pulled" ]; then
        echo "== purging what they pulled in: $pulled"
        # shellcheck disable=SC2086
        $SUDO apt-get purge -y -qq $pulled >/dev/null 2>&1
    fi
    for f in /usr/bin/vomarel /usr/bin/vomarel-scan /usr/bin/vomarel-samples /usr/share/vomarel; do
        if [ -e "$f" ]; then echo "package-smoke: $f is still there after the purge" >&2; status=1; fi
    done
    rm -rf "$work"
    if [ $status -eq 0 ]; then
        echo "package-smoke: passed in $(($(date +%s) - started)) s"
    else
        echo "package-smoke: FAILED" >&2
    fi
    exit $status
}
trap cleanup EXIT

fail() { echo "package-smoke: $*" >&2; exit 1; }

# Runs a command as the user nobody, in the work folder, with a home of its own there.
as_nobody() {
    (cd "$work/home" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$work/home" LC_ALL=C.UTF-8 "$@")
}

echo "== cpack"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null)
cli_deb=$(ls "$build"/packages/vomarel-scan_*.deb)
dialog_deb=$(ls "$build"/packages/vomarel_*.deb)
cp "$cli_deb" "$dialog_deb" "$work/"
chmod 0644 "$work"/*.deb
dpkg-deb -f "$cli_deb" Depends | grep -qi qt && fail "the command-line package depends on Qt: $(dpkg-deb -f "$cli_deb" Depends)"

echo "== apt-get install"
$SUDO apt-get install -y -qq --no-install-recommends "$work/$(basename "$cli_deb")" \
    "$work/$(basename "$dialog_deb")" >/dev/null

mkdir "$work/home"
chmod 0777 "$work/home"

echo "== vomarel-scan --version"
version=$(dpkg-query -W -f='${Version}' vomarel-scan)
[ "$(command -v vomarel-scan)" = /usr/bin/vomarel-scan ] || fail "vomarel-scan is not /usr/bin/vomarel-scan"
got=$(as_nobody vomarel-scan --version)
[ "$got" = "vomarel-scan $version" ] || fail "vomarel-scan --version says '$got', the package is $version"

echo "== scanning the samples of vomarel-samples with /usr/share/vomarel/sign.dat"
as_nobody vomarel-samples samples
status=0
as_nobody vomarel-scan --no-progress -d /usr/share/vomarel/sign.dat samples >"$work/scan.out" 2>"$work/scan.err" ||
    status=$?
expected="samples/BORROW.EXE --- Infected by Parasitic
samples/HOST.COM --- Infected by COM
samples/OVER1.COM --- Infected by Overwrite1
samples/OVER2.EXE --- Infected by Overwrite2
samples/PARASIT.EXE --- Infected by Parasitic
samples/RUN.EXE --- Infected by Companion
samples/WIN9X.EXE --- Infected by Windows_9x"
[ "$(cat "$work/scan.out")" = "$expected" ] || fail "the scan printed:
$(cat "$work/scan.out" "$work/scan.err")"
[ $status -eq 1 ] || fail "the scan ended with status $status, not 1 (infected files found)"
grep -q "^Infected files: 7$" "$work/scan.err" || fail "the summary says: $(cat "$work/scan.err")"

echo "== man vomarel-scan"
as_nobody env MANPAGER=cat MANWIDTH=80 man --warnings vomarel-scan >"$work/man.out" 2>"$work/man.err" ||
    fail "man vomarel-scan failed: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "man vomarel-scan warns: $(cat "$work/man.err")"
grep -q "vomarel-scan - scan files and folders" "$work/man.out" || fail "man vomarel-scan shows: $(head -n 20 "$work/man.out")"
grep -q -- "--list-signatures" "$work/man.out" || fail "man vomarel-scan has no options"

echo "== bash completion"
offers=$(as_nobody bash -c 'source /usr/share/bash-completion/completions/vomarel-scan &&
    COMP_WORDS=(vomarel-scan --cur) COMP_CWORD=1 && _vomarel_scan && echo "${COMPREPLY[*]}"')
[ "$offers" = "--curable" ] || fail "the installed completion offers '$offers' for --cur"

echo "== the dialog on the offscreen platform"
[ -f /usr/share/applications/vomarel.desktop ] || fail "no desktop entry"
[ -f /usr/share/icons/hicolor/32x32/apps/vomarel.png ] || fail "no icon"
cp /usr/share/vomarel/sign.dat "$work/home/"
status=0
as_nobody env QT_QPA_PLATFORM=offscreen timeout "$dialog_seconds" vomarel >"$work/dialog.out" 2>&1 || status=$?
# 124: still running when timeout stopped it, which is what a started dialog does.
[ $status -eq 124 ] || fail "the dialog ended by itself with status $status:
$(cat "$work/dialog.out")"
echo "the dialog was still running after ${dialog_seconds} s"
