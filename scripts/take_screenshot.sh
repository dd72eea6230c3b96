#!/usr/bin/env bash
# Screenshot of the real program in a virtual X display, for the README.
# Usage: scripts/take_screenshot.sh OUTPUT.png
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
output="$(realpath -m "$1")"
display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
home="$(mktemp -d)"
trap 'kill "$xvfb" "${app:-}" 2>/dev/null || true; rm -rf "$home"' EXIT
sleep 1
DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" "$repo/build/src/app/tarvelo" >/dev/null 2>&1 &
app=$!
sleep 2
# The window opens at 455,268 with a client area of 985x366 (no window manager, so no frame).
DISPLAY="$display" import -window root -crop 985x366+455+268 +repage "$output"
echo "wrote $output"
