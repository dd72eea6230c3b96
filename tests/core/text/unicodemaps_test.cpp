// Ghostscript's fonts given the source's /ToUnicode maps: by name without the subset tag, on the
// page of the same number first, among same-named subsets the one a font was made from, and made
// from the encoding of a source font that has none.
#include "text/textextraction.h"
#include "text/unicodemaps.h"
#include "testpdfs.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace tarvelo;

namespace {

// Two pages, each showing "a" in a font named Mincho, "Hi" in Calibri on page 1, and "a" in a
// symbolic font on both; objects from 7 are the fonts and their maps.
QByteArray twoPagePdf(const QByteArray &fontsOfPage1, const QByteArray &fontsOfPage2, const QList<QByteArray> &fonts)
{
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + fontsOfPage1
            + " >> >> /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + fontsOfPage2
            + " >> >> /Contents 6 0 R >>",
        testpdfs::streamObject({}, "BT /M 12 Tf (a) Tj /C 12 Tf (Hi) Tj /S 12 Tf (a) Tj ET"),
        testpdfs::streamObject({}, "BT /M 12 Tf (a) Tj /S 12 Tf (a) Tj ET")};
    return testpdfs::assemblePdf(objects + fonts);
}

QByteArray simpleFont(const QByteArray &subtype, const QByteArray &name, const QByteArray &rest)
{
    return "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + name + ' ' + rest + " >>";
}

// qpdf reads from data as long as pdf lives.
void open(QPDF &pdf, const char *data, size_t size)
{
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("test", data, size);
}

// The texts of pdf's pages as they read once pdf is written and read again, as the job does:
// what cannot be written must not be given.
QStringList textsOfWritten(QPDF &pdf)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    const std::unique_ptr<Buffer> written(writer.getBuffer());
    QPDF result;
    open(result, reinterpret_cast<const char *>(written->getBuffer()), written->getSize());
    return readPageTexts(result);
}

const QByteArray symbolic = "/FontDescriptor << /Flags 4 >>";

QByteArray sourceOfTwoMinchos()
{
    return twoPagePdf(
        "/M 7 0 R /C 8 0 R /S 10 0 R", "/M 9 0 R /S 10 0 R",
        {simpleFont("Type1", "AAAAAA+Mincho", "/Encoding /WinAnsiEncoding /ToUnicode 11 0 R"),
         simpleFont("TrueType", "Calibri", "/Encoding /WinAnsiEncoding"),
         simpleFont("Type1", "BBBBBB+Mincho", "/Encoding /WinAnsiEncoding /ToUnicode 12 0 R"),
         simpleFont("Type1", "Symbols", symbolic),
         testpdfs::streamObject({}, testpdfs::toUnicodeCMap("<00> <FF>", "1 beginbfchar <61> <543E> endbfchar")),
         testpdfs::streamObject({}, testpdfs::toUnicodeCMap("<00> <FF>", "1 beginbfchar <61> <732B> endbfchar"))});
}

// As Ghostscript writes them: new tags, no maps, Calibri made symbolic without an encoding.
QByteArray compressedOfTwoMinchos(const QByteArray &fontsOfPage2 = "/M 9 0 R /S 10 0 R")
{
    return twoPagePdf(
        "/M 7 0 R /C 8 0 R /S 10 0 R", fontsOfPage2,
        {simpleFont("Type1", "CCCCCC+Mincho", "/Encoding /WinAnsiEncoding"),
         simpleFont("TrueType", "DDDDDD+Calibri", symbolic), simpleFont("Type1", "EEEEEE+Mincho", "/Encoding /WinAnsiEncoding"),
         simpleFont("Type1", "FFFFFF+Symbols", symbolic)});
}

