#!/usr/bin/env bash
# The crafted set: small files whose structure is very long or very deep (tests/support/deeppdfs.py,
# COUNT objects each), and ordinary ones under odd names (the longest name a folder holds, bytes
# that are no UTF-8, a line end, a path past PATH_MAX), compressed by `tarvelo --batch --json
# --jobs 2`. Prints each file's outcome and the batch's wall time and exit status.
# Usage: bench/crafted.sh [BUILD_DIR] [COUNT]   (default build, 100000)
set -uo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build}"
count="${2:-100000}"
tarvelo="$build/src/app/tarvelo"
set_dir="$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-crafted.XXXXXX")"
trap 'rm -rf "$set_dir"' EXIT

python3 "$repo/tests/support/deeppdfs.py" --all "$count" "$set_dir/deep"

# Ordinary one-page documents, each the same few hundred bytes, under names that are hard to carry.
ordinary="$set_dir/ordinary.pdf"
python3 "$repo/tests/support/deeppdfs.py" bookmarks 3 "$ordinary"
names="$set_dir/names"
mkdir -p "$names"
cp "$ordinary" "$names/$(printf 'a%.0s' {1..251}).pdf"                 # 255 bytes, the limit
cp "$ordinary" "$names/$(printf '書%.0s' {1..81}).pdf"                 # 247 bytes
cp "$ordinary" "$names/$(printf 'raw\xff\xfe.pdf')"                      # no UTF-8
cp "$ordinary" "$names/$(printf 'line\nend.pdf')"
cp "$ordinary" "$names/-leading-dash.pdf"
# Folder by folder, as the whole path is longer than one call to the system takes.
(
    cd "$names" || exit 1
    for _ in $(seq 17); do mkdir "$(printf 'd%.0s' {1..250})" && cd "$(printf 'd%.0s' {1..250})" || exit 1; done
    cp "$ordinary" past-path-max.pdf
)
rm "$ordinary"

echo "crafted set: $(find "$set_dir" -type f -printf x | wc -c) files, $(du -sb "$set_dir" | cut -f1) bytes"
start=$(date +%s.%N)
"$tarvelo" --batch --json --jobs 2 "$set_dir" >"$set_dir.out" 2>"$set_dir.err"
status=$?
end=$(date +%s.%N)
python3 - "$set_dir.out" "$set_dir" <<'EOF'
import json, sys
root = sys.argv[2]
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    entry = json.loads(line)
    path = entry["path"].replace(root + "/", "")
    if len(path) > 60:
        path = path[:28] + "…" + path[-28:]
    print("%-9s %-24s %10s → %-10s %r" % (entry["outcome"], entry["reason"] or "", entry["before"], entry["after"],
                                           path))
EOF
echo "exit status $status, total $(echo "$end - $start" | bc) s"
tail -1 "$set_dir.err"
rm -f "$set_dir.out" "$set_dir.err"
