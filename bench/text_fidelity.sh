#!/usr/bin/env bash
# Whether compressed files read as their sources: for every PDF under the folders given, the
# pages whose text Ghostscript alone changes, what the restoring makes of them, and the first
# differing words of the pages that still read otherwise. Ghostscript's outputs are kept in
# CACHE (default bench/.corpus/gs-ebook), so that a change to the restoring is measured again
# in seconds. Texts compare by code point. Prints one line per file, then the totals. With
# --pdftotext, every replaced result is also read by poppler's pdftotext, an extraction of its own,
# and its pages compared with the source's (bench/pdftotext_pages.py).
# Usage: bench/text_fidelity.sh BUILD_DIR FOLDER... [--cache CACHE] [--pdftotext]
set -euo pipefail
bench="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="$1" && shift
cache="$bench/.corpus/gs-ebook"
folders=()
kept=""
while (($#)); do
    case "$1" in
    --cache) cache="$2" && shift ;;
    --pdftotext) kept="$(mktemp -d)" ;;
    *) folders+=("$1") ;;
    esac
    shift
done
tool="$build_dir/bench/tarvelo_textfidelity"
log="$(mktemp)"
trap 'rm -rf "$log" "$log.pdftotext" ${kept:+"$kept"}' EXIT

# Two at a time, as the batch runs; each tool call takes a handful of files.
find "${folders[@]}" -iname '*.pdf' -print0 | sort -z |
    xargs -0 -P 2 -n 4 "$tool" ${kept:+--keep "$kept"} "$cache" | tee "$log"

if [[ -n "$kept" ]]; then
    awk '$1 == "file" && / outcome restored / { print $2 }' "$log" | while read -r source; do
        "$bench/pdftotext_pages.py" "$source" "$kept/$(basename "$source")"
    done | tee "$log.pdftotext"
    awk '$1 == "pdftotext" { files++; if ($NF > 0) differ++ }
        END { printf "replaced files read by pdftotext: %d; with pages whose characters differ: %d\n", files, differ }' \
        "$log.pdftotext"
fi

awk '
    $1 != "file" { next }
    { for (i = 2; i < NF; i++) v[$i] = $(i + 1) }
    v["hazard"] != "none" { hazard++; next }
    { compressed++ }
    v["gs_changed"] > 0 {
        changed++
        if (v["outcome"] == "restored") restored++
        else if (v["outcome"] == "text-changed") kept++
        else other++
    }
    v["outcome"] == "restored" && v["still_changed"] != 0 { wrong++ }
    v["outcome"] == "restored" && v["compat_only"] > 0 { compatFiles++; compatPages += v["compat_only"] }
    END {
        printf "files kept before Ghostscript (signed, layers, conformance): %d\n", hazard
        printf "files compressed: %d; text changed by Ghostscript alone: %d\n", compressed, changed
        printf "of those, replaced with identical text: %d (%.0f%%); kept as text-changed: %d; kept for another reason: %d\n",
            restored, changed ? 100 * restored / changed : 0, kept, other
        printf "replaced files whose text differs (code points): %d\n", wrong
        printf "of those, accepted as differing in compatibility forms alone (\"ﬁ\" for \"fi\"), which restoring could not remove: %d files, %d pages\n",
            compatFiles, compatPages
    }' "$log"
