#!/usr/bin/env bash
# Makes the real-work corpus: downloads the Debian packages named in bench/corpus.list, unpacks
# them and copies the chosen PDF files into CACHE/pdfs/PACKAGE/. bench/corpus.sha256 records
# each file's checksum: written on the first run, checked on every later one.
# Usage: bench/make_corpus.sh [CACHE]   (default bench/.corpus; prints the folder of PDF files)
set -euo pipefail
bench="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${1:-$bench/.corpus}"
list="$bench/corpus.list"
manifest="$bench/corpus.sha256"
pdfs="$cache/pdfs"

chosen_files() {
    grep -v -e '^#' -e '^$' "$list"
}

is_complete() {
    [[ -f "$manifest" && -d "$pdfs" ]] && (cd "$pdfs" && sha256sum --quiet --check "$manifest" >/dev/null 2>&1)
}

# apt-get download needs current package lists; fetch them only when a download fails.
download() {
    local package="$1"
    # Root downloads straight into the cache; the _apt sandbox user could not write there.
    if ! (cd "$cache/debs" && apt-get download -q -o APT::Sandbox::User=root "$package" >/dev/null); then
        apt-get update -qq
        (cd "$cache/debs" && apt-get download -q -o APT::Sandbox::User=root "$package" >/dev/null)
    fi
}

unpack_packages() {
    local package
    mkdir -p "$cache/debs" "$cache/unpacked"
    for package in $(chosen_files | awk '{print $1}' | sort -u); do
        compgen -G "$cache/debs/${package}_*.deb" >/dev/null || download "$package"
        rm -rf "${cache:?}/unpacked/$package"
        dpkg-deb -x "$(compgen -G "$cache/debs/${package}_*.deb" | head -n 1)" "$cache/unpacked/$package"
    done
}

copy_chosen_files() {
    local package path
    rm -rf "$pdfs"
    while read -r package path; do
        mkdir -p "$pdfs/$package"
        cp "$cache/unpacked/$package$path" "$pdfs/$package/"
    done < <(chosen_files)
    rm -rf "${cache:?}/unpacked"
}

record_or_check_checksums() {
    if [[ ! -f "$manifest" ]]; then
        (cd "$pdfs" && find . -name '*.pdf' -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum) > "$manifest"
        echo "corpus: checksums recorded in $manifest" >&2
    elif ! (cd "$pdfs" && sha256sum --quiet --check "$manifest" >&2); then
        echo "corpus: WARNING: files differ from $manifest (a package was updated); results are not comparable" >&2
    fi
}

if ! is_complete; then
    unpack_packages
    copy_chosen_files
    record_or_check_checksums
fi
echo "corpus: $(find "$pdfs" -name '*.pdf' | wc -l) files, $(du -sm "$pdfs" | cut -f1) MB" >&2
echo "$pdfs"
