// A compressed file keeps the links, bookmarks, form fields and text of its source, with the
// real Ghostscript on files the tests make; when that cannot be made sure, the source stays.
#include "batch/compressjob.h"
#include "ghostscript/ghostscript.h"
#include "pdf/qpdffile.h"
#include "pdf/readerfeatures.h"
#include "pdf/restoration.h"
#include "text/textextraction.h"
#include "testfiles.h"
#include "testpdfs.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <gtest/gtest.h>

using namespace tarvelo;
using testfiles::entriesOf;
using testfiles::readFile;

namespace {

ReaderFeatures featuresOf(const QString &path)
{
    QPDF pdf;
    openPdf(pdf, path);
    return readReaderFeatures(pdf);
}

QStringList pageTextsOf(const QString &path)
{
    QPDF pdf;
    openPdf(pdf, path);
    return readPageTexts(pdf);
}

int imageCountOf(QPDF &pdf)
{
    int images = 0;
    for (QPDFObjectHandle object : pdf.getAllObjects())
        images += object.isImage() ? 1 : 0;
    return images;
}

class ReaderFeaturesTest : public ::testing::Test
{
protected:
    JobOutcome compress(const QString &source, const QString &ghostscript, const QString &preset = QStringLiteral("/ebook"))
    {
        const std::atomic<bool> deleteSource{true};
        return compressFile({ghostscript, preset, source}, deleteSource, {});
    }
    static QString realGhostscript() { return QStandardPaths::findExecutable(QStringLiteral("gs")); }
    QString file(const QString &name) const { return m_scratch.filePath(name); }

    testfiles::ScratchDir m_scratch;
};

TEST_F(ReaderFeaturesTest, GhostscriptAloneLosesTheFormAndTheNamedLinks)
{
    const QString source = file(QStringLiteral("form.pdf"));
    const QString output = file(QStringLiteral("plain.pdf"));
    testpdfs::makeNavigationFormPdf(source);
    ASSERT_EQ(testpdfs::compressWithGhostscript(source, output, QStringLiteral("/ebook")), 0);
    const ReaderFeatures before = featuresOf(source);
    const ReaderFeatures after = featuresOf(output);
    EXPECT_NE(after[ReaderFeature::Links], before[ReaderFeature::Links]);
    EXPECT_NE(after[ReaderFeature::FormFields], before[ReaderFeature::FormFields]);
}

// Restoring a large document takes seconds; a stop must not wait for it.
TEST_F(ReaderFeaturesTest, RestoringEndsWhenStopIsRequested)
{
    const QString source = file(QStringLiteral("form.pdf"));
    const QString compressed = file(QStringLiteral("plain.pdf"));
    testpdfs::makeNavigationFormPdf(source);
    // As the program runs it: drawn into the page, the field's value would be text the source's
    // page does not have.
    ASSERT_EQ(testpdfs::runGhostscript(ghostscriptArguments(QStringLiteral("/ebook"), compressed, source)), 0);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(restoreReaderFeatures(source, compressed, file(QStringLiteral("restored.pdf")), stop.get_token()).result,
              RestoreResult::Stopped);
    EXPECT_EQ(restoreReaderFeatures(source, compressed, file(QStringLiteral("restored.pdf"))).result,
              RestoreResult::Restored);
}

TEST_F(ReaderFeaturesTest, TheCompressedFormKeepsEverythingAndDrawsEachFieldOnce)
{
    const QString source = file(QStringLiteral("form.pdf"));
    testpdfs::makeNavigationFormPdf(source);
    const QByteArray original = readFile(source);
    const ReaderFeatures before = featuresOf(source);
    const QList<QImage> shownBefore = testpdfs::renderPages(source, true);
    const QList<QImage> contentBefore = testpdfs::renderPages(source, false);

    const JobOutcome outcome = compress(source, realGhostscript());

    ASSERT_EQ(outcome.status, JobStatus::Replaced) << reasonKeyword(outcome.reason).toStdString();
    EXPECT_LT(QFileInfo(source).size(), original.size());
    EXPECT_EQ(entriesOf(m_scratch.path()), QStringList{QStringLiteral("form.pdf")});
    const ReaderFeatures after = featuresOf(source);
    for (std::size_t feature = 0; feature < readerFeatureCount; ++feature)
        EXPECT_EQ(after.lines[feature], before.lines[feature]) << "feature " << feature;

    // Without its annotations a page shows only its content: a field painted into it would
    // show there, and under the live field once someone edits it.
    const QList<QImage> shownAfter = testpdfs::renderPages(source, true);
    const QList<QImage> contentAfter = testpdfs::renderPages(source, false);
    ASSERT_EQ(shownAfter.size(), 2);
    ASSERT_EQ(contentAfter.size(), 2);
    for (int page = 0; page < 2; ++page) {
        EXPECT_LT(testpdfs::differingShare(shownAfter[page], shownBefore[page]), 0.0002) << "page " << page + 1;
        EXPECT_LT(testpdfs::differingShare(contentAfter[page], contentBefore[page]), 0.0002) << "page " << page + 1;
    }
}

// Ghostscript runs without annotations, so those that no feature compares must come back too.
TEST_F(ReaderFeaturesTest, ANoteOnAPageStays)
{
    const QString source = file(QStringLiteral("noted.pdf"));
    testpdfs::makeNotedImagePdf(source);

    ASSERT_EQ(compress(source, realGhostscript()).status, JobStatus::Replaced);

    QPDF pdf;
    openPdf(pdf, source);
    std::vector<QPDFAnnotationObjectHelper> notes =
        QPDFPageDocumentHelper(pdf).getAllPages().front().getAnnotations("/Text");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front().getObjectHandle().getKey("/Contents").getUTF8Value(), "Check the totals");
}

