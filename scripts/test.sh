#!/usr/bin/env bash
# Installs what is missing, builds Tarvelo and runs every test.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/setup.sh" "$repo/build"
ctest --test-dir "$repo/build" --output-on-failure --timeout 300 -j "$(nproc)"
