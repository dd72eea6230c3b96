#!/usr/bin/env bash
# Installs what is missing, builds Tarvelo and opens its window.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/setup.sh" "$repo/build"
exec "$repo/build/src/app/tarvelo"
