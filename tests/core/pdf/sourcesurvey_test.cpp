// What the survey finds in a source, on PDFs written by hand so that every figure is known.
#include "pdf/sourcesurvey.h"
#include "testpdfs.h"

#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <memory>

using namespace tarvelo;

namespace {

QByteArray image(const QByteArray &entries, int width, int height, int dataBytes)
{
    return testpdfs::streamObject("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height "
                                      + QByteArray::number(height) + ' ' + entries,
                                  QByteArray(dataBytes, '\x80'));
}

// A letter page that draws a grey image at 600 dpi and a colour JPEG at 100 dpi, a form that draws
// a palette image at 150 dpi, a line, colours of which one is set twice, a state saved only to be
// restored, text in a whole embedded Type 1 font, a subset of it that shares its program, and a
// subset TrueType font it does not embed; one more image is drawn by no page.
const QByteArray pageContent = "q 7.2 0 0 7.2 0 0 cm /Hi Do Q q 72 0 0 36 100 100 cm /Lo Do Q /Fm Do 0 0 m 1 1 l S "
                               "0 g 0 g q Q 1 g BT /T1 12 Tf 10 10 Td (Hi) Tj /T2 12 Tf (you) Tj /TT 12 Tf (there) Tj ET";
const QByteArray formContent = "/Im Do";
constexpr int iccProfileBytes = 200;

QByteArray surveyedPdf()
{
    return testpdfs::assemblePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Hi 5 0 R"
        " /Lo 6 0 R /Fm 7 0 R >> /Font << /T1 8 0 R /TT 10 0 R /T2 15 0 R >> >> >>",
        testpdfs::streamObject({}, pageContent),
        image("/ColorSpace /DeviceGray /BitsPerComponent 8", 60, 60, 3600),
        image("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", 100, 50, 500),
        testpdfs::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [144 0 0 144 0 0]"
                               " /Resources << /XObject << /Im 9 0 R >> >>",
                               formContent),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Palatino-Roman /FontDescriptor 11 0 R >>",
        image("/ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /BitsPerComponent 1", 300, 300, 11400),
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial >>",
        "<< /Type /FontDescriptor /FontName /Palatino-Roman /Flags 34 /FontFile 12 0 R >>",
        testpdfs::streamObject("/Length1 900 /Length2 100 /Length3 0", QByteArray(1000, 'x')),
        image("/ColorSpace [/ICCBased 14 0 R] /BitsPerComponent 8 /Filter /FlateDecode", 10, 10, 40),
        testpdfs::streamObject("/N 4", QByteArray(iccProfileBytes, 'c')),
        "<< /Type /Font /Subtype /Type1 /BaseFont /XYZABC+Palatino-Roman /FontDescriptor 11 0 R >>",
    });
}

std::unique_ptr<QPDF> parsed(const QByteArray &bytes)
{
    auto pdf = std::make_unique<QPDF>();
    pdf->processMemoryFile("survey.pdf", bytes.constData(), std::size_t(bytes.size()));
    return pdf;
}

// The same document as qpdf writes it with object streams and a cross-reference stream.
QByteArray withObjectStreams(const QByteArray &bytes)
{
    const std::unique_ptr<QPDF> pdf = parsed(bytes);
    QPDFWriter writer(*pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
    const std::unique_ptr<Buffer> written(writer.getBuffer());
    return QByteArray(reinterpret_cast<const char *>(written->getBuffer()), qsizetype(written->getSize()));
}

SurveyedSource surveyOf(const QByteArray &bytes)
{
    const std::unique_ptr<QPDF> pdf = parsed(bytes);
    return surveySource(*pdf, bytes.size());
}

} // namespace

TEST(SourceSurvey, FindsEachImageWithTheResolutionItIsPlacedAt)
{
    const SourceSurvey survey = surveyOf(surveyedPdf()).survey;
    ASSERT_TRUE(survey.contentRead);
    ASSERT_EQ(survey.images.size(), 4u);
    struct Expected
    {
        int width, height, bits, components;
        ImageColour colour;
        ImageEncoding encoding;
        bool palette;
        qint64 bytes;
        double resolution;
    };
    const Expected expected[] = {
        {60, 60, 8, 1, ImageColour::Grey, ImageEncoding::None, false, 3600, 600},
        {100, 50, 8, 3, ImageColour::Colour, ImageEncoding::Dct, false, 500, 100},
        {300, 300, 1, 1, ImageColour::Colour, ImageEncoding::None, true, 11400, 150},
        {10, 10, 8, 4, ImageColour::Colour, ImageEncoding::Flate, false, 40, 0}, // drawn by no page
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const SurveyedImage &found = survey.images[i];
        EXPECT_EQ(found.width, expected[i].width);
        EXPECT_EQ(found.height, expected[i].height);
        EXPECT_EQ(found.bitsPerComponent, expected[i].bits);
        EXPECT_EQ(found.components, expected[i].components);
        EXPECT_EQ(found.colour, expected[i].colour);
        EXPECT_EQ(found.encoding, expected[i].encoding);
        EXPECT_EQ(found.palette, expected[i].palette);
        EXPECT_EQ(found.bytes, expected[i].bytes);
        EXPECT_NEAR(found.resolution, expected[i].resolution, 0.01);
    }
}

