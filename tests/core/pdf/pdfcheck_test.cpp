// The PDF check that keeps Ghostscript from replacing a document it cannot really read.
#include "pdf/pdfcheck.h"
#include "testfiles.h"
#include "testpdfs.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <thread>
#include <vector>

namespace tarvelo {
// Lies in the enum's own namespace because googletest finds it by argument-dependent lookup. The
// value is used as an index, so the names must follow the enum's order and cover all of it.
void PrintTo(PdfProblem problem, std::ostream *out)
{
    static const char *const names[] = {"None", "NotPdf", "Unreadable", "NeedsPassword", "NoPages"};
    *out << names[int(problem)];
}
void PrintTo(RewriteHazard hazard, std::ostream *out)
{
    // Tied to the order of RewriteHazard in the same way: a value added there needs its name at
    // the same place here.
    static const char *const names[] = {"None", "Signed", "Layers", "Conformance"};
    *out << names[int(hazard)];
}
} // namespace tarvelo

using namespace tarvelo;
using testfiles::writeFile;

namespace {

using Maker = std::function<void(const QString &path)>;

// Ten bytes go in, so each offset in the table is ten too small for its object. The replacement
// depends on the tiny PDF starting with exactly this header line; with another one the file would
// stay sound.
void makeShiftedXrefPdf(const QString &path)
{
    testpdfs::makeTinyPdf(path);
    // Bytes inserted after the header leave every xref offset pointing at the wrong place.
    writeFile(path, testfiles::readFile(path).replace("%PDF-1.4\n", "%PDF-1.4\n% shifted\n"));
}

// The signature is still there, five bytes further on, so this tells a check of the very first
// bytes from a search for the signature.
void makeJunkBeforeSignature(const QString &path)
{
    testpdfs::makeTinyPdf(path);
    writeFile(path, "junk\n" + testfiles::readFile(path)); // qpdf alone would accept this
}

// A document with a problem is expected to report 0 pages, even where some could have been
// counted.
struct Expectation
{
    PdfProblem problem;
    int pageCount;
};

// The cases fix where the lines run. An owner password alone leaves a document open to readers, so
// it counts as sound, while a user password does not. A file that qpdf could only open by
// repairing it is refused as unreadable. An empty file is no PDF, but a missing one is unreadable,
// since nothing is known of its content.
TEST(CheckPdf, TellsSoundPdfsFromEverythingGhostscriptWouldBlankOrRun)
{
    const struct
    {
        const char *name;
        Maker make;
        Expectation expected;
    } cases[] = {
        {"text", [](const QString &p) { testpdfs::makeTextPdf(p, 3); }, {PdfProblem::None, 3}},
        {"image", [](const QString &p) { testpdfs::makeImagePdf(p, 2); }, {PdfProblem::None, 2}},
        {"tiny", testpdfs::makeTinyPdf, {PdfProblem::None, 1}},
        {"owner password only", testpdfs::makeOwnerPasswordPdf, {PdfProblem::None, 2}},
        {"user password", testpdfs::makePasswordPdf, {PdfProblem::NeedsPassword, 0}},
        {"truncated", testpdfs::makeTruncatedPdf, {PdfProblem::Unreadable, 0}},
        {"xref repaired by qpdf", makeShiftedXrefPdf, {PdfProblem::Unreadable, 0}},
        {"no pages", testpdfs::makePagelessPdf, {PdfProblem::NoPages, 0}},
        {"plain text", [](const QString &p) { writeFile(p, "not a PDF\n"); }, {PdfProblem::NotPdf, 0}},
        {"PostScript", [](const QString &p) { writeFile(p, "%!PS\nshowpage\n"); }, {PdfProblem::NotPdf, 0}},
        {"empty", [](const QString &p) { writeFile(p); }, {PdfProblem::NotPdf, 0}},
        {"junk before signature", makeJunkBeforeSignature, {PdfProblem::NotPdf, 0}},
        {"missing", [](const QString &) {}, {PdfProblem::Unreadable, 0}},
    };
    testfiles::ScratchDir scratch;
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case, so that the one that makes no file really finds none.
        const QString path = scratch.filePath(QStringLiteral("%1.pdf").arg(++index));
        c.make(path);
        const PdfCheck check = checkPdf(path);
        EXPECT_EQ(check.problem, c.expected.problem);
        EXPECT_EQ(check.pageCount, c.expected.pageCount);
    }
}

