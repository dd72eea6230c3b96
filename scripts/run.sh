#!/usr/bin/env bash
# Installs what is missing, builds Tarvelo and opens its window.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The program and what its installation needs: the tests and benchmarks would take as long again.
"$repo/scripts/setup.sh" "$repo/build" RelWithDebInfo tarvelo tarvelo_themed_icons
exec "$repo/build/src/app/tarvelo"
