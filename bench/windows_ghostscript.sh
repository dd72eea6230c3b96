#!/usr/bin/env bash
# Compares the Windows Ghostscript (gswin64c.exe under Wine) with Debian's gs on the same PDF
# files and Tarvelo's own arguments: prints, per file, the page count and size of each output,
# the size difference in percent and each run's wall time.
# Usage: bench/windows_ghostscript.sh BUILD_DIR GSWIN64C_FOLDER PDF...
#   BUILD_DIR holds a built bench/tarvelo_bench, which prints Tarvelo's arguments.
set -euo pipefail
driver="$1/bench/tarvelo_bench"
gswin="$2/gswin64c.exe"
shift 2

arguments="$(QT_QPA_PLATFORM=offscreen "$driver" ghostscript-arguments ebook 2>/dev/null)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs one Ghostscript on SOURCE into OUTPUT (both inside $work, named relative to it, so the
# Windows program needs no drive letters) and prints its wall time in seconds.
timed_run() {
    local output=$1 source=$2
    shift 2
    mapfile -t items <<<"$arguments"
    items=("${items[@]//\{out\}/$output}")
    items=("${items[@]//\{in\}/$source}")
    local start=$EPOCHREALTIME
    (cd "$work" && "$@" "${items[@]}" >/dev/null 2>&1)
    echo "$EPOCHREALTIME - $start" | bc
}

printf '%-40s %6s %6s %11s %11s %7s %8s %8s\n' file pages pages bytes-linux bytes-win diff% linux-s wine-s
for pdf in "$@"; do
    name="$(basename "$pdf")"
    cp "$pdf" "$work/in.pdf"
    linux_s="$(timed_run linux.pdf in.pdf gs)"
    wine_s="$(timed_run wine.pdf in.pdf env WINEDEBUG=-all wine "$gswin")"
    linux_bytes="$(stat -c %s "$work/linux.pdf")"
    wine_bytes="$(stat -c %s "$work/wine.pdf")"
    printf '%-40s %6s %6s %11s %11s %7.2f %8.1f %8.1f\n' "$name" \
        "$(qpdf --show-npages "$work/linux.pdf")" "$(qpdf --show-npages "$work/wine.pdf")" \
        "$linux_bytes" "$wine_bytes" "$(echo "100 * ($wine_bytes - $linux_bytes) / $linux_bytes" | bc -l)" \
        "$linux_s" "$wine_s"
done
