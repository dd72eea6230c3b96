// What a reader searches on a page, through every kind of font and form a page may use, and how
// two pages' texts compare.
#include "text/textextraction.h"
#include "testpdfs.h"

#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// Builds small PDFs in memory and checks the text read from their pages, then checks how two such
// texts are compared. The helpers here write fonts and character maps as raw objects; pageTextsOf
// joins them to a page, opens it with qpdf and returns what readPageTexts finds. The first tests
// cover decoding of character codes and then which glyphs show on the page. The later ones take
// plain strings, where U+FFFD, the mark for a glyph that could not be read, gets a meaning of its
// own in the source text.
QByteArray cmap(const QByteArray &codeSpace, const QByteArray &mappings)
{
    // A comment at the very end, as some writers leave it.
    return testpdfs::streamObject({}, testpdfs::toUnicodeCMap(codeSpace, mappings) + "%%EndResource\n%%EOF\n");
}

// One page with the resources and content given; objects are numbered from 5.
QStringList pageTextsOf(const QByteArray &resources, const QByteArray &content, const QList<QByteArray> &objects,
                        const QByteArray &boxes = "/MediaBox [0 0 612 792]")
{
    // These four objects take the numbers 1 to 4, so the caller's first object is 5. References
    // such as "5 0 R" in the cases depend on the order of the list.
    QList<QByteArray> all{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R " + boxes + " /Resources " + resources
                              + " /Contents 4 0 R >>",
                          testpdfs::streamObject({}, content)};
    all += objects;
    // qpdf reads from this buffer without copying it, so it is declared before the QPDF object and
    // outlives it.
    const QByteArray pdfData = testpdfs::assemblePdf(all);
    QPDF pdf;
    // This only keeps warnings from being printed; they are still recorded, which the check below
    // needs.
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("page", pdfData.constData(), size_t(pdfData.size()));
    const QStringList texts = readPageTexts(pdf);
    // The comparison after restoring counts qpdf's warnings; reading fonts must not add any.
    EXPECT_FALSE(pdf.anyWarnings());
    return texts;
}

// A Type 0 font without /ToUnicode whose descendant names the collection given ("Japan1").
QByteArray collectionType0(const QByteArray &name, const QByteArray &encoding, const QByteArray &ordering)
{
    return "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /" + encoding
        + " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + name
        + " /CIDSystemInfo << /Registry (Adobe) /Ordering (" + ordering + ") /Supplement 2 >> >>] >>";
}

// Its codes are two bytes long and their text comes from the stream with the object number given.
// The Identity ordering names no character collection to fall back on, and as neither /W nor /DW
// is present, each glyph has the default width of 1000.
QByteArray identityType0(int toUnicodeObject)
{
    return "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+NotoSerifCJKjp-Regular /Encoding /Identity-H"
           " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+NotoSerifCJKjp-Regular"
           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] /ToUnicode "
        + QByteArray::number(toUnicodeObject) + " 0 R >>";
}