// Large files take the other way in: qpdf reads them from the file instead of from memory.
TEST(CheckPdf, JudgesLargeFilesAsSmallOnes)
{
    testfiles::ScratchDir scratch;
    const QString sound = scratch.filePath("large.pdf");
    testpdfs::makeImagePdf(sound, 8);
    // Without this the test could pass while every file still went through memory, if the image
    // PDF became smaller or the limit larger.
    ASSERT_GT(QFileInfo(sound).size(), pdfWholeReadLimit);
    const QString truncated = scratch.filePath("large-truncated.pdf");
    const QByteArray whole = testfiles::readFile(sound);
    // One byte over the limit is enough to keep the cut file on the path for large ones.
    writeFile(truncated, whole.left(pdfWholeReadLimit + 1)); // loses the page tree and the xref
    const QString disguised = scratch.filePath("large-postscript.pdf");
    // A whole PDF follows the PostScript line, so the refusal has to come from the start of the
    // file and not from what qpdf can find in it.
    writeFile(disguised, "%!PS\n" + whole);

    EXPECT_EQ(checkPdf(sound).problem, PdfProblem::None);
    EXPECT_EQ(checkPdf(sound).pageCount, 8);
    EXPECT_EQ(checkPdf(truncated).problem, PdfProblem::Unreadable);
    EXPECT_EQ(checkPdf(disguised).problem, PdfProblem::NotPdf);
}

// Sound, locked and truncated files are checked at the same time, so state shared between calls
// would show as an answer that belongs to another file. Six threads with 20 rounds each make 120
// answers.
TEST(CheckPdf, GivesEachOfSeveralThreadsItsOwnAnswer)
{
    testfiles::ScratchDir scratch;
    std::vector<QString> paths;
    std::vector<Expectation> expected;
    for (int pages = 1; pages <= 4; ++pages) {
        paths.push_back(scratch.filePath(QStringLiteral("text%1.pdf").arg(pages)));
        testpdfs::makeTextPdf(paths.back(), pages);
        expected.push_back({PdfProblem::None, pages});
    }
    paths.push_back(scratch.filePath("locked.pdf"));
    testpdfs::makePasswordPdf(paths.back());
    expected.push_back({PdfProblem::NeedsPassword, 0});
    paths.push_back(scratch.filePath("truncated.pdf"));
    testpdfs::makeTruncatedPdf(paths.back());
    expected.push_back({PdfProblem::Unreadable, 0});

    // Given its full size before any thread starts: each thread appends to its own element alone,
    // and the outer vector does not move, so no lock is needed.
    std::vector<std::vector<PdfCheck>> answers(paths.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < paths.size(); ++i) {
        // The index is captured by value, because the loop changes it while the threads run; the
        // vectors are captured by reference and outlive the threads.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round)
                answers[i].push_back(checkPdf(paths[i]));
        });
    }
    // The answers may be read only after all threads have ended, and the vector of threads may not
    // be destroyed before that.
    for (auto &thread : threads)
        thread.join();

    for (size_t i = 0; i < paths.size(); ++i) {
        for (const PdfCheck &answer : answers[i]) {
            EXPECT_EQ(answer.problem, expected[i].problem) << paths[i].toStdString();
            EXPECT_EQ(answer.pageCount, expected[i].pageCount) << paths[i].toStdString();
        }
    }
}

