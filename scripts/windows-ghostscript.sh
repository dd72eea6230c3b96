#!/usr/bin/env bash
# Cross-builds Ghostscript's console program for 64-bit Windows (gswin64c.exe) with MinGW-w64
# from Debian's own source packages, with the libraries it links statically, into a cache folder
# outside the clone that later runs reuse while the versions match. The fonts and init files are
# compiled in, so the one program needs no Resource folder. Prints the folder holding
# gswin64c.exe, its licence and its source offer on its last line.
# Usage: scripts/windows-ghostscript.sh   (TARVELO_WINDOWS_CACHE chooses the cache's parent)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/windows-common.sh"
# Changing how Ghostscript is built changes this, so an old cache is not taken for new.
recipe=1

install_packages gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev gcc make cmake ninja-build dpkg-dev pkg-config \
    autoconf automake libtool zlib1g-dev wine64 wine ghostscript qpdf

sources=(ghostscript libjpeg-turbo libpng1.6 freetype lcms2 jbig2dec openjpeg2)
if reuse_cache ghostscript "r$recipe-z$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)" "${sources[@]}"; then
    echo "$cache/ghostscript"
    exit 0
fi
output="$cache/ghostscript"
mkdir -p "$work" "$prefix"
use_windows_pkg_config

build_with_configure() {
    local name=$1 source_dir=$2
    shift 2
    # Some sources ship only autogen.sh, which makes configure and runs it with its arguments.
    local configure=./configure
    [[ -x $source_dir/$configure ]] || configure=./autogen.sh
    (cd "$source_dir" &&
        "$configure" --host="$host" CC="$host-gcc-posix" --prefix="$prefix" --enable-static --disable-shared "$@" \
            >"$work/$name-configure.log" &&
        make -j "$jobs" >"$work/$name-build.log" 2>&1 &&
        make install >"$work/$name-install.log")
}

# Only what Ghostscript's PDF interpreter and pdfwrite use: no SIMD (no nasm), no programs.
# Ghostscript links libpng whatever its devices. FreeType takes MinGW's zlib, as Ghostscript does:
# its own copy would clash with it.
# Static libraries: one gswin64c.exe without DLLs.
[[ -f $prefix/lib/libjpeg.a ]] ||
    build_with_cmake jpeg "$(fetch_source libjpeg-turbo)" -DBUILD_SHARED_LIBS=OFF -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF
[[ -f $prefix/lib/libpng.a ]] ||
    build_with_cmake png "$(fetch_source libpng1.6)" -DBUILD_SHARED_LIBS=OFF -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
[[ -f $prefix/lib/libfreetype.a ]] ||
    build_with_cmake freetype "$(fetch_source freetype)" -DBUILD_SHARED_LIBS=OFF -DFT_DISABLE_BZIP2=ON \
        -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
[[ -f $prefix/lib/libopenjp2.a ]] ||
    build_with_cmake openjpeg "$(fetch_source openjpeg2)" -DBUILD_SHARED_LIBS=OFF -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF
[[ -f $prefix/lib/liblcms2.a ]] ||
    build_with_configure lcms2 "$(fetch_source lcms2)" --without-jpeg --without-tiff --without-zlib
# jbig2.h empties `inline` when it is no macro, which turns the inline functions of MinGW's C
# headers included after it into clashing definitions: keep it a macro for itself.
keep_inline=-Dinline=inline
[[ -f $prefix/lib/libjbig2dec.a ]] ||
    build_with_configure jbig2dec "$(fetch_source jbig2dec)" --without-libpng CPPFLAGS="$keep_inline"

ghostscript="$(fetch_source ghostscript)"
if [[ ! -f $work/ghostscript-prepared ]]; then
    # Unicode file names and MinGW's C library: see the patch's comments.
    patch -d "$ghostscript" -p1 -s <"$repo/scripts/windows-ghostscript.patch"
    # Debian's patches change configure.ac, not the configure generated from it.
    (cd "$ghostscript" && NOCONFIGURE=1 ./autogen.sh >"$work/ghostscript-autogen.log")
    touch "$work/ghostscript-prepared"
