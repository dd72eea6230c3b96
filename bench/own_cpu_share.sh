#!/usr/bin/env bash
# The program's own PDF work against Ghostscript's, in CPU seconds: for every PDF under FOLDER, the
# steps of the job besides Ghostscript (source check, output check, text comparison, restoring,
# writing, reading the result back) through bench/owncpu.cpp, on Ghostscript's outputs kept by
# bench/text_fidelity.sh in CACHE (named by the source's SHA-1), summed over the files and set
# against Ghostscript's CPU for the same files (CPU seconds, as a loaded machine still measures
# them well). Ghostscript's CPU is read from GS_CPU (lines of bench/ghostscript_cpu.sh); when that
# file is missing it is measured once, two files at a time, and kept there.
# Usage: bench/own_cpu_share.sh BUILD_DIR [FOLDER] [--cache CACHE] [--gs-cpu GS_CPU] [--files LIST]
#   FOLDER defaults to bench/.corpus/pdfs; with --files, the per-file lines are also kept in LIST.
set -euo pipefail
bench="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="$(realpath "$1")" && shift
folder="$bench/.corpus/pdfs"
cache="$bench/.corpus/gs-ebook"
gs_cpu="$bench/.corpus/ghostscript-cpu-ebook.txt"
kept=""
while (($#)); do
    case "$1" in
    --cache) cache="$2" && shift ;;
    --gs-cpu) gs_cpu="$2" && shift ;;
    --files) kept="$2" && shift ;;
    *) folder="$1" ;;
    esac
    shift
done
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
find -L "$folder" -iname '*.pdf' | sort >"$scratch/sources"

if [[ ! -s "$gs_cpu" ]]; then
    GHOSTSCRIPT_ARGUMENTS="$("$build_dir/bench/tarvelo_bench" ghostscript-arguments ebook)"
    export GHOSTSCRIPT_ARGUMENTS
    # Two at a time, each with a folder of its own for Ghostscript's outputs and its time file.
    for half in 0 1; do
        awk -v half="$half" 'NR % 2 == half' "$scratch/sources" |
            xargs -d '\n' "$bench/ghostscript_cpu.sh" "$scratch/gs-$half" >"$scratch/cpu-$half" &
    done
    wait
    { head -n 1 "$scratch/cpu-0" && tail -q -n +2 "$scratch/cpu-0" "$scratch/cpu-1"; } >"$gs_cpu"
fi

# Each source beside Ghostscript's output of it; sources with no output kept are left out.
while read -r source; do
    output="$cache/$(sha1sum "$source" | cut -d ' ' -f 1).pdf"
    [[ -f "$output" ]] && printf '%s\n%s\n' "$source" "$output"
done <"$scratch/sources" >"$scratch/pairs"
# One tool call per eight files, two at a time as the batch runs; the header comes once.
xargs -d '\n' -P 2 -n 16 "$build_dir/bench/tarvelo_owncpu" <"$scratch/pairs" | awk 'NR == 1 || $1 != "file"' >"$scratch/steps"
[[ -n "$kept" ]] && cp "$scratch/steps" "$kept"

# Files are matched by their folder and name, which is how the corpus names them.
awk '
    function key(path,   n, part) { n = split(path, part, "/"); return part[n - 1] "/" part[n] }
    function line(what, seconds) { printf "%-34s %8.2f s  %5.2f%% of Ghostscript\n", what, seconds, 100 * seconds / gs }
    FNR == 1 { next }
    FILENAME == ARGV[1] { ghostscript[key($1)] = $4; next }
    $1 == "work_process" { process += $2; next }
    !(key($1) in ghostscript) { missing++; next }
    {
        files++
        gs += ghostscript[key($1)]
        for (i = 2; i <= 8; i++) { step[i] += $i; own += $i }
        outcome[$9]++
    }
    END {
        split("source check,output check,text comparison,restoring,writing,reading back,freeing the documents", name, ",")
        printf "%d files (%d without a Ghostscript CPU figure left out); Ghostscript CPU %.1f s\n", files, missing, gs
        print "in this process, step by step:"
        for (i = 2; i <= 8; i++)
            line("  " name[i - 1], step[i])
        line("  all", own)
        line("through the work process, as a batch", process)
        printf "outcomes:"
        for (o in outcome) printf " %s %d", o, outcome[o]
        printf "\n"
    }' "$gs_cpu" "$scratch/steps"