// The text is inserted inside the opening rdf:Description tag, so it has to begin with attributes
// such as namespace declarations, close the tag with its own >, and then may add child elements. A
// description without that > would leave the packet malformed.
QByteArray xmpPacket(const QByteArray &description)
{
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        + description + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// The returned maker runs later, when its case comes up, so it holds a copy of the description.
// The packet is the first object added to the tiny PDF and thus number 5, which the catalog entry
// refers to.
Maker withMetadata(const QByteArray &description)
{
    return [=](const QString &path) {
        testpdfs::makeTinyPdfWith(path, "/Metadata 5 0 R", {},
                                  {testpdfs::streamObject("/Type /Metadata /Subtype /XML", xmpPacket(description))});
    };
}

// The objects given here are numbered from 5 in the order of the list, and the resources, the
// catalog entries and the objects themselves must refer to each other by those numbers.
Maker withPageResources(const QByteArray &catalogEntries, const QByteArray &resources, const QList<QByteArray> &objects)
{
    return [=](const QString &path) {
        testpdfs::makeTinyPdfWith(path, catalogEntries, "/Resources " + resources, objects);
    };
}

// Makes a sound source and checks it; what the source check adds, the check of Ghostscript's
// output never reads.
PdfCheck checkedSource(const testfiles::ScratchDir &scratch, const Maker &make)
{
    // Counts on across calls, so no two sources share a path.
    static int made = 0;
    const QString path = scratch.filePath(QStringLiteral("source%1.pdf").arg(++made));
    make(path);
    const PdfCheck plain = checkPdf(path);
    EXPECT_EQ(plain.hazard, RewriteHazard::None);
    EXPECT_FALSE(plain.hasTwoColourPaletteImages);
    const PdfCheck check = checkSourcePdf(path);
    EXPECT_EQ(check.problem, PdfProblem::None);
    return check;
}

const QByteArray hiddenLayer = "<< /Type /OCG /Name (Answers) >>";
// Refers to the layer as object 5, so a case using it has to put hiddenLayer first among its
// objects.
const QByteArray layerList = "/OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>";
// The single content byte is no real signature and the byte range fits no file here. The cases
// therefore show that a signature is recognised by its presence, without being verified.
const QByteArray signatureValue = "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> >>";

// What a rewrite would break is read from the catalog, the fields, the XMP packet and the pages'
// resources; lookalikes that break nothing must not keep a file from shrinking.
TEST(CheckSourcePdf, FindsSignaturesLayersAndConformanceClaims)
{
    // Hazards come in pairs with their lookalikes. A signature field counts once it has a value, a
    // layer once something a page draws belongs to it, and an XMP namespace once it is declared
    // for use and not just quoted as text.
    const struct
    {
        const char *name;
        Maker make;
        RewriteHazard expected;
    } cases[] = {
        {"signed field", testpdfs::makeSignedPdf, RewriteHazard::Signed},
        {"certified (/Perms)",
         [](const QString &p) { testpdfs::makeTinyPdfWith(p, "/Perms << /DocMDP 5 0 R >>", {}, {signatureValue}); },
         RewriteHazard::Signed},
        {"signed kid of a /Sig parent",
         [](const QString &p) {
             // The kid has the value but no /FT of its own; that it is a signature can be told
             // only from its parent, so the type has to be inherited on the way down.
             testpdfs::makeTinyPdfWith(p, "/AcroForm << /Fields [5 0 R] >>", {},
                                       {"<< /FT /Sig /T (approval) /Kids [6 0 R] >>",
                                        "<< /Parent 5 0 R /Subtype /Widget /Rect [0 0 0 0] /V 7 0 R >>", signatureValue});
         },
         RewriteHazard::Signed},
        {"empty signature field",
         [](const QString &p) {
             // No /V means nobody has signed yet, and a rewrite has nothing to invalidate.
             testpdfs::makeTinyPdfWith(p, "/AcroForm << /Fields [5 0 R] >>", {},
                                       {"<< /FT /Sig /T (sign here) /Subtype /Widget /Rect [0 0 9 9] >>"});
         },
         RewriteHazard::None},
        {"layered page", testpdfs::makeLayeredPdf, RewriteHazard::Layers},
        {"layer on a form the page draws",
         withPageResources(layerList, "<< /XObject << /Fm0 6 0 R >> >>",
                           {hiddenLayer, testpdfs::streamObject("/Subtype /Form /BBox [0 0 9 9] /Resources << /XObject"
                                                             " << /Im0 7 0 R >> >>", "/Im0 Do"),
                            testpdfs::streamObject("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
                                                " /BitsPerComponent 8 /OC 5 0 R", QByteArray(1, '\0'))}),
         RewriteHazard::Layers},
        {"layers declared, no page uses them", [](const QString &p) { testpdfs::makeTinyPdfWith(p, layerList, {}, {hiddenLayer}); },
         RewriteHazard::None},
        {"PDF/A-2b", testpdfs::makePdfADeclaringPdf, RewriteHazard::Conformance},
        {"PDF/UA-1", withMetadata("xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\"><pdfuaid:part>1</pdfuaid:part>"),
         RewriteHazard::Conformance},
        {"PDF/X-4 in XMP",
         withMetadata("xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\" pdfxid:GTS_PDFXVersion=\"PDF/X-4\">"),
         RewriteHazard::Conformance},
        {"PDF/X output intent",
         [](const QString &p) {
             // The claim lies in the output intent's /S alone, with no XMP packet to support it.
             testpdfs::makeTinyPdfWith(p, "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX"
                                          " /OutputConditionIdentifier (CGATS TR 001) >>]");
         },
         RewriteHazard::Conformance},
        {"PDF/X-1a in /Info",
         [](const QString &p) {
             // The last argument goes into the trailer, which makes the added object the
             // document's information dictionary.
             testpdfs::makeTinyPdfWith(p, {}, {}, {"<< /GTS_PDFXVersion (PDF/X-1a:2001) >>"}, "/Info 5 0 R");
         },
         RewriteHazard::Conformance},
        {"XMP without a claim",
         withMetadata("xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdfx=\"http://ns.adobe.com/pdfx/1.3/\""
                      " pdfx:Department=\"Sales\"><dc:format>application/pdf</dc:format>"),
         RewriteHazard::None},
        // A PDF/A extension schema describes another schema by its namespace, as text.
        {"extension schema naming PDF/UA",
         withMetadata("xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\"><pdfaSchema:namespaceURI>"
                      "http://www.aiim.org/pdfua/ns/id/</pdfaSchema:namespaceURI>"),
         RewriteHazard::None},
        {"plain", testpdfs::makeTinyPdf, RewriteHazard::None},
    };
    testfiles::ScratchDir scratch;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkedSource(scratch, c.make).hazard, c.expected);
    }
}