TEST(SourceSurvey, TellsFontsStreamsAndObjectStorage)
{
    const QByteArray bytes = surveyedPdf();
    const SurveyedSource surveyed = surveyOf(bytes);
    const SourceSurvey &survey = surveyed.survey;
    struct Expected
    {
        FontKind kind;
        bool embedded, subset;
        qint64 programBytes;
        QString name;
    };
    const Expected expected[] = {
        {FontKind::Type1, true, false, 1000, QStringLiteral("Palatino-Roman")},
        {FontKind::TrueType, false, true, 0, QStringLiteral("Arial")},
        {FontKind::Type1, true, true, 0, QStringLiteral("Palatino-Roman")}, // its program is counted once
    };
    ASSERT_EQ(survey.fonts.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(survey.fonts[i].kind, expected[i].kind);
        EXPECT_EQ(survey.fonts[i].embedded, expected[i].embedded);
        EXPECT_EQ(survey.fonts[i].subset, expected[i].subset);
        EXPECT_EQ(survey.fonts[i].programBytes, expected[i].programBytes);
        EXPECT_EQ(survey.fonts[i].name, expected[i].name);
    }

    // The form's content counts as part of the page's, where it is drawn.
    EXPECT_EQ(survey.contentBytes, pageContent.size() + formContent.size());
    EXPECT_EQ(survey.contentOperators, 27);
    EXPECT_EQ(survey.stateOperators, 11); // q cm Q, twice; g, three times; q Q
    EXPECT_EQ(survey.pathOperators, 2);   // m l
    EXPECT_EQ(survey.repeatedSettings, 3); // the second 0 g, and q Q

    // The page's content, the form's and the ICC profile; not the images nor the font program.
    EXPECT_EQ(survey.unfilteredBytes, pageContent.size() + formContent.size() + iccProfileBytes);
    EXPECT_EQ(survey.streams, 8);
    EXPECT_EQ(survey.objects, 15);
    EXPECT_EQ(survey.objectsInObjectStreams, 0);
    EXPECT_FALSE(survey.crossReferenceStream);
    EXPECT_EQ(survey.fileBytes, bytes.size());
    ASSERT_EQ(surveyed.pageTexts.size(), 1) << "read in the same pass";
    EXPECT_TRUE(surveyed.pageTexts[0].endsWith(QStringLiteral("there"))) << surveyed.pageTexts[0].toStdString();

    const SourceSurvey packed = surveyOf(withObjectStreams(bytes)).survey;
    EXPECT_GT(packed.objectsInObjectStreams, 0);
    EXPECT_TRUE(packed.crossReferenceStream);
}

// What the batch reads of each file before any run, to order them: all but what the pages' content says.
TEST(SourceSurvey, ObjectsAloneTellAllButThePagesContent)
{
    const QByteArray bytes = surveyedPdf();
    SourceSurvey expected = surveyOf(bytes).survey;
    expected.contentRead = false;
    expected.contentBytes = expected.contentOperators = expected.stateOperators = expected.pathOperators =
        expected.repeatedSettings = 0;
    for (SurveyedImage &image : expected.images)
        image.resolution = 0;

    const SourceSurvey objects = surveyObjects(*parsed(bytes), bytes.size(), 1);

    EXPECT_EQ(surveyJson(objects), surveyJson(expected));
}

TEST(SourceSurvey, ContentThatCannotBeReadLeavesTheSurveyUnread)
{
    const SurveyedSource surveyed = surveyOf(testpdfs::assemblePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
        testpdfs::streamObject("/Filter /FlateDecode", "not deflated"),
    }));
    EXPECT_FALSE(surveyed.survey.contentRead);
    EXPECT_TRUE(surveyed.pageTexts.isEmpty());
}

TEST(SourceSurvey, TravelsBetweenProcessesWhole)
{
    SourceSurvey survey = surveyOf(surveyedPdf()).survey;
    survey.otherImages = 3;
    survey.otherImageBytes = 12345;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << survey;
    }
    QDataStream in(bytes);
    SourceSurvey read;
    in >> read;
    ASSERT_EQ(in.status(), QDataStream::Ok);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(surveyJson(read), surveyJson(survey));

    QByteArray damaged = bytes;
    // The last font's kind, before its program's bytes, its name and the content's five figures.
    damaged[damaged.size() - (5 * 8 + 4 + 2 * 14 + 8 + 1 + 1 + 3)] = char(0x7f); // past the last kind
    QDataStream garbage(damaged);
    garbage >> read;
    EXPECT_NE(garbage.status(), QDataStream::Ok);
}
