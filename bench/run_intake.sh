#!/usr/bin/env bash
# Intake benchmark: builds in Release, makes a tree of empty PDF files, drops it on the window.
# Usage: bench/run_intake.sh [file-count]   (default 100000)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
count="${1:-100000}"
build_dir="$repo/build-release"
"$repo/scripts/setup.sh" "$build_dir" Release >/dev/null

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
# 100 folders of equal share, two levels deep, as a scanner's archive might be laid out.
per_folder=$(((count + 99) / 100))
made=0
for year in $(seq 2001 2010); do
    for month in $(seq -w 1 10); do
        folder="$tree/$year/$month"
        mkdir -p "$folder"
        n=$((count - made < per_folder ? count - made : per_folder))
        ((n > 0)) || break 2
        (cd "$folder" && seq -f "scan%g.pdf" 1 "$n" | xargs touch)
        made=$((made + n))
    done
done
echo "tree: $made empty PDF files in $(find "$tree" -type d | wc -l) folders"
sync
find_seconds=$( { /usr/bin/time -f "%e" find "$tree" -iname '*.pdf' >/dev/null; } 2>&1 )
echo "find -iname '*.pdf'   ${find_seconds} s"
"$build_dir/bench/tarvelo_intake_bench" "$tree"
