#!/usr/bin/env bash
# Makes the benchmark families: documents of the kinds whose text, signatures, layers or
# declared conformance a rewrite by Ghostscript harms, each made here from Debian packages
# (installed when missing): LibreOffice Writer documents in Japanese (Noto Serif CJK JP, IPAex
# Mincho, vertical writing), PDF/A-2b and PDF/UA exports, a two-colour score (a 1-bit palette
# image at 600 dpi, put into a PDF as it is by img2pdf), a LuaLaTeX document whose ligatures Ghostscript maps anew, a pdfTeX document
# with a hidden layer, the same with photos at 600 dpi in and out of its layer, a page scanned at
# 300 dpi in a PDF/A-2b (LibreOffice, told to keep the picture's resolution), a signed PDF (pdfsig with a self-made certificate in an NSS database) and a
# certified one (the signed file with a DocMDP certification added as an incremental update).
# Usage: bench/make_families.sh [CACHE]   (default bench/.families; prints the folder of PDF files)
set -euo pipefail
bench="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${1:-$bench/.families}"
pdfs="$cache/pdfs"
work="$cache/work"
# Changing what a family holds: raise this, so that the next run makes them anew.
recipe_version=5

packages=(libreoffice-writer-nogui fonts-noto-cjk fonts-ipaexfont texlive-luatex texlive-latex-recommended
    lmodern poppler-utils libnss3-tools imagemagick img2pdf python3)

