#!/usr/bin/env bash
# Ghostscript's CPU time (user + system) for each PDF given, one run at a time with Tarvelo's own
# command (GHOSTSCRIPT_ARGUMENTS as for compress_one.sh), next to what is cheap to know before the
# run: bytes and page count. CPU time, not wall time, so that a loaded machine still measures well.
# Usage: GHOSTSCRIPT_ARGUMENTS=... bench/ghostscript_cpu.sh OUTPUT_FOLDER FILE.pdf...
#   prints: file bytes pages cpu_seconds output_bytes   (Ghostscript's outputs stay in OUTPUT_FOLDER)
set -euo pipefail
outputs="$1"
shift
mkdir -p "$outputs"
mapfile -t template <<<"$GHOSTSCRIPT_ARGUMENTS"
echo "file bytes pages cpu_seconds output_bytes"
for file in "$@"; do
    output="$outputs/$(basename "$(dirname "$file")")-$(basename "$file")"
    arguments=("${template[@]//\{out\}/$output}")
    arguments=("${arguments[@]//\{in\}/$file}")
    /usr/bin/time -f '%U %S' -o "$outputs/.time" gs "${arguments[@]}" >/dev/null 2>&1 || true
    cpu="$(awk '{ print $1 + $2 }' "$outputs/.time")"
    echo "$file $(stat -c %s "$file") $(qpdf --show-npages "$file" 2>/dev/null || echo 0) $cpu $(stat -c %s "$output" 2>/dev/null || echo 0)"
done