std::string metadataOf(QPDF &pdf)
{
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    if (!metadata.isStream())
        return {};
    const std::shared_ptr<Buffer> data = metadata.getStreamData();
    return {reinterpret_cast<const char *>(data->getBuffer()), data->getSize()};
}

// A document of pages alone takes Ghostscript's file as it is, whose /Info and XMP packet are
// Ghostscript's own: custom keys gone, CreationDate the time of compression.
TEST_F(ReaderFeaturesTest, ADocumentOfPagesAloneKeepsItsInformationAndXmpPacket)
{
    const QString source = file(QStringLiteral("scan.pdf"));
    testpdfs::makeImagePdf(source, 2);
    const std::string xmp = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description"
                            " rdf:about=\"\" xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\""
                            " xmpRights:Marked=\"True\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    testpdfs::rewriteWithQpdf(source, [&](QPDF &pdf, QPDFWriter &) {
        pdf.getTrailer().replaceKey(
            "/Info", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                         "<< /Title (Scan) /CreationDate (D:20010203040506+09'00') /ModDate (D:20020304050607Z)"
                         " /Producer (A scanner) /Archive-Box (17) >>")));
        QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&pdf, xmp);
        metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        pdf.getRoot().replaceKey("/Metadata", metadata);
    });
    QPDF before;
    openPdf(before, source);
    const std::string info = before.getTrailer().getKey("/Info").unparseResolved();

    ASSERT_EQ(compress(source, realGhostscript()).status, JobStatus::Replaced);

    QPDF after;
    openPdf(after, source);
    EXPECT_EQ(after.getTrailer().getKey("/Info").unparseResolved(), info);
    EXPECT_EQ(metadataOf(after), xmp);
}