install_missing() {
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    ((${#missing[@]} == 0)) && return
    echo "families: installing ${missing[*]}" >&2
    local as_root=()
    ((EUID == 0)) || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# ---- LibreOffice documents --------------------------------------------------------------------

# The opening of Natsume Sōseki's "吾輩は猫である" (public domain), enough for a few pages, then
# 768 kanji in code order: more glyphs than one simple font holds, so LibreOffice writes several.
japanese_text() {
    local i code kanji=
    for ((code = 0x4E00; code < 0x4E00 + 768; code++)); do
        kanji+="$(printf '\\u%04x' "$code")"
    done
    echo "<text:p text:style-name=\"Body\">$(printf "$kanji")</text:p>"
    for i in $(seq 1 12); do
        echo "<text:p text:style-name=\"Body\">吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。しかもあとで聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。（第${i}段）</text:p>"
    done
}

# A flat OpenDocument text: FONT for the body, WRITING_MODE lr-tb or tb-rl, BODY as paragraphs.
flat_document() {
    local font="$1" writing_mode="$2" body="$3"
    cat <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Body" svg:font-family="'$font'"/>
 </office:font-face-decls>
 <office:styles>
  <style:style style:name="Body" style:family="paragraph">
   <style:text-properties style:font-name="Body" style:font-name-asian="Body" fo:font-size="12pt" style:font-size-asian="12pt"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="Page">
   <style:page-layout-properties fo:page-width="210mm" fo:page-height="297mm" fo:margin="20mm" style:writing-mode="$writing_mode"/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="Page"/></office:master-styles>
 <office:body><office:text>
$body
 </office:text></office:body>
</office:document>
EOF
}

# Converts NAME.fodt in the work folder to NAME.pdf with the PDF export's FILTER_OPTIONS (JSON).
export_pdf() {
    local name="$1" options="${2:-}"
    local filter=pdf
    [[ -z "$options" ]] || filter="pdf:writer_pdf_Export:$options"
    # A profile of its own: a first start writes one, and a user's open LibreOffice would take the job.
    (cd "$work" && soffice -env:UserInstallation="file://$work/profile" --headless --convert-to "$filter" \
        --outdir "$work" "$name.fodt" >/dev/null 2>&1)
    [[ -s "$work/$name.pdf" ]] || { echo "families: LibreOffice made no $name.pdf" >&2 && exit 1; }
}

# Staff lines and note stems, 4616 × 5459 pixels in two colours (a 1-bit palette PNG) at 600 dpi,
# which Ghostscript reduces to the preset's colour resolution unless told otherwise. LibreOffice
# would turn the palette into RGB; img2pdf keeps it.
make_score_family() {
    local draw=() staff line x
    for staff in $(seq 0 11); do
        for line in 0 1 2 3 4; do
            draw+=(-draw "rectangle 200,$((300 + staff * 420 + line * 40)) 4416,$((303 + staff * 420 + line * 40))")
        done
        for x in $(seq 400 260 4300); do
            draw+=(-draw "rectangle $x,$((220 + staff * 420)) $((x + 4)),$((340 + staff * 420))"
                -draw "ellipse $((x - 14)),$((340 + staff * 420 + (x / 13 % 5) * 20)) 18,13 0,360")
        done
    done
    convert -size 4616x5459 xc:white -fill black "${draw[@]}" -colors 2 -type Bilevel \
        -define png:color-type=3 "$work/score.png"
    img2pdf --imgsize 600dpix600dpi -o "$work/two-colour-score.pdf" "$work/score.png"
}

make_libreoffice_families() {
    flat_document "Noto Serif CJK JP" lr-tb "$(japanese_text)" >"$work/libreoffice-noto-cjk.fodt"
    flat_document "IPAexMincho" lr-tb "$(japanese_text)" >"$work/libreoffice-ipaex.fodt"
    flat_document "Noto Serif CJK JP" tb-rl "$(japanese_text)" >"$work/libreoffice-vertical.fodt"
    cp "$work/libreoffice-noto-cjk.fodt" "$work/pdfa-2b.fodt"
    cp "$work/libreoffice-noto-cjk.fodt" "$work/pdfua.fodt"
    export_pdf libreoffice-noto-cjk
    export_pdf libreoffice-ipaex
    export_pdf libreoffice-vertical
    export_pdf pdfa-2b '{"SelectPdfVersion":{"type":"long","value":"2"}}'
    export_pdf pdfua '{"PDFUACompliance":{"type":"boolean","value":"true"}}'
}

# A page of printed lines on off-white paper as a scanner gives it: 2480 × 3508 pixels (A4 at
# 300 dpi), a JPEG of its own, framed over the whole page of a PDF/A-2b.
make_scan_family() {
    local draw=() line
    for line in $(seq 0 44); do
        draw+=(-annotate "+180+$((260 + line * 70))" "Line $line of the archived letter: the quick brown fox jumps over the lazy dog.")
    done
    convert -seed 3 -size 2480x3508 xc:'#f3efe6' -attenuate 0.4 +noise Gaussian -fill '#222222' -pointsize 44 \
        "${draw[@]}" -quality 90 "$work/scan.jpg"
    flat_document "Noto Serif CJK JP" lr-tb "<text:p><draw:frame text:anchor-type=\"page\" text:anchor-page-number=\"1\"
 svg:x=\"0mm\" svg:y=\"0mm\" svg:width=\"210mm\" svg:height=\"297mm\"><draw:image><office:binary-data>$(base64 -w0 "$work/scan.jpg")
</office:binary-data></draw:image></draw:frame></text:p>" >"$work/scan-pdfa-2b.fodt"
    export_pdf scan-pdfa-2b '{"SelectPdfVersion":{"type":"long","value":"2"},"ReduceImageResolution":{"type":"boolean","value":"false"},"Quality":{"type":"long","value":"90"}}'
}

# ---- TeX documents ----------------------------------------------------------------------------

# Latin Modern through fontspec: ligatures (fi, ffi, fl), typographic quotes and italic math,
# whose /ToUnicode Ghostscript writes anew.
make_lualatex_family() {
    cat >"$work/lualatex-ligatures.tex" <<'EOF'
\documentclass{article}
\usepackage{fontspec}
\begin{document}
\section{First options}
The first office staff filed the official specification of the flow; affine fluff fits.
``Quoted'' text, an em---dash and the \emph{final efficient offer} follow.
\newcount\n \n=0
\loop\ifnum\n<40 \advance\n by 1
Paragraph \the\n: find the effect of $x^2 + y = z$ on the fifty-first official profile.\par
\repeat
\end{document}
EOF
    (cd "$work" && lualatex -interaction=batchmode lualatex-ligatures.tex >/dev/null 2>&1) ||
        { echo "families: lualatex failed (see $work/lualatex-ligatures.log)" >&2 && exit 1; }
}

# A layer that starts hidden: an optional content group of pdfTeX's primitives, no package needed.
make_layered_family() {
    cat >"$work/layered.tex" <<'EOF'
\documentclass{article}
\pdfobjcompresslevel=0
\immediate\pdfobj{<< /Type /OCG /Name (Answers) >>}
\edef\answers{\the\pdflastobj\space 0 R}
\pdfcatalog{/OCProperties << /OCGs [\answers] /D << /Order [\answers] /OFF [\answers] >> >>}
\edef\properties{/Properties << /Answers \answers\space >>}
\pdfpageresources\expandafter{\properties}
\begin{document}
Question: what is six times seven?

\pdfliteral{/OC /Answers BDC}Answer: forty-two, shown only when the layer is switched on.\pdfliteral{EMC}
\end{document}
EOF
    (cd "$work" && pdflatex -interaction=batchmode layered.tex >/dev/null 2>&1) ||
        { echo "families: pdflatex failed (see $work/layered.log)" >&2 && exit 1; }
}

# Two photos of 1800 × 1200 pixels drawn three inches wide (600 dpi): one on the page, one in a
# layer that starts hidden.
make_layered_photos_family() {
    convert -seed 5 -size 1800x1200 plasma:tan-sienna -blur 0x2 -quality 92 "$work/photo-a.jpg"
    convert -seed 6 -size 1800x1200 plasma:steelblue-white -blur 0x2 -quality 92 "$work/photo-b.jpg"
    sed -e 's/^\\documentclass{article}$/\\documentclass{article}\n\\usepackage{graphicx}/' \
        -e 's/^Question: what is six times seven?$/Question: which photo is hidden?\n\n\\includegraphics[width=3in]{photo-a.jpg}/' \
        -e 's/Answer: forty-two, shown only when the layer is switched on./\\includegraphics[width=3in]{photo-b.jpg}/' \
        "$work/layered.tex" >"$work/layered-photos.tex"
    (cd "$work" && pdflatex -interaction=batchmode layered-photos.tex >/dev/null 2>&1) ||
        { echo "families: pdflatex failed (see $work/layered-photos.log)" >&2 && exit 1; }
}

# ---- signatures -------------------------------------------------------------------------------

make_signed_families() {
    local nss="$work/nss"
    rm -rf "$nss" && mkdir -p "$nss"
    certutil -N -d "sql:$nss" --empty-password
    head -c 64 /dev/urandom >"$nss/noise"
    certutil -S -d "sql:$nss" -n bench -s "CN=Tarvelo benchmark" -x -t "CTu,Cu,Cu" -k rsa -g 2048 -v 120 \
        -z "$nss/noise" --keyUsage digitalSignature,nonRepudiation >/dev/null 2>&1
    pdfsig -add-signature -nssdir "sql:$nss" -nick bench -reason "benchmark" \
        "$work/libreoffice-ipaex.pdf" "$work/signed.pdf" >/dev/null
    python3 "$bench/certify_update.py" "$work/signed.pdf" "$work/certified.pdf"
}

# -----------------------------------------------------------------------------------------------

is_complete() {
    [[ -f "$pdfs/.recipe" && "$(cat "$pdfs/.recipe")" == "$recipe_version" ]]
}

if ! is_complete; then
    install_missing
    rm -rf "$work" "$pdfs" && mkdir -p "$work" "$pdfs"
    make_libreoffice_families
    make_score_family
    make_lualatex_family
    make_scan_family
    make_layered_family
    make_layered_photos_family
    make_signed_families
    for name in libreoffice-noto-cjk libreoffice-ipaex libreoffice-vertical pdfa-2b pdfua scan-pdfa-2b \
        two-colour-score lualatex-ligatures layered layered-photos signed certified; do
        cp "$work/$name.pdf" "$pdfs/"
    done
    echo "$recipe_version" >"$pdfs/.recipe"
    rm -rf "$work"
fi
echo "families: $(find "$pdfs" -name '*.pdf' | wc -l) files" >&2
echo "$pdfs"
