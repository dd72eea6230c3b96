// How Ghostscript's upright pages are laid back onto the source's pages, what a reader of the
// test form finds in it, and how text that differs in compatibility forms alone is restored.
#include "pdf/qpdffile.h"
#include "pdf/restoration.h"
#include "text/textextraction.h"
#include "testfiles.h"
#include "testpdfs.h"

#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

struct Point
{
    double x, y;
};

Point mapped(const PageTransform &m, Point p)
{
    return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// Ghostscript's page for a source page: the paper as shown, upright, its corner at the origin.
PageGeometry uprightAsGhostscriptWrites(const PageGeometry &source)
{
    const double width = source.right - source.left;
    const double height = source.top - source.bottom;
    const bool sideways = source.rotation % 180 != 0;
    return {0, 0, sideways ? height : width, sideways ? width : height, 0};
}

TEST(ContentTransform, PutsWhatIsShownTopLeftBackWhereTheSourceHasIt)
{
    // The source's MediaBox [30 40 642 832]; which of its corners a viewer shows top left
    // depends on /Rotate (clockwise).
    const struct
    {
        int rotation;
        Point shownTopLeft;
    } cases[] = {{0, {30, 832}}, {90, {30, 40}}, {180, {642, 40}}, {270, {642, 832}}};
    for (const auto &c : cases) {
        const PageGeometry source{30, 40, 642, 832, c.rotation};
        const PageGeometry compressed = uprightAsGhostscriptWrites(source);
        const std::optional<PageTransform> transform = contentTransform(source, compressed);
        ASSERT_TRUE(transform) << c.rotation;
        const Point topLeft = mapped(*transform, {0, compressed.top});
        const Point bottomRight = mapped(*transform, {compressed.right, 0});
        EXPECT_DOUBLE_EQ(topLeft.x, c.shownTopLeft.x) << c.rotation;
        EXPECT_DOUBLE_EQ(topLeft.y, c.shownTopLeft.y) << c.rotation;
        EXPECT_DOUBLE_EQ(bottomRight.x, 30 + 642 - c.shownTopLeft.x) << c.rotation << ": the opposite corner";
        EXPECT_DOUBLE_EQ(bottomRight.y, 40 + 832 - c.shownTopLeft.y) << c.rotation << ": the opposite corner";
    }
}

TEST(ContentTransform, IsNoChangeForAnUprightPageAtTheOriginAndRefusesOtherPaper)
{
    const PageGeometry letter{0, 0, 612, 792, 0};
    EXPECT_TRUE(contentTransform(letter, letter)->isIdentity());
    EXPECT_TRUE(contentTransform(letter, {0, 0, 612.3, 791.8, 0})) << "rounding by the writer";
    EXPECT_FALSE(contentTransform(letter, {0, 0, 595, 842, 0})) << "A4 is not letter";
    EXPECT_FALSE(contentTransform(letter, {0, 0, 792, 612, 0})) << "turned without /Rotate";
    EXPECT_TRUE(contentTransform({0, 0, 612, 792, 90}, {0, 0, 612, 792, 90})->isIdentity());
}

TEST(ReaderFeatures, DescribesTheTestFormAsAReaderFindsIt)
{
    testfiles::ScratchDir scratch;
    const QString path = scratch.filePath(QStringLiteral("form.pdf"));
    testpdfs::makeNavigationFormPdf(path);
    QPDF pdf;
    openPdf(pdf, path);
    const ReaderFeatures features = readReaderFeatures(pdf);
    using Lines = std::vector<std::string>;
    EXPECT_EQ(features[ReaderFeature::Links],
              (Lines{"page 1 [72.00 600.00 300.00 630.00] -> page 2", "page 2 [130.00 600.00 330.00 630.00] -> page 1"}));
    EXPECT_EQ(features[ReaderFeature::Outline], (Lines{"Chapter 2 -> page 2", "Cover -> page 1"}));
    EXPECT_EQ(features[ReaderFeature::NamedDestinations], (Lines{"(chapter.2) -> page 2"}));
    EXPECT_EQ(features[ReaderFeature::FormFields],
              (Lines{"agree /Btn /Yes on page 2", "name /Tx (Taro Yamada) on page 1"}));
    EXPECT_EQ(features[ReaderFeature::PageLabels], (Lines{"<</S /r /St 1 >>", "<</P (A-) /S /D /St 1 >>"}));
    EXPECT_EQ(features[ReaderFeature::DocumentInfo], (Lines{"/Title (Application form)", "/Author (Tarvelo tests)"}));
}

// A page that draws "dif", the glyph glyph by code 1 in the font baseFont, and "cult"; the font
// has a /ToUnicode of the mapping given, when one is.
QByteArray ligaturePagePdf(const QByteArray &baseFont, const QByteArray &glyph, const QByteArray &mapping = {})
{
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        testpdfs::streamObject({}, "BT /F1 24 Tf 72 700 Td (dif\\001cult) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont " + baseFont + " /Encoding << /BaseEncoding /WinAnsiEncoding"
            " /Differences [1 " + glyph + "] >>" + (mapping.isEmpty() ? "" : " /ToUnicode 6 0 R") + " >>"};
    if (!mapping.isEmpty())
        objects.append(testpdfs::streamObject(
            {}, testpdfs::toUnicodeCMap("<00> <FF>", "1 beginbfchar <01> <" + mapping + "> endbfchar")));
    return testpdfs::assemblePdf(objects);
}

// Ghostscript writes "ﬁ" where the source reads "f" "i", or the other way round; a reader that
// does not fold compatibility forms then no longer finds the word. The source's map, given to
// Ghostscript's font of the same name, brings the source's characters back; where no font can take
// it, a difference in compatibility forms alone is accepted and counted, and any other is not.
TEST(Restoration, TextDifferingInCompatibilityFormsIsRestoredOrCounted)
{
    const struct
    {
        const char *what;
        QByteArray sourceMapping; // of the glyph /fi of the source's Helvetica
        QByteArray compressedFont;
        QByteArray compressedGlyph; // without a map, read by its name
        RestoreResult result;
        std::size_t pagesInCompatibilityForms;
        const char *text; // UTF-8, as the written file reads
    } cases[] = {
        {"source \"fi\", Ghostscript \"ﬁ\" in a font of the same name", "00660069", "/Helvetica", "/fi",
         RestoreResult::Restored, 0, "difficult"},
        {"source \"ﬁ\", Ghostscript \"fi\" in a font of the same name", "FB01", "/Helvetica", "/f_i",
         RestoreResult::Restored, 0, "dif\uFB01cult"},
        {"a font of another name takes no map: \"ﬁ\" stays, counted", "00660069", "/Times-Roman", "/fi",
         RestoreResult::Restored, 1, "dif\uFB01cult"},
        {"\"ﬂ\" reads otherwise even folded", "00660069", "/Times-Roman", "/fl", RestoreResult::TextChanged, 0, nullptr},
    };
    testfiles::ScratchDir scratch;
    const QString source = scratch.filePath(QStringLiteral("source.pdf"));
    const QString compressed = scratch.filePath(QStringLiteral("compressed.pdf"));
    const QString output = scratch.filePath(QStringLiteral("output.pdf"));
    for (const auto &c : cases) {
        testfiles::writeFile(source, ligaturePagePdf("/Helvetica", "/fi", c.sourceMapping));
        testfiles::writeFile(compressed, ligaturePagePdf(c.compressedFont, c.compressedGlyph));

        const Restoration restoration = restoreReaderFeatures(source, compressed, output);

        ASSERT_EQ(restoration.result, c.result) << c.what << ": " << restoration.error;
        EXPECT_EQ(restoration.pagesInCompatibilityForms, c.pagesInCompatibilityForms) << c.what;
        if (!c.text)
            continue;
        QPDF written;
        openPdf(written, output);
        EXPECT_EQ(readPageTexts(written), QStringList{QString::fromUtf8(c.text)}) << c.what;
    }
}

// Ghostscript makes one font of same-named fonts that the source's pages keep apart: here a
// Helvetica whose code 45 is a hyphen on page 1 and a minus on page 2, which its one font reads as a
// minus. Its ligatures differing in compatibility forms alone, no map of either source font may be
// given to it, while the ligature font, one on both pages, gets its own.
TEST(Restoration, AFontGhostscriptMadeOfSeveralKeepsItsReadingWhereOnlyCompatibilityFormsDiffer)
{
    const auto twoPages = [](const QByteArray &firstFonts, const QByteArray &secondFonts, const QList<QByteArray> &fonts) {
        const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << ";
        return testpdfs::assemblePdf(
            QList<QByteArray>{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                              page + firstFonts + " >> >> /Contents 5 0 R >>", page + secondFonts + " >> >> /Contents 6 0 R >>",
                              testpdfs::streamObject({}, "BT /F1 12 Tf (x) Tj /F2 12 Tf (dif\\001cult) Tj ET"),
                              testpdfs::streamObject({}, "BT /F1 12 Tf (-1) Tj /F2 12 Tf (dif\\001cult) Tj ET")}
            + fonts);
    };
    const QByteArray minusHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding"
                                      " /WinAnsiEncoding /Differences [45 /minus] >> >>";
    const QByteArray ligatures = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding"
                                 " /WinAnsiEncoding /Differences [1 /fi] >>";
    testfiles::ScratchDir scratch;
    const QString source = scratch.filePath(QStringLiteral("source.pdf"));
    const QString compressed = scratch.filePath(QStringLiteral("compressed.pdf"));
    const QString output = scratch.filePath(QStringLiteral("output.pdf"));
    testfiles::writeFile(source, twoPages("/F1 7 0 R /F2 9 0 R", "/F1 8 0 R /F2 9 0 R",
                                          {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", minusHelvetica,
                                           ligatures + " /ToUnicode 10 0 R >>",
                                           testpdfs::streamObject({}, testpdfs::toUnicodeCMap(
                                                                          "<00> <FF>", "1 beginbfchar <01> <00660069> endbfchar"))}));
    testfiles::writeFile(compressed, twoPages("/F1 7 0 R /F2 8 0 R", "/F1 7 0 R /F2 8 0 R", {minusHelvetica, ligatures + " >>"}));
    const QStringList sourceTexts{QStringLiteral("xdifficult"), QStringLiteral("\u22121difficult")};
    QPDF sourcePdf;
    openPdf(sourcePdf, source);
    ASSERT_EQ(readPageTexts(sourcePdf), sourceTexts);

    const Restoration restoration = restoreReaderFeatures(source, compressed, output);

    ASSERT_EQ(restoration.result, RestoreResult::Restored) << restoration.error;
    EXPECT_EQ(restoration.pagesInCompatibilityForms, 0u);
    QPDF written;
    openPdf(written, output);
    EXPECT_EQ(readPageTexts(written), sourceTexts);
}

} // namespace