// The answer depends on an image having both a palette and one bit per sample. The same two-colour
// palette at 8 bits does not count, nor does 1-bit grey without a palette. The form that lists
// itself among its resources must bring the search to an end, so forms already seen may not be
// entered again.
TEST(CheckSourcePdf, FindsOneBitPaletteImagesWhereverThePagesDrawThem)
{
    // One byte is the full data of a one by one image at 1 bit as well as at 8, so the same pixel
    // serves all cases.
    const QByteArray pixel = QByteArray(1, '\0');
    const auto image = [&](const QByteArray &space, int bits) {
        return testpdfs::streamObject("/Subtype /Image /Width 1 /Height 1 /ColorSpace " + space + " /BitsPerComponent "
                                       + QByteArray::number(bits),
                                   pixel);
    };
    // The 1 is the highest index, not the number of colours: the table holds two, black and white.
    const QByteArray twoColours = "[/Indexed /DeviceRGB 1 <000000FFFFFF>]";
    // Expects the image to be the first of the added objects.
    const QByteArray drawsIm0 = "<< /XObject << /Im0 5 0 R >> >>";
    const struct
    {
        const char *name;
        Maker make;
        bool expected;
    } cases[] = {
        {"two-colour palette", withPageResources({}, drawsIm0, {image(twoColours, 1)}), true},
        {"in a form the page draws",
         withPageResources({}, "<< /XObject << /Fm0 5 0 R >> >>",
                           {testpdfs::streamObject("/Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Im0 6 0 R"
                                                " >> >>", "/Im0 Do"),
                            image(twoColours, 1)}),
         true},
        {"1-bit grey", withPageResources({}, drawsIm0, {image("/DeviceGray", 1)}), false},
        {"a form that draws itself",
         withPageResources({}, "<< /XObject << /Fm0 5 0 R >> >>",
                           {testpdfs::streamObject("/Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Fm0 5 0 R"
                                                " >> >>", "/Fm0 Do")}),
         false},
        {"8-bit palette", withPageResources({}, drawsIm0, {image(twoColours, 8)}), false},
        {"scan", testpdfs::makeTwoColourScanPdf, true},
    };
    testfiles::ScratchDir scratch;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkedSource(scratch, c.make).hasTwoColourPaletteImages, c.expected);
    }
}