// Each case draws with raw character codes and names the text a reader should find. Some results
// hang on details: in StandardEncoding the code of ' is the curly quote U+2019, and in the bfrange
// from 0010 to 0012 starting at 8F29, code 0012 reads U+8F2B. The form that draws itself must be
// stopped while it is being drawn, yet read again when the page draws its parent a second time, so
// remembering each form ever seen would lose text.
TEST(TextExtraction, ReadsEveryKindOfFontAndForm)
{
    const struct
    {
        const char *what;
        QByteArray resources;
        // In the case of the many string notations, <4445 4> has an odd number of digits: the last
        // is padded with 0, giving the bytes 44 45 40, "DE@". The inline image's data contains
        // "TjEI", which must not end it, as no white space comes before that EI.
        QByteArray content;
        // The fonts, forms and character maps the resources refer to, the first being object 5.
        QList<QByteArray> objects;
        // U+FFFD stands for a glyph drawn but not readable, such as /g77 or CID 0. A ligature
        // glyph keeps its single character U+FB01, while /f_f_l is taken apart into three letters.
        const char *expected; // UTF-8
    } cases[] = {
        {"a standard font without /Encoding reads StandardEncoding; white space collapses",
         "<< /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf (It's  a \\(test\\)) Tj ( ) Tj (  ok ) Tj ET",
         {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}, "It\u2019s a (test) ok"},
        {"strings written every way; comments and an inline image's data are no text",
         "<< /Font << /F1 5 0 R >> >>",
         "BT /F1 12 Tf (a\\101\\(b\\) (c)) Tj % (comment) Tj\n<4445 4> Tj ET\n"
         "BI /W 2 /H 1 /CS /G /BPC 8 ID (x) TjEI EI\nBT /F1 12 Tf (\\\nz) Tj ET",
         {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}, "aA(b) (c)DE@z"},
        {"/Differences over WinAnsi: ligatures (kept as one character), uniXXXX, joined and accented names, variants",
         "<< /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf [(\\001) 120 (\\002\\003\\004) -50 (\\005\\006\\200)] TJ ET",
         {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding /WinAnsiEncoding"
          " /Differences [1 /fi /uni00E9 /f_f_l /Scaron /a.sc /g77] >> >>"},
         "\uFB01\u00E9ffl\u0160a\uFFFD\u20AC"},
        {"Type 0 with Identity-H: two-byte codes through /ToUnicode bfchar and bfrange",
         "<< /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf <0001 0010 0012 0003> Tj ET",
         {identityType0(6), cmap("<0000> <FFFF>", "2 beginbfchar <0001> <543E> <0003> <732B> endbfchar\n"
                                               "1 beginbfrange <0010> <0012> <8F29> endbfrange")},
         "\u543E\u8F29\u8F2B\u732B"},
        {"/ToUnicode bfrange in array form, codes of one and two bytes from its code space",
         "<< /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf <41 8140 42 8141> Tj ET",
         {"<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /90ms-RKSJ-H /DescendantFonts [<< /Type"
          " /Font /Subtype /CIDFontType0 /BaseFont /Mincho >>] /ToUnicode 6 0 R >>",
          testpdfs::streamObject({}, "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
                                     "1 beginbfrange <41> <42> [<0066006C> <D835DC65>] endbfrange\n"
                                     "1 beginbfrange <8140> <8141> <4E9C> endbfrange")},
         "fl\u4E9C\U0001D465\u4E9D"},
        {"a font without /ToUnicode read through its collection, as viewers read it: Identity-H codes are"
         " Adobe-Japan1 CIDs; a glyph variant's selector is left out, a CID may read several characters,"
         " CID 0 reads nothing",
         "<< /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf <0BD5 0781 0B00 0B17 2081 0000> Tj ET",
         {collectionType0("Ryumin-Light", "Identity-H", "Japan1")}, "長戸憎揃有限会社\uFFFD"},
        {"Identity-V through Adobe-GB1; the Adobe-Identity collection tells nothing",
         "<< /Font << /F1 5 0 R /F2 6 0 R >> >>", "BT /F1 12 Tf <11CF 0ED3> Tj /F2 12 Tf <0001> Tj ET",
         {collectionType0("STSong-Light", "Identity-V", "GB1"), collectionType0("ABCDEF+Noto", "Identity-H", "Identity")},
         "中文\uFFFD"},
        {"a form drawn twice, a form inside it with its own font, a form drawing itself",
         "<< /Font << /F1 5 0 R >> /XObject << /X1 6 0 R >> >>",
         "BT /F1 12 Tf (Page) Tj ET /X1 Do q /X1 Do Q",
         {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
          testpdfs::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100]"
                                 " /Resources << /Font << /F2 5 0 R >> /XObject << /X2 7 0 R >> >>",
                                 "BT /F2 9 Tf (-form) Tj ET /X2 Do"),
          testpdfs::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100]"
                                 " /Resources << /Font << /F3 8 0 R >> /XObject << /X3 7 0 R >> >>",
                                 "BT /F3 9 Tf <0001> Tj ET /X3 Do"),
          identityType0(9), cmap("<0000> <FFFF>", "1 beginbfchar <0001> <732B> endbfchar")},
         "Page-form\u732B-form\u732B"},
        {"/ActualText replaces the glyphs it covers; q and Q restore the font",
         "<< /Font << /F1 5 0 R /F2 6 0 R >> /Properties << /P1 << /ActualText <FEFF00660069> >> >> >>",
         "BT /F1 12 Tf /Span <</ActualText (ff)>> BDC (\\013) Tj EMC q /F2 12 Tf (x) Tj Q"
         " /Span /P1 BDC (\\014) Tj EMC (\\014) Tj ET",
         {"<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /Encoding << /Differences [11 /ff /fi] >> >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /FontDescriptor << /Flags 4 >> >>"},
         "ff\uFFFDfi\uFB01"},
    };
    for (const auto &c : cases) {
        const QStringList texts = pageTextsOf(c.resources, c.content, c.objects);
        // Asserted rather than expected, because front() on an empty list is undefined.
        ASSERT_EQ(texts.size(), 1) << c.what;
        EXPECT_EQ(texts.front(), QString::fromUtf8(c.expected)) << c.what;
    }
}

