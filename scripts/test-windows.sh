#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: each test executable once, then the program itself.
# Usage: scripts/test-windows.sh [build-dir]   (default build-windows/, made by build-windows.sh)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build-windows}"
portable="$build/portable/Tarvelo"
[[ -x $portable/tarvelo.exe ]] || { echo "build the Windows program first: scripts/build-windows.sh" >&2; exit 1; }

# A prefix of our own, made once: the first start of Wine takes a while.
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The tests link the same DLLs as the program.
export WINEPATH="$(winepath -w "$portable" 2>/dev/null)"
export QT_QPA_PLATFORM=offscreen

failed=0
for tests in "$build"/tests/*.exe; do
    echo "== $(basename "$tests")"
    wine "$tests" --gtest_brief=1 || failed=1
done
exit $failed
