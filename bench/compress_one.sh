#!/usr/bin/env bash
# What a person would script for one file: Tarvelo's own Ghostscript command (GHOSTSCRIPT and
# GHOSTSCRIPT_ARGUMENTS, one per line with {out} and {in} in place of the two paths) into a new
# file beside the source, which replaces the source when it is smaller.
# Usage: GHOSTSCRIPT=... GHOSTSCRIPT_ARGUMENTS=... bench/compress_one.sh SOURCE
set -uo pipefail
source_file="$1"
output="$(mktemp "$(dirname -- "$source_file")/.compress-XXXXXX")"
mapfile -t arguments <<<"$GHOSTSCRIPT_ARGUMENTS"
arguments=("${arguments[@]//\{out\}/$output}")
arguments=("${arguments[@]//\{in\}/$source_file}")
if "$GHOSTSCRIPT" "${arguments[@]}" >/dev/null 2>&1 && (($(stat -c %s "$output") < $(stat -c %s "$source_file"))); then
    mv -f "$output" "$source_file"
else
    rm -f "$output"
fi
