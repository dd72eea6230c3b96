#!/usr/bin/env bash
# What running the same files again does: `tarvelo --batch --keep-originals` on copies of FILEs,
# then again on copies of its results. Prints per file the bytes of the source, after the first
# run and after the second, and what the second saved; a second run that saves less than the 5%
# a replacement needs keeps the file (kept, not-smaller), so "kept" there means under 5%.
# A form made from a 300 dpi photo, the kind whose second run under the screen preset saves most:
#   convert -size 1240x1754 plasma:fractal -resize 2480x3508 -blur 0x2 -quality 92 photo.jpg
#   img2pdf --pagesize A4 -o photo-form.pdf photo.jpg
# Usage: bench/second_run.sh [--build DIR] [--preset NAME] FILE.pdf...   (default build, ebook)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build"
preset=ebook
while [[ $# -gt 0 && "$1" == --* ]]; do
    case "$1" in
    --build) build="$2" && shift 2 ;;
    --preset) preset="$2" && shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--preset NAME] FILE.pdf..." >&2 && exit 2 ;;
    esac
done
tarvelo="$build/src/app/tarvelo"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-second-run.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/first" "$scratch/second" "$scratch/home"
cp -- "$@" "$scratch/first/"

# Its own settings folder, so the window's settings change nothing.
run() {
    HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
        "$tarvelo" --batch --keep-originals --preset "$preset" --jobs 2 "$1" >/dev/null 2>&1 || true
}

run "$scratch/first"
for source in "$@"; do
    cp -- "$scratch/first/$(basename -- "$source")" "$scratch/second/"
done
run "$scratch/second"

printf '%-32s %12s %12s %12s %8s\n' file source first second "second saved"
for source in "$@"; do
    name="$(basename -- "$source")"
    first="$(stat -c %s -- "$scratch/first/$name")"
    second="$(stat -c %s -- "$scratch/second/$name")"
    awk -v n="$name" -v s="$(stat -c %s -- "$source")" -v a="$first" -v b="$second" \
        'BEGIN { printf "%-32s %12d %12d %12d %7.1f%%%s\n", n, s, a, b, (a - b) * 100 / a, a == b ? " (kept)" : "" }'
done
