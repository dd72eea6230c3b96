// How Ghostscript's upright pages are laid back onto the source's pages, and what a reader of
// the test form finds in it.
#include "pdf/qpdffile.h"
#include "pdf/restoration.h"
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

} // namespace