// A font whose glyphs are all half the font size wide: at size 10, "a" at x = 600 reaches 605.
QByteArray halfWideFont()
{
    // One width for each code from 32 to 126, as /FirstChar and /LastChar promise. Widths count in
    // thousandths of the font size, so 500 is 5 units at size 10.
    QByteArray widths;
    for (int code = 32; code <= 126; ++code)
        widths += " 500";
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126"
           " /Widths [" + widths + "] >>";
}

// Viewers show, and Ghostscript keeps, only what lies on the page and inside the clipping paths;
// the letters "a" to "z" are drawn across the page's right edge (x = 612), the rest as told.
TEST(TextExtraction, ReadsOnlyTheGlyphsThatShowOnThePage)
{
    const struct
    {
        const char *what;
        // A glyph that shows in part counts. In the first case "w" starts at 500 + 22 * 5 = 610
        // and is kept, while "x" starts at 615, beyond 612. In the second, scaling halves each
        // step: "a" and "b" take 3 units each, the space 8 and "c" 3, reaching 417; the number
        // -38600 adds 193, so "d" starts at 610 and "e" at 613.
        QByteArray content;
        // Text can come back after leaving the page: in the second case 30000 moves the pen 300
        // units to the left, which makes "g" visible again after "f" was not.
        const char *expected;
        // Cases that give no boxes get a page 612 units wide; the crop box case narrows it to 300,
        // so the text at 400 drops out.
        QByteArray boxes = "/MediaBox [0 0 612 792]";
    } cases[] = {
        {"a line running off the page ends where its glyphs leave it",
         "BT /F1 10 Tf 500 700 Td (abcdefghijklmnopqrstuvwxyz) Tj ET", "abcdefghijklmnopqrstuvw"},
        {"character and word spacing, horizontal scaling, TJ's numbers and T* move the pen: \"d\" lands at 610",
         "BT /F1 10 Tf 12 TL 400 700 Td 1 Tc 10 Tw 50 Tz [(ab c) -38600 (de)] TJ 0 Tc 0 Tw 100 Tz"
         " [(f) 30000 (g)] TJ T* (h) Tj ET",
         "ab cdgh"},
        {"the page's transformation and the text matrix",
         "q 0 1 -1 0 612 0 cm BT /F1 10 Tf 100 700 Td (out) Tj 1 0 0 1 700 100 Tm (in) Tj ET Q", "in"},
        {"a clipping path holds until the state is restored; a form's bounding box clips it",
         "q 0 0 100 100 re W n BT /F1 10 Tf 50 50 Td (in) Tj 100 0 Td (out) Tj ET Q"
         " BT /F1 10 Tf 150 50 Td (after) Tj ET /X1 Do",
         "inafterform"},
        {"the crop box, not the media box, is what a viewer shows",
         "BT /F1 10 Tf 100 700 Td (seen) Tj 300 0 Td (cropped) Tj ET", "seen",
         "/MediaBox [0 0 612 792] /CropBox [0 0 300 792]"},
        {"glyphs of a font without widths count, as nobody knows where they end, up to the next line",
         "BT /F2 10 Tf 700 700 Td (far) Tj /F1 10 Tf (away) Tj 0 0 Td (gone) Tj ET", "faraway"},
        {"a Type 0 font's widths are its /DW, 1000, where /W lists none",
         "BT /F3 10 Tf 590 700 Td <0001000100010001> Tj ET", "\u732B\u732B\u732B"},
    };
    // Shared by the cases and numbered from 5: the font with widths, one without, the form, the
    // Type 0 font and its character map. The Type 0 glyphs are 10 units wide at size 10, so of
    // four starting at 590 the one at 610 still shows and the one at 620 does not.
    const QList<QByteArray> objects{
        halfWideFont(), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        // Through its /Matrix, "m" of "formbeyond" is the last glyph on the page, and its second
        // line lies on the page but outside its /BBox.
        testpdfs::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [2 0 0 2 500 300]"
                               " /Resources << /Font << /F1 5 0 R >> >>",
                               "BT /F1 10 Tf 40 10 Td (formbeyond) Tj -40 100 Td (clipped) Tj ET"),
        identityType0(9), cmap("<0000> <FFFF>", "1 beginbfchar <0001> <732B> endbfchar")};
    for (const auto &c : cases) {
        const QStringList texts = pageTextsOf("<< /Font << /F1 5 0 R /F2 6 0 R /F3 8 0 R >> /XObject << /X1 7 0 R >> >>",
                                              c.content, objects, c.boxes);
        ASSERT_EQ(texts.size(), 1) << c.what;
        EXPECT_EQ(texts.front(), QString::fromUtf8(c.expected)) << c.what;
    }
}

