#!/usr/bin/env bash
# Every benchmark of Tarvelo in one command: builds in Release, drives the real window on the
# offscreen platform (bench/tarvelo_bench) next to reference tools on identical copies of the
# input, prints one table and writes it as Markdown to bench/results.md.
#   1. intake: a tree of empty PDF files dropped twice, against find -iname '*.pdf'
#   2. scheduling: many tiny jobs with a stand-in for gs, against xargs -P N
#   3. real work: Debian manuals (bench/make_corpus.sh) compressed with preset ebook at limit 2,
#      against a one-at-a-time shell loop and xargs -P 2 in list order (window and xargs
#      twice each, interleaved, so a drift of the machine's speed favours neither); then
#      what readers rely on (links, bookmarks, destinations, fields) in Tarvelo's results and
#      in those of Ghostscript alone with the plain preset; `tarvelo --batch` (no window) on the
#      same list, twice, interleaved with the window's and xargs' runs
#   4. the windowless front end's own cost: `tarvelo --batch` on the intake tree's empty files,
#      named as a folder and listed on standard input, where every job fails at once
#   5. stop: "中止" clicked while ten Ghostscript runs are busy on the corpus's largest files
#   6. families: documents made here from Debian packages (bench/make_families.sh: Japanese
#      LibreOffice documents, LuaLaTeX, signed, certified, layered, PDF/A-2b, PDF/UA, a two-colour
#      score) through `tarvelo --batch`: each file's outcome, reason, whether its text reads as the
#      source's, and the bytes saved; not in the smoke run, which has no LibreOffice or TeX
# Usage: bench/run_benchmarks.sh [--smoke] [--prebuilt BUILD_DIR] [--only SECTIONS] [--corpus-files N]
#   --smoke     tiny sizes and a corpus made on the spot, a few seconds; the table goes to
#               BUILD_DIR/bench-smoke.md and the command fails only when a run goes wrong
#   --prebuilt  use that already built tree instead of building build-release/ in Release
#   --only      a comma-separated choice of intake, scheduling, batch, real-work, windowless, stop,
#               families;
#               "front-ends" is real-work without the references that only it needs (row order,
#               one at a time, Ghostscript alone, what readers rely on); the table goes to
#               BUILD_DIR/bench-partial.md
#   --corpus-files N  real work on the corpus's first N files (by path) only
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="$repo/bench"

smoke=false
build_dir="$repo/build-release"
prebuilt=false
all_sections=intake,scheduling,batch,real-work,windowless,stop,families
sections=$all_sections
corpus_files=
while (($#)); do
    case "$1" in
    --smoke) smoke=true ;;
    --prebuilt) prebuilt=true build_dir="$(cd "$2" && pwd)" && shift ;;
    --only) sections="$2" && shift ;;
    --corpus-files) corpus_files="$2" && shift ;;
    *) echo "usage: $0 [--smoke] [--prebuilt BUILD_DIR] [--only SECTIONS] [--corpus-files N]" >&2 && exit 2 ;;
    esac
    shift
done
chosen() { [[ ",$sections," == *",$1,"* ]]; }
whole_suite() { [[ "$sections" == "$all_sections" && -z "$corpus_files" ]]; }

if $smoke; then
    intake_files=2000 jobs=200 many_jobs=1000 repeats=1 results="$build_dir/bench-smoke.md"
else
    intake_files=100000 jobs=5000 many_jobs=20000 repeats=3 results="$bench/results.md"
fi
$smoke || whole_suite || results="$build_dir/bench-partial.md"
limits=(2 10)
many_jobs_limit=10
real_work_limit=2
preset=ebook

$prebuilt || "$repo/scripts/setup.sh" "$build_dir" Release >/dev/null
driver="$build_dir/bench/tarvelo_bench"
tarvelo="$build_dir/src/app/tarvelo"
scratch="$(mktemp -d /tmp/tarvelo-bench.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
# Each run's figures, as the driver printed them, stay for a closer look.
runs_dir="$build_dir/bench-runs"
rm -rf "$runs_dir" && mkdir -p "$runs_dir"
# The windowless runs read the window's settings: none here, so the design state applies to them too.
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# ---- helpers ----------------------------------------------------------------------------------

# Nothing remembered of earlier runs, which would keep the same files as tried before: every
# timed run does the whole work.
forget_earlier_runs() { rm -rf "$XDG_CACHE_HOME"; }

# A fresh copy of folder $1 at $2, with nothing remembered of earlier runs.
fresh_copy() { forget_earlier_runs && rm -rf "$2" && cp -a "$1" "$2"; }