TEST(UnicodeMaps, GhostscriptsFontsReadAsTheSourcesAfterRestoring)
{
    const QByteArray sourceData = sourceOfTwoMinchos();
    const QByteArray compressedData = compressedOfTwoMinchos();
    QPDF source;
    open(source, sourceData.constData(), size_t(sourceData.size()));
    QPDF compressed;
    open(compressed, compressedData.constData(), size_t(compressedData.size()));
    const QStringList sourceTexts = readPageTexts(source);
    ASSERT_EQ(sourceTexts, (QStringList{QStringLiteral("吾Hi\uFFFD"), QStringLiteral("猫\uFFFD")}));
    ASSERT_EQ(pagesReadingOtherwise(sourceTexts, readPageTexts(compressed)), (std::vector<qsizetype>{0, 1}));

    restoreUnicodeMaps(source, compressed, {0, 1});

    EXPECT_EQ(textsOfWritten(compressed), sourceTexts);
}

// Only the pages whose fonts were given maps are read again after writing: a page that was not
// found to differ but shares such a font must be among them, and one drawing none of them not.
TEST(UnicodeMaps, ThePagesThatMayReadOtherwiseAreThoseDrawingAFontGivenAMap)
{
    const struct
    {
        QByteArray fontsOfPage2;
        std::vector<qsizetype> pages;
    } cases[] = {
        {"/M 7 0 R /S 10 0 R", {0, 1}}, // page 2 shares page 1's Mincho
        {"/M 9 0 R /S 10 0 R", {0}},    // its own Mincho, and Symbols, which gets no map
    };
    const QByteArray sourceData = sourceOfTwoMinchos();
    for (const auto &[fontsOfPage2, pages] : cases) {
        const QByteArray compressedData = compressedOfTwoMinchos(fontsOfPage2);
        QPDF source;
        open(source, sourceData.constData(), size_t(sourceData.size()));
        QPDF compressed;
        open(compressed, compressedData.constData(), size_t(compressedData.size()));
        EXPECT_EQ(restoreUnicodeMaps(source, compressed, {0}), pages) << fontsOfPage2.constData();
    }
}

// The one page's text of the source, and of the compressed file once restored from it and written.
std::pair<QStringList, QStringList> textsBeforeAndAfterRestoring(const QByteArray &sourceData,
                                                                 const QByteArray &compressedData)
{
    QPDF source;
    open(source, sourceData.constData(), size_t(sourceData.size()));
    QPDF compressed;
    open(compressed, compressedData.constData(), size_t(compressedData.size()));
    restoreUnicodeMaps(source, compressed, {0});
    return {readPageTexts(source), textsOfWritten(compressed)};
}

// A page that shows code 97 ("a"), or the content given, in fonts /A and /B, objects from 5 on.
QByteArray pageOfTwoFonts(const QList<QByteArray> &fonts, const QByteArray &content = "BT /A 12 Tf (a) Tj /B 12 Tf (a) Tj ET")
{
    return testpdfs::assemblePdf(
        QList<QByteArray>{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /A 5 0 R /B 6 0 R >> >> "
                          "/Contents 4 0 R >>",
                          testpdfs::streamObject({}, content)}
        + fonts);
}

// A figure embedded from elsewhere brings its own subset of a font under the same name (pdfTeX
// keeps the tag): each of Ghostscript's fonts must get the map of the subset it was made from,
// which draws its codes with the same widths.
TEST(UnicodeMaps, SameNamedSubsetsGiveEachGhostscriptFontItsOwnMap)
{
    const QByteArray sourceData = pageOfTwoFonts(
        {simpleFont("Type1", "AAAAAA+CMMI12", "/FirstChar 97 /LastChar 97 /Widths [500] /Encoding << /Differences [97 /slash] >>"),
         simpleFont("Type1", "AAAAAA+CMMI12", "/FirstChar 97 /LastChar 97 /Widths [778] /ToUnicode 7 0 R"),
         testpdfs::streamObject({}, testpdfs::toUnicodeCMap("<00> <FF>", "1 beginbfchar <61> <2299> endbfchar"))});
    const QByteArray compressedData = pageOfTwoFonts(
        {simpleFont("Type1", "CCCCCC+CMMI12", "/FirstChar 97 /LastChar 97 /Widths [500] /Encoding /WinAnsiEncoding"),
         simpleFont("Type1", "DDDDDD+CMMI12", "/FirstChar 97 /LastChar 97 /Widths [778] /Encoding /WinAnsiEncoding")});
    const auto [sourceTexts, restoredTexts] = textsBeforeAndAfterRestoring(sourceData, compressedData);
    ASSERT_EQ(sourceTexts, QStringList{QStringLiteral("/⊙")});
    EXPECT_EQ(restoredTexts, sourceTexts);
}

