#!/usr/bin/env bash
# Installs what Tarvelo needs to build, run and test on Debian 12, then configures a build and
# builds the targets named (everything when none is named).
# Usage: scripts/setup.sh [build-dir] [build-type] [target...]
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
    libgtest-dev googletest
    ghostscript libqpdf-dev
    fonts-noto-cjk fonts-droid-fallback
    xvfb xauth
    desktop-file-utils appstream xdg-utils libglib2.0-bin
    python3 xdotool imagemagick qpdf
    time
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    as_root=()
    if ((EUID != 0)); then
        as_root=(sudo)
    fi
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$repo/build}"
build_type="${2:-RelWithDebInfo}"
targets=("${@:3}")
cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build "$build_dir" ${targets[@]:+--target "${targets[@]}"}