say() { echo "== $*" >&2; }
fail() { echo "run_benchmarks: $*" >&2 && exit 1; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", ($1) }"; }
is_true() { awk "BEGIN { exit !($1) }"; }
verdict() { if is_true "$1"; then echo met; else echo "**missed**"; fi; }
figure() { awk -v name="$2" '$1 == name { print $2 }' "$1"; }
mean() { printf '%s\n' "$@" | awk '{ sum += $1 } END { print sum / NR }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { printf '%s\n' "$@" | sort -g | tail -n 1; }
# One figure of every run file given, reduced by median or largest.
over_runs() {
    local reduce="$1" name="$2" values=() file
    shift 2
    for file in "$@"; do values+=("$(figure "$file" "$name")"); done
    "$reduce" "${values[@]}"
}
# The program's own CPU (the window's process and its PDF work processes) and that of its other
# children (Ghostscript or the stand-ins), over the runs given, reduced by median or mean.
own_and_others() {
    local reduce="$1" window children work
    shift
    window="$(over_runs "$reduce" self_cpu_seconds "$@")"
    children="$(over_runs "$reduce" children_cpu_seconds "$@")"
    work="$(over_runs "$reduce" work_process_cpu_seconds "$@")"
    echo "$(calc "$window + $work" 3) $(calc "$children - $work" 3)"
}
seconds_of() {
    local TIMEFORMAT=%R
    { time "$@" >/dev/null 2>&1; } 2>&1
}
megabytes() { calc "$1 / 1000000" 1; }
thousands() { printf "%'d" "$1"; }

table=()
row() { table+=("| $1 | $2 | $3 | $4 | $5 | $6 | $7 |"); }
family_table=()

# A tree two levels deep, as a scanner's archive might be laid out: folders of per_folder files,
# ten folders to a parent; every file a copy of template (empty when none).
make_tree() {
    local root="$1" count="$2" per_folder="$3" template="${4:-/dev/null}" folder=0 made=0 n
    while ((made < count)); do
        n=$((count - made < per_folder ? count - made : per_folder))
        mkdir -p "$root/$((2001 + folder / 10))/$((folder % 10 + 1))"
        (cd "$root/$((2001 + folder / 10))/$((folder % 10 + 1))" && tee $(seq -f "scan%g.pdf" 1 "$n") <"$template" >/dev/null)
        made=$((made + n)) folder=$((folder + 1))
    done
}

# ---- 1. intake --------------------------------------------------------------------------------

run_intake() {
    local tree="$scratch/intake" find_times=() runs=() r
    say "intake: $(thousands "$intake_files") files"
    make_tree "$tree" "$intake_files" $((intake_files / 100))
    sync
    for ((r = 0; r < repeats; r++)); do
        find_times+=("$(seconds_of find "$tree" -iname '*.pdf')")
        "$driver" intake "$tree" >"$runs_dir/intake.$r" 2>/dev/null
        runs+=("$runs_dir/intake.$r")
        [[ "$(figure "${runs[-1]}" files)" == "$intake_files" &&
            "$(figure "${runs[-1]}" files_after_second_drop)" == "$intake_files" ]] ||
            fail "intake listed $(figure "${runs[-1]}" files) of $intake_files files"
    done
    printf 'find_seconds %s\n' "${find_times[@]}" >"$runs_dir/intake.references"
    local find_s first second memory
    find_s="$(median "${find_times[@]}")"
    find_s="$(calc "$find_s > 0.001 ? $find_s : 0.001" 3)" # time's resolution, for a tiny tree
    first="$(over_runs median first_drop_seconds "${runs[@]}")"
    second="$(over_runs median second_drop_seconds "${runs[@]}")"
    memory="$(over_runs largest peak_memory_mb "${runs[@]}")"
    local name
    name="Intake, $(thousands "$intake_files") files in 100 folders"
    row "$name" "first drop" "$(calc "$first" 3) s" "find -iname: $(calc "$find_s" 3) s" \
        "$(calc "$first / $find_s" 1)×" "≤ 3× find" "$(verdict "$first <= 3 * $find_s")"
    row "" "second drop, all duplicates" "$(calc "$second" 3) s" "first drop: $(calc "$first" 3) s" \
        "$(calc "$second / $first")×" "≤ 1× first drop" "$(verdict "$second <= $first")"
    row "" "peak memory" "$(calc "$memory" 0) MB" "" "" "< 200 MB" "$(verdict "$memory < 200")"
}

# ---- 2. scheduling ----------------------------------------------------------------------------

# Every job's source is one blank page; the stand-in writes a page with a few lines of text,
# so the result is larger than its source and every job ends kept as it was. It prints the page
# lines that Ghostscript prints, which the window reads.
make_stand_in() {
    mkdir -p "$scratch/standin"
    gs -q -sDEVICE=pdfwrite -o "$scratch/standin/page.pdf" -c "/Helvetica findfont 11 scalefont setfont
        72 72 700 { 72 exch moveto (A page that the stand-in writes in place of every source.) show } for showpage"
    cat >"$scratch/standin/gs" <<EOF
#!/bin/sh
# Stands in for Ghostscript: prints its page lines and writes one page of text to -sOutputFile's path.
for argument do
    case \$argument in -sOutputFile=*) output=\${argument#-sOutputFile=} ;; esac
done
echo 'Processing pages 1 through 1.'
echo 'Page 1'
exec /bin/cp -- "$scratch/standin/page.pdf" "\$output"
EOF
    chmod +x "$scratch/standin/gs"
}

make_jobs() {
    local folder="$1" count="$2"
    [[ -f "$scratch/tiny.pdf" ]] || gs -q -sDEVICE=pdfwrite -o "$scratch/tiny.pdf" -c showpage
    make_tree "$folder" "$count" 100 "$scratch/tiny.pdf"
}

# The stand-in over the listed files, N at a time, with the program's own arguments.
xargs_stand_in() {
    local limit="$1" list="$2" arguments
    mapfile -t arguments < <("$driver" ghostscript-arguments "$preset")
    arguments=("${arguments[@]//\{out\}/\{\}.out}")
    arguments=("${arguments[@]//\{in\}/\{\}}")
    xargs -d '\n' -P "$limit" -I{} "$scratch/standin/gs" "${arguments[@]}" <"$list"
}

check_all_kept() {
    local run="$1" count="$2"
    [[ "$(figure "$run" jobs)" == "$count" && "$(figure "$run" kept)" == "$count" ]] ||
        fail "stand-in batch: $(figure "$run" kept) of $count jobs kept as they were ($(figure "$run" failed) failed)"
}

run_scheduling() {
    local folder="$scratch/jobs" limit r
    say "scheduling: $(thousands "$jobs") jobs at limits ${limits[*]}"
    make_stand_in
    make_jobs "$folder" "$jobs"
    for limit in "${limits[@]}"; do
        local runs=() xargs_times=()
        for ((r = 0; r < repeats; r++)); do
            forget_earlier_runs
            "$driver" window-batch "$folder" "$limit" "$preset" "$scratch/standin" "$scratch/jobs.list" \
                >"$runs_dir/scheduling.$limit.$r" 2>/dev/null
            runs+=("$runs_dir/scheduling.$limit.$r")
            check_all_kept "${runs[-1]}" "$jobs"
            xargs_times+=("$(seconds_of xargs_stand_in "$limit" "$scratch/jobs.list")")
            find "$folder" -name '*.out' -delete
        done
        printf 'xargs_seconds %s\n' "${xargs_times[@]}" >"$runs_dir/scheduling.$limit.references"
        local seconds xargs_s idle peak memory self children
        seconds="$(over_runs median seconds "${runs[@]}")"
        xargs_s="$(median "${xargs_times[@]}")"
        idle="$(over_runs largest idle_threads "${runs[@]}")"
        peak="$(over_runs largest peak_threads "${runs[@]}")"
        memory="$(over_runs largest peak_memory_mb "${runs[@]}")"
        read -r self children < <(own_and_others median "${runs[@]}")
        row "Scheduling, $(thousands "$jobs") jobs, limit $limit" "batch time" "$(calc "$seconds") s" \
            "xargs -P $limit: $(calc "$xargs_s") s" "$(calc "$seconds / $xargs_s")×" "≤ 1.3× xargs" \
            "$(verdict "$seconds <= 1.3 * $xargs_s")"
        row "" "peak threads" "$peak ($idle before start)" "" "" "≤ $idle + $limit" \
            "$(verdict "$peak <= $idle + $limit")"
        row "" "peak memory" "$(calc "$memory" 0) MB" "" "" "" ""
        row "" "program's own CPU" "$(calc "$self") s, $(calc "1000 * $self / $jobs") ms a job" "stand-ins: $(calc "$children") s" \
            "$(calc "100 * $self / ($self + $children)" 0)%" "≤ 1 ms a job" \
            "$(verdict "$self <= 0.001 * $jobs")"
    done
}

run_many_jobs() {
    local folder="$scratch/many-jobs" run="$runs_dir/many-jobs"
    say "batch: $(thousands "$many_jobs") jobs at limit $many_jobs_limit"
    make_jobs "$folder" "$many_jobs"
    "$driver" window-batch "$folder" "$many_jobs_limit" "$preset" "$scratch/standin" >"$run" 2>/dev/null
    check_all_kept "$run" "$many_jobs"
    local idle peak start resident
    idle="$(figure "$run" idle_threads)" peak="$(figure "$run" peak_threads)"
    start="$(figure "$run" resident_mb_at_start)" resident="$(figure "$run" peak_resident_mb)"
    row "Batch, $(thousands "$many_jobs") jobs, limit $many_jobs_limit" "jobs done, time" \
        "$(thousands "$(figure "$run" kept)"), $(calc "$(figure "$run" seconds)") s" "" "" "runs to completion" met
    row "" "peak threads" "$peak ($idle before start)" "" "" "≤ $idle + $many_jobs_limit" \
        "$(verdict "$peak <= $idle + $many_jobs_limit")"
    row "" "memory: at start → peak" "$(calc "$start" 0) → $(calc "$resident" 0) MB" "" \
        "+$(calc "$resident - $start" 1) MB" "flat" "$(verdict "$resident - $start < 20")"
}

# ---- 3. real work -----------------------------------------------------------------------------

# A few PDF files made on the spot for the smoke run: text pages and pages of noisy pictures.
make_smoke_corpus() {
    local folder="$1" i
    mkdir -p "$folder/text" "$folder/pictures"
    for i in 1 2; do
        gs -q -sDEVICE=pdfwrite -o "$folder/text/manual$i.pdf" -c "/Helvetica findfont 11 scalefont setfont
            1 1 $((20 * i)) { pop 72 72 700 { 72 exch moveto (Tarvelo compresses PDF files through Ghostscript.) show } for
            showpage } for"
        gs -q -sDEVICE=pdfwrite -o "$folder/pictures/photos$i.pdf" -c "/line 900 string def
            1 1 $((2 * i)) { pop gsave 72 72 translate 450 450 scale
            300 300 8 [300 0 0 -300 0 300] { 0 1 899 { line exch rand 255 and put } for line } false 3 colorimage
            grestore showpage } for"
    done
}

# Seconds that workers taking files in list order, each the next file as soon as it is free, would
# need for the per-file times on stdin (lines of start and end stamps).
simulated_list_order() {
    awk -v workers="$1" '{
        next_free = 0
        for (w = 1; w < workers; w++) if (free[w] < free[next_free]) next_free = w
        free[next_free] += $2 - $1
    } END {
        for (w = 0; w < workers; w++) if (free[w] > end) end = free[w]
        print end
    }'
}

