#!/usr/bin/env bash
# The README's screenshot: the real program in a virtual X display, after a folder was dropped
# onto it and compressed, taken by the end-to-end test's driver.
# Usage: scripts/take_screenshot.sh [OUTPUT.png]   (default docs/window.png; needs a built build/)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
output="$(realpath -m "${1:-$repo/docs/window.png}")"
artefacts="$(mktemp -d)"
trap 'rm -rf "$artefacts"' EXIT
"$repo/tests/e2e/drop_and_compress.py" --tarvelo "$repo/build/src/app/tarvelo" \
    --drag-source "$repo/build/tests/e2e/tarvelo_dragsource" --artefacts "$artefacts" >/dev/null
mkdir -p "$(dirname "$output")"
cp "$artefacts/after-batch.png" "$output"
echo "wrote $output"