// Ghostscript 10 exits 0 on these and writes a sound-looking PDF, so only a check of the
// source, never of the output, can stop the replacement.
TEST(CheckPdfWithGhostscript, GhostscriptSucceedsOnInputThatTheCheckRefuses)
{
    // Two of the inputs refused in the table of CheckPdf are handed to Ghostscript all the same,
    // to show what the refusal prevents.
    const struct
    {
        const char *name;
        Maker make;
        // What the source holds when intact, known from how it is made, since the check itself
        // reports 0 for it.
        int sourcePages;
    } cases[] = {
        {"truncated", testpdfs::makeTruncatedPdf, 5},
        {"user password", testpdfs::makePasswordPdf, 2},
    };
    testfiles::ScratchDir scratch;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = scratch.filePath(QString::fromUtf8(c.name) + ".pdf");
        const QString output = scratch.filePath(QString::fromUtf8(c.name) + "_out.pdf");
        c.make(source);
        EXPECT_NE(checkPdf(source).problem, PdfProblem::None);
        // These three lines belong together: the exit code is 0 and the output passes the check,
        // yet its page count is wrong. Neither of the first two signs would reveal the loss.
        EXPECT_EQ(testpdfs::compressWithGhostscript(source, output, "/ebook"), 0);
        EXPECT_EQ(checkPdf(output).problem, PdfProblem::None);
        EXPECT_NE(testpdfs::pageCountOf(output), c.sourcePages);
    }
}

// Later tests rely on these sizes: the image PDF shrinks under the presets, the tiny one grows.
TEST(TestPdfsWithGhostscript, ShrinkOrGrowAsTheirTestsExpect)
{
    // The margins are wide on the shrinking side, where the output must be under half the source,
    // and strict on the growing side, where it must be larger by at least a byte.
    const struct
    {
        const char *name;
        Maker make;
        const char *pdfSettings;
        bool shrinksToHalf;
    } cases[] = {
        {"image", [](const QString &p) { testpdfs::makeImagePdf(p, 2); }, "/ebook", true},
        {"image", [](const QString &p) { testpdfs::makeImagePdf(p, 2); }, "/screen", true},
        {"tiny", testpdfs::makeTinyPdf, "/ebook", false},
        {"tiny", testpdfs::makeTinyPdf, "/screen", false},
    };
    testfiles::ScratchDir scratch;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.pdfSettings);
        const QString source = scratch.filePath("source.pdf");
        const QString output = scratch.filePath("output.pdf");
        c.make(source);
        // Has to stop the test on failure: the cases reuse both paths, so the sizes below could
        // otherwise be those of an earlier output.
        ASSERT_EQ(testpdfs::compressWithGhostscript(source, output, c.pdfSettings), 0);
        const qint64 before = QFileInfo(source).size();
        const qint64 after = QFileInfo(output).size();
        if (c.shrinksToHalf)
            EXPECT_LT(after, before / 2);
        else
            EXPECT_GT(after, before);
    }
}

} // namespace