# Outcome counts and byte totals of a windowless run's report: replaced kept failed bytes_in bytes_out.
windowless_report() {
    awk '{ n[$1]++; before += $2; after += $3 }
        END { printf "%d %d %d %d %d\n", n["replaced"], n["kept"], n["failed"], before, after }' "$1"
}

# With "false", only the front ends' runs: the window, the windowless batch and xargs.
run_real_work() {
    local references="${1:-true}"
    local corpus work="$scratch/corpus" list="$scratch/corpus.list" ghostscript
    if $smoke; then
        corpus="$scratch/smoke-corpus"
        make_smoke_corpus "$corpus"
    else
        corpus="$("$bench/make_corpus.sh")"
    fi
    if [[ -n "$corpus_files" ]]; then
        local subset="$scratch/corpus-subset"
        mkdir -p "$subset"
        (cd "$corpus" && find . -iname '*.pdf' | sort | head -n "$corpus_files" | xargs -d '\n' cp --parents -t "$subset")
        corpus="$subset"
    fi
    ghostscript="$(command -v gs)"
    local files megabytes_in
    files="$(find "$corpus" -iname '*.pdf' | wc -l)"
    megabytes_in="$(megabytes "$(du -sb "$corpus" | cut -f1)")"
    restore() { fresh_copy "$corpus" "$work"; }

    export GHOSTSCRIPT="$ghostscript" GHOSTSCRIPT_ARGUMENTS
    GHOSTSCRIPT_ARGUMENTS="$("$driver" ghostscript-arguments "$preset")"
    # What a person types for the preset: the same command without the two arguments with which
    # Tarvelo keeps pages upright and annotations out of the page contents.
    local plain_arguments
    plain_arguments="$(grep -v -e '^-dAutoRotatePages=' -e '^-dShowAnnots=' <<<"$GHOSTSCRIPT_ARGUMENTS")"
    window_batch() {
        say "real work: $files files, $megabytes_in MB, preset $preset, limit $real_work_limit (window, run $1)"
        restore
        "$driver" window-batch "$work" "$real_work_limit" "$preset" "$(dirname "$ghostscript")" "$list" \
            >"$runs_dir/real.window.$1" 2>/dev/null
    }
    xargs_batch() {
        say "real work: xargs -P $real_work_limit in list order (run $1)"
        restore
        seconds_of xargs -d '\n' -P "$real_work_limit" -n 1 "$bench/compress_one.sh" <"$list"
    }
    # The window's list on standard input, as a script would hand it over.
    windowless_batch() {
        say "real work: tarvelo --batch, limit $real_work_limit (run $1)"
        restore
        local TIMEFORMAT=%R
        { time "$tarvelo" --batch --jobs "$real_work_limit" --preset "$preset" - <"$list" \
            >"$runs_dir/real.windowless.$1" 2>"$runs_dir/real.windowless.$1.err"; } 2>&1 || true
    }
    # The machine's speed drifts over minutes. In the order window, windowless, xargs, row order,
    # xargs, windowless, window each pair has the same mean time, so a steady drift favours none.
    local xargs_times=() windowless_times=() xargs_s loop_s
    window_batch 1
    windowless_times+=("$(windowless_batch 1)")
    xargs_times+=("$(xargs_batch 1)")
    if $references; then
        say "real work: row-order admission (core classes)"
        restore
        "$driver" core-batch "$work" "$real_work_limit" "$preset" "$(dirname "$ghostscript")" rows \
            >"$runs_dir/real.rows" 2>/dev/null
    fi
    xargs_times+=("$(xargs_batch 2)")
    windowless_times+=("$(windowless_batch 2)")
    window_batch 2
    printf 'windowless_seconds %s\n' "${windowless_times[*]}" >"$runs_dir/real.windowless.references"
    local run="$runs_dir/real.window.1" seconds windowless_s
    for run in "$runs_dir"/real.window.[12]; do
        [[ "$(figure "$run" jobs)" == "$files" ]] || fail "real work listed $(figure "$run" jobs) of $files files"
        ! $smoke || [[ "$(figure "$run" failed)" == 0 ]] || fail "real work: $(figure "$run" failed) jobs failed"
    done
    run="$runs_dir/real.window.1"
    seconds="$(mean "$(figure "$run" seconds)" "$(figure "$runs_dir/real.window.2" seconds)")"
    xargs_s="$(mean "${xargs_times[@]}")"
    windowless_s="$(mean "${windowless_times[@]}")"
    local name="Real work, $files files, $megabytes_in MB, preset $preset, limit $real_work_limit"
    row "$name" "batch time" "$(calc "$seconds" 1) s" "xargs -P $real_work_limit, list order: $(calc "$xargs_s" 1) s" \
        "$(calc "$seconds / $xargs_s")×" "≤ 0.95× xargs" "$(verdict "$seconds <= 0.95 * $xargs_s")"
    local self children
    read -r self children < <(own_and_others mean "$runs_dir"/real.window.[12])
    # The windowless batch's rows close the section, after the references of the window's time.
    windowless_rows() {
        local replaced kept failed windowless_in windowless_out
        read -r replaced kept failed windowless_in windowless_out < <(windowless_report "$runs_dir/real.windowless.2")
        [[ "$((replaced + kept + failed))" == "$files" ]] || fail "tarvelo --batch reported $((replaced + kept + failed)) of $files files"
        row "" "tarvelo --batch (no window): batch time" "$(calc "$windowless_s" 1) s" "window: $(calc "$seconds" 1) s" \
            "$(calc "$windowless_s / $seconds")×" "within noise (≤ 1.15×) of the window" \
            "$(verdict "$windowless_s <= 1.15 * $seconds")"
        row "" "" "" "xargs -P $real_work_limit, list order: $(calc "$xargs_s" 1) s" "$(calc "$windowless_s / $xargs_s")×" "" ""
        row "" "tarvelo --batch: replaced / kept / failed, bytes out" \
            "$replaced / $kept / $failed, $(megabytes "$windowless_out") MB" \
            "window: $(figure "$run" replaced) / $(figure "$run" kept) / $(figure "$run" failed), $(megabytes "$(figure "$run" bytes_out)") MB" \
            "" "the window's outcomes" \
            "$(verdict "$replaced == $(figure "$run" replaced) && $kept == $(figure "$run" kept) && $failed == $(figure "$run" failed)")"
    }
    if ! $references; then
        windowless_rows
        return 0
    fi

    local results="$scratch/results"
    rm -rf "$results" && cp -a "$work" "$results"
    say "real work: one file at a time"
    restore
    # The loop also notes each file's time, which bounds what any order of admission can reach.
    local file_times="$runs_dir/real.file-seconds"
    loop_s="$(seconds_of bash -c 'while IFS= read -r file; do
        start=$EPOCHREALTIME; "$0" "$file"; echo "$start $EPOCHREALTIME" >>"$1"; done' \
        "$bench/compress_one.sh" "$file_times" <"$list")"
    say "real work: Ghostscript alone with the plain preset, xargs -P $real_work_limit"
    restore
    local plain_s features="$runs_dir/real.features"
    plain_s="$(GHOSTSCRIPT_ARGUMENTS="$plain_arguments" seconds_of xargs -d '\n' -P "$real_work_limit" -n 1 \
        "$bench/compress_one.sh" <"$list")"
    local plain_bytes
    plain_bytes="$(find "$work" -iname '*.pdf' -printf '%s\n' | awk '{ sum += $1 } END { print sum }')"
    say "real work: what readers rely on, in the originals and both results"
    "$driver" reader-features "$corpus" "$work" "$results" >"$features" 2>/dev/null
    rm -rf "$work" "$results"
    local floor_s list_order_s
    floor_s="$(awk -v workers="$real_work_limit" '{ t = $2 - $1; sum += t; if (t > longest) longest = t }
        END { even = sum / workers; print (longest > even ? longest : even) }' "$file_times")"
    list_order_s="$(simulated_list_order "$real_work_limit" <"$file_times")"
    printf 'xargs_seconds %s\nloop_seconds %s\nfloor_seconds %s\nsimulated_list_order_seconds %s\nplain_seconds %s\nplain_bytes %s\n' \
        "${xargs_times[*]}" "$loop_s" "$floor_s" "$list_order_s" "$plain_s" "$plain_bytes" >"$runs_dir/real.references"

    local rows_s
    rows_s="$(figure "$runs_dir/real.rows" seconds)"
    row "" "" "" "one at a time: $(calc "$loop_s" 1) s" "$(calc "$loop_s / $seconds")× faster" "≥ 1.9× faster" \
        "$(verdict "$loop_s >= 1.9 * $seconds")"
    row "" "" "" "floor for any admission order: $(calc "$floor_s" 1) s" "$(calc "$seconds / $floor_s")×" "≤ 1.02× the floor" \
        "$(verdict "$seconds <= 1.02 * $floor_s")"
    row "" "" "" "Ghostscript alone, plain preset, xargs -P $real_work_limit: $(calc "$plain_s" 1) s" \
        "$(calc "$seconds / $plain_s")×" "" ""
    row "" "floor for any admission order" "$(calc "$floor_s" 1) s" \
        "list order, simulated: $(calc "$list_order_s" 1) s" "$(calc "$floor_s / $xargs_s")× xargs" "" ""
    row "" "bytes in → out" "$(megabytes "$(figure "$run" bytes_in)") → $(megabytes "$(figure "$run" bytes_out)") MB" \
        "Ghostscript alone: $(megabytes "$plain_bytes") MB" "$(calc "$(figure "$run" bytes_out) / $(figure "$run" bytes_in)")×" "" ""
    row "" "files replaced / kept / failed" \
        "$(figure "$run" replaced) / $(figure "$run" kept) / $(figure "$run" failed)" \
        "kept for what they would lose: $(figure "$run" kept_for_features)" "" "" ""
    row "" "program's own CPU: checks, restoring, comparing" "$(calc "$self") s, $(calc "$self / $files" 3) s a file" \
        "Ghostscript: $(calc "$children" 1) s" "$(calc "100 * $self / ($self + $children)" 1)%" "≤ 5% of the batch's" \
        "$(verdict "$self <= 0.05 * ($self + $children)")"
    row "" "admission: longest predicted first (window) vs row order (core)" "$(calc "$seconds" 1) s" \
        "row order: $(calc "$rows_s" 1) s" "$(calc "$seconds / $rows_s")×" "" ""

    local name="What readers rely on, $(figure "$features" files) files"
    local lost_by_plain="links $(figure "$features" plain_lost_links), bookmarks $(figure "$features" plain_lost_outline), \
destinations $(figure "$features" plain_lost_named_destinations), fields $(figure "$features" plain_lost_form_fields)"
    row "$name" "files that lose some" "$(figure "$features" losing)" \
        "Ghostscript alone: $(figure "$features" plain_losing) ($lost_by_plain)" "" "none" \
        "$(verdict "$(figure "$features" losing) == 0")"
    row "" "files restored / kept to keep them" \
        "$(figure "$features" restored) / $(figure "$run" kept_for_features)" "" "" "" ""
    local intact_in intact_plain intact_ours
    intact_in="$(figure "$features" intact_bytes_in)" intact_plain="$(figure "$features" intact_plain_bytes)"
    intact_ours="$(figure "$features" intact_bytes)"
    row "" "files Ghostscript alone shrinks losing nothing ($(figure "$features" intact)): bytes" \
        "$(megabytes "$intact_in") → $(megabytes "$intact_ours") MB" "Ghostscript alone: $(megabytes "$intact_plain") MB" \
        "$(calc "$intact_ours / $intact_plain" 3)×" "±1% of Ghostscript alone" \
        "$(verdict "$intact_ours >= 0.99 * $intact_plain && $intact_ours <= 1.01 * $intact_plain")"
    windowless_rows
}