// An unknown glyph in the source matches any run of text, even an empty one. Matching may not
// settle for the first fit: in "Page 1 e 1" the first "e 1" leaves text over, so the unknown glyph
// has to stretch up to the last one. In the result U+FFFD is no wildcard, since losing a readable
// character is a real difference.
TEST(TextExtraction, AnUnknownGlyphOfTheSourceStandsForAnyText)
{
    const struct
    {
        const char *source; // UTF-8; U+FFFD is a glyph nobody could read
        const char *result;
        bool same;
    } cases[] = {
        {"Page 1", "Page 1", true},
        {"Page 1", "Page 2", false},
        {"Page 1", "Page 1 ", false},
        {"P\uFFFDge 1", "Page 1", true},
        {"P\uFFFDge 1", "Pge 1", true},
        {"P\uFFFDe 1", "Page 1 e 1", true},
        {"P\uFFFDge 1", "Page 2", false},
        {"\uFFFD", "anything at all", true},
        {"Page 1", "P\uFFFDge 1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readsTheSame(QString::fromUtf8(c.source), QString::fromUtf8(c.result)), c.same)
            << c.source << " / " << c.result;
    const QStringList pages{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // Pages are compared by position, and the answer holds the indexes, from 0, of those that
    // differ.
    EXPECT_EQ(pagesReadingOtherwise(pages, {QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c")}),
              std::vector<qsizetype>{1});
    // When the page counts differ, positions prove nothing, so all pages of the source are
    // reported, even the two that match.
    EXPECT_EQ(pagesReadingOtherwise(pages, pages.mid(0, 2)), (std::vector<qsizetype>{0, 1, 2}));
}

// Text compares by code point: "ﬁ" is not "fi" to a reader whose search does not fold it. Folded,
// the two read the same, and nothing else does.
TEST(TextExtraction, CompatibilityFormsDifferUnlessFolded)
{
    const struct
    {
        const char *source; // UTF-8
        const char *result;
        // The expected answer with folding; without it, each pair here must differ.
        bool sameFolded;
    } cases[] = {
        {"difficult", "dif\uFB01cult", true},
        {"dif\uFB01cult", "difficult", true},
        {"\u5165\u53E3", "\u5165\u2F1D", true},   // 入口, the second as the Kangxi radical
        {"AB 12", "\uFF21\uFF22 \uFF11\uFF12", true}, // full-width letters and digits
        {"x \u0308", "x \u00A8", true},             // "¨" folds to a space and a combining mark: one space
        {"\uFFFD \uFB01", "xyz fi", true},           // an unknown glyph of the source still stands for anything
        {"difficult", "dif\uFB02cult", false},       // "ﬂ"
    };
    // White space has to be collapsed after folding, not just before: "x " followed by the folded
    // "¨" has two spaces in a row where the source has one. Folding must also leave U+FFFD alone,
    // or it would no longer act as a wildcard. The last pair stays different because "ﬂ" folds to
    // "fl", which gives "diflcult".
    for (const auto &c : cases) {
        const QString source = QString::fromUtf8(c.source);
        const QString result = QString::fromUtf8(c.result);
        // This holds for the pair with the unknown glyph too: the wildcard covers "xyz", but "ﬁ"
        // and "fi" remain different code points.
        EXPECT_FALSE(readsTheSame(source, result)) << c.source << " / " << c.result;
        EXPECT_EQ(readsTheSameButForCompatibilityForms(source, result), c.sameFolded) << c.source << " / " << c.result;
    }
}

} // namespace