// LibreOffice gives each widget's appearance the page's resources, photo and all; carried over as
// they are, they would bring the photo back at full size beside Ghostscript's reduced copy.
TEST_F(ReaderFeaturesTest, AFormWhoseFieldsShareThePagesPhotoShrinks)
{
    const QString source = file(QStringLiteral("form.pdf"));
    testpdfs::makeNavigationFormPdf(source);
    testpdfs::rewriteWithQpdf(source, [](QPDF &pdf, QPDFWriter &) {
        QPDFObjectHandle firstPage = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle();
        QPDFObjectHandle shared = pdf.makeIndirectObject(firstPage.getKey("/Resources"));
        firstPage.replaceKey("/Resources", shared);
        for (QPDFFormFieldObjectHelper field : QPDFAcroFormDocumentHelper(pdf).getFormFields()) {
            QPDFObjectHandle normal = field.getObjectHandle().getKey("/AP").getKey("/N");
            if (normal.isStream()) {
                normal.getDict().replaceKey("/Resources", shared);
                continue;
            }
            for (auto &[state, appearance] : normal.getDictAsMap())
                appearance.getDict().replaceKey("/Resources", shared);
        }
    });
    const ReaderFeatures before = featuresOf(source);

    ASSERT_EQ(compress(source, realGhostscript()).status, JobStatus::Replaced);

    QPDF pdf;
    openPdf(pdf, source);
    EXPECT_EQ(imageCountOf(pdf), 1) << "only Ghostscript's copy of the photo";
    const ReaderFeatures after = featuresOf(source);
    EXPECT_EQ(after.lines, before.lines);
}