# ---- 4. the windowless front end's own cost ---------------------------------------------------

# Every listed file is empty, so each job fails at its first check and no Ghostscript starts:
# what remains is the front end's own work of listing, scheduling and reporting.
run_windowless() {
    local tree="$scratch/intake" list="$scratch/intake.list" form
    say "windowless: $(thousands "$intake_files") listed paths, each failing at once"
    [[ -d "$tree" ]] || make_tree "$tree" "$intake_files" $((intake_files / 100))
    find "$tree" -iname '*.pdf' >"$list"
    for form in folder list; do
        local out="$runs_dir/windowless.$form" arguments=("$tree")
        [[ "$form" == list ]] && arguments=(-)
        /usr/bin/time -f 'seconds %e\npeak_memory_kb %M' -o "$out.figures" \
            "$tarvelo" --batch --jobs "$real_work_limit" "${arguments[@]}" <"$list" >"$out" 2>/dev/null || true
        local failed
        failed="$(grep -c '^failed ' "$out" || true)"
        [[ "$failed" == "$intake_files" ]] || fail "tarvelo --batch reported $failed of $intake_files files as failed ($form)"
    done
    local name="Windowless, $(thousands "$intake_files") listed empty files, limit $real_work_limit"
    for form in folder list; do
        local figures="$runs_dir/windowless.$form.figures" label="named as one folder"
        [[ "$form" == list ]] && label="listed on standard input"
        local memory
        memory="$(calc "$(figure "$figures" peak_memory_kb) / 1000" 0)"
        row "$name" "$label: peak memory" "$memory MB" "" "" "< 200 MB" "$(verdict "$memory < 200")"
        row "" "time" "$(calc "$(figure "$figures" seconds)") s" "" "" "" ""
        name=""
    done
}

