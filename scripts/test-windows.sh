#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: the test executables, then the program itself end to
# end (--batch, the window under Xvfb, the installer and its uninstaller).
# Usage: scripts/test-windows.sh [build-dir]   (default build-windows/, made by build-windows.sh)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$repo/build-windows}")" # absolute: later steps run in other folders
source "$repo/scripts/windows-common.sh"
install_packages wine64 wine xvfb xdotool imagemagick python3 ghostscript qpdf
portable="$build/portable/Tarvelo"
installer="$(ls "$build"/packages/Tarvelo-*-setup.exe 2>/dev/null | head -n 1)"
[[ -x $portable/tarvelo.exe && -n $installer ]] || { echo "build the Windows program first: scripts/build-windows.sh" >&2; exit 1; }

# A prefix of the run's own, so that no earlier run's registry or files decide anything.
WINEPREFIX="$(mktemp -d)"
export WINEPREFIX
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT # no server left is fine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export QT_QPA_PLATFORM=offscreen
wineboot --init >/dev/null 2>&1
# The tests load the program's DLLs (and Qt's test library, which the program does not ship) and
# run the shipped Ghostscript, found along PATH.
dependencies="$(bash "$repo/scripts/windows-dependencies.sh" | tail -n 1)"
WINEPATH="$(winepath -w "$portable");$(winepath -w "$portable/ghostscript/bin");$(winepath -w "$dependencies/prefix/bin")"
export WINEPATH

failed=0
# A suite takes seconds; one that hangs is ended long before CI's own limit, with its name.
suite_limit=10m
for tests in "$build"/*_tests.exe; do
    echo "== $(basename "$tests")"
    status=0
    (cd "$(dirname "$tests")" && timeout -k 30s "$suite_limit" wine "$tests" --gtest_brief=1) || status=$?
    ((status != 124)) || echo "$(basename "$tests") was still running after $suite_limit and was ended"
    ((status == 0)) || failed=1
done

echo "== end to end"
python3 "$repo/tests/e2e/wine_end_to_end.py" --portable "$portable" --installer "$installer" \
    --artefacts "$build/wine-artifacts" || failed=1
exit $failed