fi
if [[ ! -f $ghostscript/Makefile ]]; then
    # The auxiliary tools (CCAUX) run here during the build; the rest is for Windows. Only
    # PostScript and PDF input and the pdfwrite device: no other languages, printers or OCR.
    # OPJ_STATIC: openjpeg's header would otherwise ask for its DLL. PKGCONFIG: configure ignores
    # an unprefixed pkg-config when cross-compiling, but PKG_CONFIG_LIBDIR points it at Windows.
    (cd "$ghostscript" &&
        ./configure --host="$host" --build="$(gcc -dumpmachine)" CC="$host-gcc-posix" CCAUX=gcc PKGCONFIG=pkg-config \
            CPPFLAGS="-I$prefix/include -DOPJ_STATIC $keep_inline" LDFLAGS="-L$prefix/lib -static" \
            --without-pcl --without-xps --without-gpdl --without-tesseract --without-libtiff --without-ijs \
            --without-libpaper --without-libidn --with-libiconv=no --without-pdftoraster --without-urf \
            --disable-cups --disable-dbus --disable-fontconfig --disable-gtk --without-x --disable-contrib \
            --with-drivers=pdfwrite >"$work/ghostscript-configure.log")
fi
# The patch's wide command line comes from shell32; in a static link FreeType's zlib must follow
# FreeType, which only the libraries listed last (STDLIBS, otherwise "-lm") do.
(cd "$ghostscript" && make -j "$jobs" gs XTRALIBS=-lshell32 STDLIBS="-lm -lz" >"$work/ghostscript-build.log" 2>&1)

rm -rf "$output"
mkdir -p "$output/licences"
"$host-strip" -o "$output/gswin64c.exe" "$ghostscript/bin/gs.exe"
# The AGPL asks for its text and a way to the source beside the program.
cp "$ghostscript/LICENSE" "$ghostscript/doc/COPYING" "$repo/scripts/windows-ghostscript.patch" "$output/"
offer=()
for source in "${sources[@]}"; do
    folder="$(fetch_source "$source")"
    offer+=("  $source $(cat "$work/$source.version")")
    [[ $source == ghostscript ]] || cp "$folder/debian/copyright" "$output/licences/$source.copyright"
done
offer+=("  libz-mingw-w64 $(dpkg-query -W -f='${source:Version}' libz-mingw-w64-dev)")
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$output/licences/libz-mingw-w64.copyright"
awk -v sources="$(printf '%s\n' "${offer[@]}")" '$0 == "@SOURCES@" {print sources; next} {print}' \
    "$repo/resources/windows/ghostscript-source.txt" >"$output/ghostscript-source.txt"

# A two-page PDF rewritten by the Windows program under Wine must keep its two pages, and names
# outside the ANSI code page must reach it whole.
check="$work/check"
rm -rf "$check"
mkdir -p "$check"
gs -q -sDEVICE=pdfwrite -dNOPAUSE -dBATCH -sOutputFile="$check/入力 ファイル.pdf" \
    -c '/Helvetica 24 selectfont 72 700 moveto (one) show showpage 72 700 moveto (two) show showpage'
(cd "$check" && WINEDEBUG=-all wine "$output/gswin64c.exe" -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -dNOPAUSE -dBATCH \
    "-sOutputFile=出力 ファイル.pdf" "入力 ファイル.pdf" >"$work/wine-check.log" 2>&1)
pages="$(qpdf --show-npages "$check/出力 ファイル.pdf")"
[[ $pages == 2 ]] || { echo "gswin64c.exe under Wine wrote $pages pages instead of 2" >&2; exit 1; }

touch "$cache/complete"
echo "$output"