# ---- 4. stop ----------------------------------------------------------------------------------

# Stands in for a long Ghostscript run: says how many pages it will do, starts the first, then works.
make_slow_stand_in() {
    mkdir -p "$scratch/slow"
    printf '#!/bin/sh\necho "Processing pages 1 through 100."\necho "Page 1"\nexec sleep 600\n' >"$scratch/slow/gs"
    chmod +x "$scratch/slow/gs"
}

# "中止" clicked while ten Ghostscript runs are busy on the corpus's ten largest files (for the
# smoke run, on stand-ins that hang).
run_stop() {
    local files="$scratch/stop-files" work="$scratch/stop" ghostscript_folder runs=() r busy=5
    rm -rf "$files" && mkdir -p "$files"
    if $smoke; then
        make_slow_stand_in
        make_jobs "$files" 10
        ghostscript_folder="$scratch/slow" busy=1
    else
        local corpus size path
        corpus="$("$bench/make_corpus.sh")"
        find "$corpus" -iname '*.pdf' -printf '%s %P\n' | sort -rn | head -n 10 | while read -r size path; do
            cp "$corpus/$path" "$files/${path//\//-}"
        done
        ghostscript_folder="$(dirname "$(command -v gs)")"
    fi
    say "stop: 10 runs busy for $busy s, then 中止"
    for ((r = 0; r < repeats; r++)); do
        fresh_copy "$files" "$work"
        "$driver" stop-latency "$work" 10 "$preset" "$ghostscript_folder" "$busy" >"$runs_dir/stop.$r" 2>/dev/null
        runs+=("$runs_dir/stop.$r")
        [[ "$(figure "${runs[-1]}" runs_at_stop)" == 10 ]] ||
            fail "stop: $(figure "${runs[-1]}" runs_at_stop) of 10 runs busy at the click"
    done
    rm -rf "$work" "$files"
    local gone message
    gone="$(over_runs largest stop_to_last_process_seconds "${runs[@]}")"
    message="$(over_runs largest stop_to_message_seconds "${runs[@]}")"
    row "Stop, 10 runs busy on the 10 largest files" "click to last Ghostscript gone" "$(calc "$gone") s" "" "" "< 2 s" \
        "$(verdict "$gone < 2")"
    row "" "click to completion message" "$(calc "$message") s" "" "" "< 2 s" "$(verdict "$message < 2")"
}