// A Type 0 font of Identity-H codes whose descendant has the entries given (widths: /W or /DW;
// /CIDSystemInfo) and, when mapObject is not 0, that /ToUnicode object.
QByteArray compositeFont(const QByteArray &name, const QByteArray &descendantEntries, int mapObject)
{
    return "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [<< "
        "/Type /Font /Subtype /CIDFontType0 /BaseFont /" + name + ' ' + descendantEntries + " >>]"
        + (mapObject != 0 ? " /ToUnicode " + QByteArray::number(mapObject) + " 0 R >>" : QByteArray(" >>"));
}

QByteArray mapOf(const QByteArray &mappings)
{
    return testpdfs::streamObject({}, testpdfs::toUnicodeCMap("<0000> <FFFF>", mappings));
}

QByteArray mapOfCode1(const QByteArray &text)
{
    return mapOf("1 beginbfchar <0001> <" + text + "> endbfchar");
}

// Ghostscript writes a subset whose glyphs share one width with /DW alone, and a map of its own.
TEST(UnicodeMaps, SameNamedType0SubsetsAreToldApartByTheWidthsOfTheirCodes)
{
    const auto page = [](const QList<QByteArray> &fonts) {
        return pageOfTwoFonts(fonts, "BT /A 12 Tf <0001> Tj /B 12 Tf <0001> Tj ET");
    };
    const QByteArray sourceData = page({compositeFont("AAAAAA+Math", "/W [1 [500]]", 7),
                                        compositeFont("AAAAAA+Math", "/W [1 [778]]", 8), mapOfCode1("002F"),
                                        mapOfCode1("2299")});
    const QByteArray compressedData = page({compositeFont("CCCCCC+Math", "/DW 500", 7),
                                            compositeFont("DDDDDD+Math", "/DW 778", 8), mapOfCode1("0041"),
                                            mapOfCode1("0042")});
    const auto [sourceTexts, restoredTexts] = textsBeforeAndAfterRestoring(sourceData, compressedData);
    ASSERT_EQ(sourceTexts, QStringList{QStringLiteral("/⊙")});
    EXPECT_EQ(restoredTexts, sourceTexts);
}

// Japanese fonts that a file names but does not embed are read through their character
// collection; Ghostscript embeds a substitute with a map of its own, which reads some ideographs
// as radicals (長 as ⻑, 戸 as ⼾), and a map made of the collection for its codes mends that.
TEST(UnicodeMaps, Type0FontsReadThroughTheirCollectionGetItsTextForGhostscriptsCodes)
{
    const QByteArray japan1 = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>";
    const QByteArray content = "BT /A 12 Tf <0BD5 0781> Tj /B 12 Tf <0BD5 034B> Tj ET";
    const QByteArray sourceData = pageOfTwoFonts(
        {compositeFont("Ryumin-Light", japan1, 0), compositeFont("GothicBBB-Medium", japan1, 0)}, content);
    const QByteArray compressedData = pageOfTwoFonts(
        {compositeFont("CCCCCC+Ryumin-Light", japan1, 7), compositeFont("DDDDDD+GothicBBB-Medium", japan1, 8),
         mapOf("2 beginbfchar <0BD5> <2ED1> <0781> <2F3E> endbfchar"),
         mapOf("2 beginbfchar <0BD5> <2ED1> <034B> <3042> endbfchar")},
        content);
    const auto [sourceTexts, restoredTexts] = textsBeforeAndAfterRestoring(sourceData, compressedData);
    ASSERT_EQ(sourceTexts, QStringList{QStringLiteral("長戸長あ")});
    EXPECT_EQ(restoredTexts, sourceTexts);
}

} // namespace