// LibreOffice also puts the photo into the form's default resources, which no field draws with: a
// field's default appearance names only a font. Carried over as they are, they would bring the photo
// back at full size.
TEST_F(ReaderFeaturesTest, AFormsDefaultResourcesKeepTheFontsItsFieldsNameAndTheFileShrinks)
{
    const QString source = file(QStringLiteral("form.pdf"));
    testpdfs::makeNavigationFormPdf(source);
    testpdfs::rewriteWithQpdf(source, [](QPDF &pdf, QPDFWriter &) {
        QPDFObjectHandle firstPage = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle();
        QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
        QPDFObjectHandle resources = form.getKey("/DR");
        resources.replaceKey("/XObject", firstPage.getKey("/Resources").getKey("/XObject"));
        resources.replaceKey("/ExtGState", QPDFObjectHandle::parse("<< /G0 << /CA 0.5 >> >>"));
        QPDFObjectHandle fonts = resources.getKey("/Font");
        fonts.replaceKey("/ZaDb", QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"));
        fonts.replaceKey("/Cour", QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"));
        for (QPDFFormFieldObjectHelper field : QPDFAcroFormDocumentHelper(pdf).getFormFields()) {
            if (field.getFullyQualifiedName() == "agree")
                field.getObjectHandle().replaceKey("/DA", QPDFObjectHandle::newString("/ZaDb 0 Tf 0 g"));
        }
    });
    const ReaderFeatures before = featuresOf(source);
    const qint64 originalSize = QFileInfo(source).size();

    const JobOutcome outcome = compress(source, realGhostscript());

    ASSERT_EQ(outcome.status, JobStatus::Replaced) << reasonKeyword(outcome.reason).toStdString();
    EXPECT_LT(QFileInfo(source).size(), originalSize / 2);
    QPDF pdf;
    openPdf(pdf, source);
    EXPECT_EQ(imageCountOf(pdf), 1) << "only Ghostscript's copy of the photo";
    QPDFObjectHandle resources = pdf.getRoot().getKey("/AcroForm").getKey("/DR");
    EXPECT_EQ(resources.getKeys(), std::set<std::string>{"/Font"});
    EXPECT_EQ(resources.getKey("/Font").getKeys(), (std::set<std::string>{"/F1", "/ZaDb"}));
    for (QPDFFormFieldObjectHelper field : QPDFAcroFormDocumentHelper(pdf).getFormFields()) {
        const std::string font = QString::fromStdString(field.getDefaultAppearance()).section(u' ', 0, 0).toStdString();
        EXPECT_TRUE(resources.getKey("/Font").getKey(font).isDictionary()) << field.getFullyQualifiedName() << " " << font;
    }
    EXPECT_EQ(featuresOf(source).lines, before.lines);
}

TEST_F(ReaderFeaturesTest, PagesThatDoNotFitKeepTheSourceAndSayWhy)
{
    // A run that puts every page on other paper: nothing tells where the source's links and
    // fields would go on it.
    const QString standIn = testfiles::writeStandInGhostscript(
        file(QStringLiteral("bin")), "exec '" + QFile::encodeName(realGhostscript())
            + "' -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dFIXEDMEDIA -dPDFFitPage -dDEVICEWIDTHPOINTS=300"
              " -dDEVICEHEIGHTPOINTS=300 -sOutputFile=\"$OUT\" \"$IN\"");
    const QString source = file(QStringLiteral("in/form.pdf"));
    testpdfs::makeNavigationFormPdf(source);
    const QByteArray original = readFile(source);

    const JobOutcome outcome = compress(source, standIn);

    EXPECT_EQ(outcome.status, JobStatus::KeptAsItWas);
    EXPECT_EQ(reasonText(outcome.reason), QStringLiteral("構造復元不可"));
    EXPECT_EQ(readFile(source), original);
    EXPECT_EQ(entriesOf(file(QStringLiteral("in"))), QStringList{QStringLiteral("form.pdf")});
}

// Whether the file draws text in a composite (CID-keyed) font, as Japanese fonts are.
bool hasCompositeFont(const QString &path)
{
    QPDF pdf;
    openPdf(pdf, path);
    for (QPDFObjectHandle &object : pdf.getAllObjects()) {
        if (object.isDictionary() && object.getKey("/Subtype").isNameAndEquals("/Type0"))
            return true;
    }
    return false;
}

// Ghostscript drops a font's /ToUnicode map, or writes one of its own for a font that the file
// names without embedding it; a ligature's glyph then reads "ﬁ", which a search for "difficult"
// does not find. The source's map, given back to Ghostscript's font of the same name,
// or one made of the source font's character collection, makes the compressed file read as the source.
// For the font not embedded, what Ghostscript writes depends on its version and the fonts it finds:
// some versions' maps read 長 and 戸 as the radicals ⻑ and ⼾, others read them right and leave
// nothing to restore; with no CJK font at all it draws the text in a Latin font, other glyphs, so
// the source must stay.
TEST_F(ReaderFeaturesTest, TextWhoseMapGhostscriptDropsOrRewritesIsRestoredAndTheFileShrinks)
{
    const struct
    {
        const char *name;
        void (*make)(const QString &path);
        QString sourceText;
    } cases[] = {
        {"mapped", testpdfs::makeMappedTextPdf, QStringLiteral("吾輩は猫である")},
        {"collection", testpdfs::makeCollectionTextPdf, QStringLiteral("長戸憎揃あ")},
        {"ligature", testpdfs::makeLigatureTextPdf, QStringLiteral("difficult")},
    };
    QStringList notShownHere;
    for (const auto &c : cases) {
        const QString source = file(QStringLiteral("%1.pdf").arg(c.name));
        const QString plain = file(QStringLiteral("%1-plain.pdf").arg(c.name));
        c.make(source);
        const QStringList sourceTexts = pageTextsOf(source);
        ASSERT_EQ(sourceTexts, QStringList{c.sourceText}) << c.name;
        ASSERT_EQ(testpdfs::compressWithGhostscript(source, plain, QStringLiteral("/ebook")), 0) << c.name;
        const bool readRight = pageTextsOf(plain) == sourceTexts;
        const bool drawnInAnotherKindOfFont = hasCompositeFont(source) && !hasCompositeFont(plain);
        const QByteArray original = readFile(source);

        const JobOutcome outcome = compress(source, realGhostscript());

        if (drawnInAnotherKindOfFont) {
            notShownHere.append(QStringLiteral("%1: Ghostscript finds no CJK font and draws the text in a Latin one").arg(c.name));
            EXPECT_EQ(outcome.status, JobStatus::KeptAsItWas) << c.name;
            EXPECT_EQ(reasonKeyword(outcome.reason), QStringLiteral("text-changed")) << c.name;
            EXPECT_EQ(readFile(source), original) << c.name;
            continue;
        }
        if (readRight)
            notShownHere.append(QStringLiteral("%1: Ghostscript reads the text right, nothing to restore").arg(c.name));
        ASSERT_EQ(outcome.status, JobStatus::Replaced) << c.name << ": " << reasonKeyword(outcome.reason).toStdString();
        EXPECT_LT(QFileInfo(source).size(), original.size()) << c.name;
        EXPECT_EQ(pageTextsOf(source), sourceTexts) << c.name;
    }
    if (!notShownHere.isEmpty())
        GTEST_SKIP() << "no restoration to show on this machine for " << notShownHere.join(QStringLiteral("; ")).toStdString();
}

// Ghostscript leaves out the text that no viewer shows, beyond the page's edge or outside a
// clipping path; what shows reads the same, and the file is replaced.
TEST_F(ReaderFeaturesTest, TextThatNoViewerShowsIsNotMissedAndTheFileShrinks)
{
    const QString source = file(QStringLiteral("edge.pdf"));
    testpdfs::makeTextOffThePagePdf(source);
    ASSERT_EQ(pageTextsOf(source), QStringList{QStringLiteral("InsideClip")});
    const qint64 originalSize = QFileInfo(source).size();

    const JobOutcome outcome = compress(source, realGhostscript());

    ASSERT_EQ(outcome.status, JobStatus::Replaced) << reasonKeyword(outcome.reason).toStdString();
    EXPECT_LT(QFileInfo(source).size(), originalSize);
    EXPECT_EQ(pageTextsOf(source), QStringList{QStringLiteral("InsideClip")});
}

// Ghostscript drops the marked content whose /ActualText readers take for the glyphs inside it.
// Ghostscript's result reads otherwise, whatever its maps, and is thrown away. Under /ebook the
// page's photo (300 dpi) is then made smaller where it lies, the text left as it was; /printer
// keeps 300 dpi, so nothing is left to take and the row says why.
TEST_F(ReaderFeaturesTest, TextThatCannotBeRestoredKeepsTheSourceOrOnlyItsImagesShrink)
{
    const QString source = file(QStringLiteral("in/actual.pdf"));
    for (const char *preset : {"/printer", "/ebook"}) {
        SCOPED_TRACE(preset);
        testpdfs::makeActualTextPdf(source);
        ASSERT_EQ(pageTextsOf(source), QStringList{QStringLiteral("Tarvelo def")});
        const QByteArray original = readFile(source);

        const JobOutcome outcome = compress(source, realGhostscript(), QString::fromLatin1(preset));

        if (QByteArrayView(preset) == "/printer") {
            EXPECT_EQ(outcome.status, JobStatus::KeptAsItWas);
            EXPECT_EQ(reasonKeyword(outcome.reason), QStringLiteral("text-changed"));
            EXPECT_EQ(reasonText(outcome.reason), QStringLiteral("テキスト変化"));
            EXPECT_EQ(readFile(source), original);
        } else {
            EXPECT_EQ(outcome.status, JobStatus::Replaced) << reasonKeyword(outcome.reason).toStdString();
            EXPECT_EQ(outcome.route, ResultRoute::ImagesInPlace);
            EXPECT_LT(outcome.newSize, original.size() / 2);
            EXPECT_EQ(pageTextsOf(source), QStringList{QStringLiteral("Tarvelo def")});
        }
        EXPECT_EQ(entriesOf(file(QStringLiteral("in"))), QStringList{QStringLiteral("actual.pdf")});
    }
}

} // namespace