# ---- 6. families -------------------------------------------------------------------------------

# One row a file of the windowless batch's JSON lines: name, outcome, reason, text, bytes saved.
family_rows() {
    local originals="$1" report="$2" path outcome reason before after same name
    while IFS=$'\t' read -r path outcome reason before after; do
        name="$(basename "$path")"
        same="$("$build_dir/bench/tarvelo_textfidelity" --same "$originals/$name" "$path")"
        family_table+=("| $name | $outcome | $reason | $same | $(thousands "$((before - after))") ($(calc "100 * ($before - $after) / $before" 0)%) |")
    done < <(python3 -c 'import json, sys
for line in sys.stdin:
    r = json.loads(line)
    print(r["path"], r["outcome"], r["reason"] or "–", r["before"], r["after"] or r["before"], sep="\t")' <"$report" | sort)
}

run_families() {
    local families work="$scratch/families" report="$runs_dir/families.json"
    if $smoke; then
        say "families: left out of the smoke run"
        return 0
    fi
    families="$("$bench/make_families.sh")"
    say "families: $(find "$families" -iname '*.pdf' | wc -l) files through tarvelo --batch"
    fresh_copy "$families" "$work"
    "$tarvelo" --batch --json --jobs "$real_work_limit" --preset "$preset" "$work" >"$report" 2>/dev/null || true
    family_rows "$families" "$report"
    local replaced_different
    replaced_different="$(printf '%s\n' "${family_table[@]}" | awk -F' [|] ' '$2 == "replaced" && $4 == "no"' | wc -l)"
    row "Families, $(wc -l <"$report") documents made from Debian packages" "replaced with text that reads otherwise" \
        "$replaced_different" "" "" "none" "$(verdict "$replaced_different == 0")"
    rm -rf "$work"
}

# ---- the table --------------------------------------------------------------------------------

! chosen intake || run_intake
! chosen scheduling || run_scheduling
! chosen batch || run_many_jobs
if chosen real-work; then
    run_real_work true
elif chosen front-ends; then
    run_real_work false
fi
! chosen windowless || run_windowless
! chosen stop || run_stop
! chosen families || run_families

{
    echo "Machine: $(nproc) cores ($(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)), \
$(awk '/^MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo) GiB; Ghostscript $(gs --version); \
Qt $(dpkg-query -W -f '${Version}' libqt6core6 2>/dev/null | cut -d+ -f1); \
$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt") build; $(date -u +%Y-%m-%d).$($smoke && echo ' Smoke run: tiny sizes, not to be judged.')$(whole_suite || echo " Partial run: $sections${corpus_files:+, the first $corpus_files files of the corpus}.")"
    echo
    echo "| Benchmark | Figure | Tarvelo | Reference | Ratio | Goal | Result |"
    echo "| --- | --- | --- | --- | --- | --- | --- |"
    printf '%s\n' "${table[@]}"
    echo
    if ((${#family_table[@]})); then
        echo "| Family file | Outcome | Reason | Text reads as the source's | Bytes saved |"
        echo "| --- | --- | --- | --- | --- |"
        printf '%s\n' "${family_table[@]}"
        echo
    fi
    echo "Intake and scheduling: medians of $repeats runs; batch: one run; real work: the window, tarvelo --batch and xargs twice each (window, --batch, xargs, row order, xargs, --batch, window), averaged; windowless: one run each, peak memory as GNU time reports it; stop: the slowest of $repeats runs. References run on identical copies of the input."
    echo "Scheduling and batch use a stand-in gs that writes one page larger than each source, so every job ends \"kept\"."
    echo "Row order: the same batch built from the core classes with every job given the same size."
    echo "Program's own CPU: the window's process and its PDF work processes (their CPU sampled every 5 ms from /proc), the rest of its children's being Ghostscript's or the stand-ins'."
    echo "Floor: the larger of the longest file and the even share of all files' times in the one-at-a-time loop; no admission order can finish sooner."
    echo "What readers rely on: links (page, rectangle, target), bookmarks, named destinations, form fields, page labels and document information of every original, compared with Tarvelo's result (second window run) and with Ghostscript alone (the preset's plain command, xargs -P $real_work_limit; a result that is not smaller leaves the original)."
} | tee "$results"
echo "written: $results" >&2
