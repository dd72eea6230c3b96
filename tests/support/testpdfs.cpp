// Small PDF files for tests, made by Ghostscript, by hand or through qpdf.
#include "testpdfs.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <random>

namespace testpdfs {

namespace {

// 96 pt are 96/72 = 4/3 inch, and 400 pixels over 4/3 inch make 300 dpi. Changing either constant
// changes the resolution that tests of downsampling start from.
constexpr int imageSide = 400; // pixels; drawn 96 pt wide, so 300 dpi
constexpr int imageSizeInPoints = 96;

QByteArray number(qsizetype value)
{
    return QByteArray::number(value);
}

QByteArray reference(qsizetype objectNumber)
{
    return number(objectNumber) + " 0 R";
}

// The page tree is fixed as object 2, so whoever uses this must put pagesObject second in the list
// given to assemblePdf.
QByteArray catalogObject()
{
    return "<< /Type /Catalog /Pages 2 0 R >>";
}

// Builds a flat tree, so /Count equals the number of kids: {3, 6} becomes /Kids [3 0 R 6 0 R]
// /Count 2.
QByteArray pagesObject(const QList<qsizetype> &pageObjectNumbers)
{
    QByteArrayList kids;
    for (const qsizetype page : pageObjectNumbers)
        kids.append(reference(page));
    return "<< /Type /Pages /Kids [" + kids.join(' ') + "] /Count " + number(kids.size()) + " >>";
}

// A colour gradient with one bit of noise per channel: Flate gains little on it, while
// downsampling and JPEG, as the presets do, shrink it a lot.
QByteArray noisyGradient(int side, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray rgb;
    rgb.reserve(side * side * 3);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // One draw supplies the noise bits of the three channels. The sums stay within a byte:
            // with side 400 the last column gives 399 * 255 / 400 = 254, plus at most 1. The same
            // seed gives the same pixels on every run.
            const auto noise = random();
            rgb += char(x * 255 / side + (noise & 1));
            rgb += char(y * 255 / side + (noise >> 1 & 1));
            rgb += char((x + y) * 127 / side + (noise >> 2 & 1));
        }
    }
    return rgb;
}

// Random bytes do not compress, so data made here keeps its size however a PDF writer packs it.
QByteArray randomBytes(int count, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(count, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random());
    return bytes;
}

// rgb must hold side * side * 3 bytes to match the dictionary, 480000 for a side of 400, in rows
// from the top.
QByteArray flateImageObject(int side, const QByteArray &rgb)
{
    const QByteArray zlibStream = qCompress(rgb).mid(4); // qCompress puts the length in front
    return streamObject("/Type /XObject /Subtype /Image /Width " + number(side) + " /Height " + number(side)
                            + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                        zlibStream);
}

QByteArray qpdfFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// Encrypts with the owner password "owner" and grants every permission, so what varies is the user
// password: a file with an empty one opens without asking, yet is still encrypted.
void makeEncryptedPdf(const QString &path, const char *userPassword)
{
    makeTextPdf(path, 2);
    rewriteWithQpdf(path, [&](QPDF &, QPDFWriter &writer) {
        writer.setR6EncryptionParameters(userPassword, "owner", true, true, true, true, true, true,
                                         qpdf_r3p_full, true);
    });
}

// Helvetica, all its glyphs 0.6 of the font size wide.
QByteArray evenHelvetica()
{
    // The 256 widths must match /FirstChar 0 to /LastChar 255. At 24 pt a character advances 0.6 *
    // 24 = 14.4 pt, which lets tests work out where text ends.
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 0"
           " /LastChar 255 /Widths [" + QByteArray(" 600").repeated(256) + "] >>";
}

// Adds text in the font given (as /F1) over the image of a page made by makeImagePdf.
void addTextToImagePage(const QString &path, const QByteArray &text, const QByteArray &toUnicodeMap,
                        const QByteArray &fontDictionary = evenHelvetica())
{
    makeImagePdf(path, 1);
    rewriteWithQpdf(path, [&](QPDF &pdf, QPDFWriter &) {
        QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().front();
        QPDFObjectHandle font = QPDFObjectHandle::parse(fontDictionary.toStdString());
        // Without a map the font has no /ToUnicode, and a reader must derive the text from the
        // encoding or the character collection.
        if (!toUnicodeMap.isEmpty())
            font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, toUnicodeMap.toStdString()));
        page.getAttribute("/Resources", false).replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
        page.getAttribute("/Resources", false).getKey("/Font").replaceKey("/F1", pdf.makeIndirectObject(font));
        // false appends the stream after the image's drawing. That drawing is enclosed in q and Q,
        // so the text starts in plain page coordinates.
        page.addPageContents(QPDFObjectHandle::newStream(&pdf, text.toStdString()), false);
    });
}

} // namespace

void makeDeepPdf(const QString &path, const QString &shape, int count)
{
    QProcess maker;
    // Passes the script's error output on to the test log, where it explains a failed assertion
    // below.
    maker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    maker.start(QStringLiteral("python3"), {QStringLiteral(TARVELO_DEEP_PDFS), shape, QString::number(count), path});
    // Also fails when python3 cannot be started. A fatal assertion leaves this function alone; the
    // calling test goes on unless it checks for it.
    ASSERT_TRUE(maker.waitForFinished(120000)) << "deeppdfs.py did not finish";
    ASSERT_EQ(maker.exitCode(), 0) << "deeppdfs.py failed for " << shape.toStdString();
}

void rewriteWithQpdf(const QString &path, const std::function<void(QPDF &, QPDFWriter &)> &change)
{
    // The file is read whole beforehand because the writer puts its output at the same path while
    // qpdf still fetches objects from the source. processMemoryFile does not copy the bytes, so
    // they must outlive the QPDF object, hence the declaration outside the try block.
    const QByteArray original = testfiles::readFile(path);
    try {
        QPDF pdf;
        pdf.processMemoryFile(qpdfFileName(path).constData(), original.constData(), size_t(original.size()));
        QPDFWriter writer(pdf, qpdfFileName(path).constData());
        // Runs before write(), so the callback can both edit the document and set options on the
        // writer. Whatever qpdf throws in it ends up as a test failure below.
        change(pdf, writer);
        writer.write();
    } catch (const std::exception &error) {
        ADD_FAILURE() << "qpdf cannot rewrite " << path.toStdString() << ": " << error.what();
    }
}

// /Length counts the data alone, not the line break put before endstream. The data must already be
// encoded as any /Filter in dictionaryEntries says.
QByteArray streamObject(const QByteArray &dictionaryEntries, const QByteArray &data)
{
    return "<< " + dictionaryEntries + " /Length " + number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// codeSpace must be a single range, as the count of 1 is fixed here; mappings bring their own
// beginbfchar count, which has to equal the number of pairs.
QByteArray toUnicodeCMap(const QByteArray &codeSpace, const QByteArray &mappings)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange " + codeSpace
        + " endcodespacerange\n" + mappings + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// Objects are numbered by their place in the list, from 1, and the trailer names object 1 as the
// root, so the catalog must come first. References inside the objects have to follow the same
// numbering.
QByteArray assemblePdf(const QList<QByteArray> &objects, const QByteArray &trailerEntries)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte position of its "N 0 obj" line: 9
        // for the first one, right after the 9 bytes of the header line.
        offsets.append(pdf.size());
        pdf += number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xrefOffset = pdf.size();
    pdf += "xref\n0 " + number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A cross-reference entry must be exactly 20 bytes long: ten digits, a space, five digits, a
    // space, n, and the two characters " \n". The space before the line break is therefore part of
    // the format.
    for (const qsizetype offset : offsets)
        pdf += number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + number(objects.size() + 1) + " /Root 1 0 R " + trailerEntries + " >>\nstartxref\n"
        + number(xrefOffset) + "\n%%EOF\n";
    return pdf;
}

void makeTextPdf(const QString &path, int pages)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The for loop leaves the page number on the stack, and cvs writes it into a string of 3
    // characters, so this works up to 999 pages.
    const QString program = QStringLiteral("/Helvetica findfont 24 scalefont setfont 1 1 %1 "
                                           "{ 72 720 moveto (Page ) show 3 string cvs show showpage } for")
                                .arg(pages);
    const int exitCode = runGhostscript({"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                                         "-sOutputFile=" + path, "-c", program});
    if (exitCode != 0 || !QFileInfo::exists(path))
        ADD_FAILURE() << "Ghostscript cannot write " << path.toStdString() << " (exit code " << exitCode << ")";
}

void makeImagePdf(const QString &path, int pages)
{
    // The page tree has its place reserved as object 2 and is filled in after the loop, once the
    // page numbers are known.
    QList<QByteArray> objects = {catalogObject(), {}};
    QList<qsizetype> pageNumbers;
    const QByteArray drawing = "q " + number(imageSizeInPoints) + " 0 0 " + number(imageSizeInPoints)
        + " 72 72 cm /Im0 Do Q";
    for (int page = 0; page < pages; ++page) {
        // A page takes three objects: itself, its contents and its image. Pages thus get the
        // numbers 3, 6, 9 and so on, and the three appends must keep the order that the + 1 and +
        // 2 references expect.
        const qsizetype pageNumber = objects.size() + 1;
        pageNumbers.append(pageNumber);
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 "
                       + reference(pageNumber + 2) + " >> >> /Contents " + reference(pageNumber + 1) + " >>");
        objects.append(streamObject({}, drawing));
        // The page index is the seed, so pages hold different images and a writer cannot merge
        // them into one.
        objects.append(flateImageObject(imageSide, noisyGradient(imageSide, unsigned(page))));
    }
    objects[1] = pagesObject(pageNumbers);
    testfiles::writeFile(path, assemblePdf(objects));
}

void makeLooselyStoredPdf(const QString &path, int pages, const QByteArray &version, int privateBytes)
{
    QList<QByteArray> objects = {catalogObject(), {}, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QList<qsizetype> pageNumbers;
    for (int page = 1; page <= pages; ++page) {
        const qsizetype pageNumber = objects.size() + 1;
        pageNumbers.append(pageNumber);
        // Private data goes on the first page and takes one more object there: page 1 is object 4,
        // and page 2 is object 7 with private data or 6 without.
        const bool holdsPrivateData = page == 1 && privateBytes > 0;
        const QByteArray privateEntry =
            holdsPrivateData ? " /PieceInfo << /Tarvelo << /Private " + reference(pageNumber + 2) + " >> >>" : QByteArray();
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
                       " /Contents " + reference(pageNumber + 1) + privateEntry + " >>");
        QByteArray content;
        // The content has no /Filter, which leaves room for a writer to save by compressing it.
        // The 40 baselines run from 744 down to 120 pt, inside the page.
        for (int line = 1; line <= 40; ++line)
            content += "BT /F1 10 Tf 72 " + number(760 - line * 16) + " Td (Line " + number(line) + " of page "
                + number(page) + ") Tj ET\n";
        objects.append(streamObject({}, content));
        if (holdsPrivateData)
            objects.append(streamObject({}, randomBytes(privateBytes, 3)));
    }
    objects[1] = pagesObject(pageNumbers);
    // The offsets were computed with the original header, so version must be three characters
    // long, such as 1.7, or they would no longer fit.
    testfiles::writeFile(path, assemblePdf(objects).replace("%PDF-1.4", "%PDF-" + version));
}

void makeNotedImagePdf(const QString &path)
{
    makeImagePdf(path, 1);
    rewriteWithQpdf(path, [](QPDF &pdf, QPDFWriter &) {
        QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle().replaceKey(
            "/Annots", QPDFObjectHandle::parse("[<< /Type /Annot /Subtype /Text /Rect [72 600 92 620]"
                                               " /Contents (Check the totals) >>]"));
    });
}

void makeMappedTextPdf(const QString &path)
{
    // The glyphs drawn are Latin letters, but the map gives them other characters, code 61
    // becoming U+543E. Text extraction thus shows whether the map survived, and the look of the
    // page does not.
    addTextToImagePage(path, "BT /F1 24 Tf 72 700 Td (abcdefg) Tj ET",
                       toUnicodeCMap("<00> <FF>", "7 beginbfchar <61> <543E> <62> <8F29> <63> <306F> <64> <732B>"
                                                  " <65> <3067> <66> <3042> <67> <308B> endbfchar"));
}

void makeLigatureTextPdf(const QString &path)
{
    // PDF reads \001 as the single byte 1, which /Differences draws as the fi glyph and the map
    // turns into the two characters 0066 and 0069. Extraction should give "difficult", though
    // eight glyphs are drawn.
    addTextToImagePage(path, "BT /F1 24 Tf 72 700 Td (dif\\001cult) Tj ET",
                       toUnicodeCMap("<00> <FF>", "1 beginbfchar <01> <00660069> endbfchar"),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                       " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /fi] >> >>");
}

void makeCollectionTextPdf(const QString &path)
{
    // Codes are two bytes wide and mean glyph numbers of Adobe-Japan1. The font is not embedded
    // and has no /ToUnicode, so a reader needs the named collection to find the characters.
    addTextToImagePage(path, "BT /F1 24 Tf 72 700 Td <0BD5 0781 0B00 0B17 034B> Tj ET", {},
                       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-H /Encoding /Identity-H"
                       " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light"
                       " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /DW 1000"
                       " /FontDescriptor << /Type /FontDescriptor /FontName /Ryumin-Light /Flags 6"
                       " /FontBBox [-170 -331 1024 903] /ItalicAngle 0 /Ascent 723 /Descent -241"
                       " /CapHeight 709 /StemV 69 >> >>] >>");
}

void makeTextOffThePagePdf(const QString &path)
{
    // Td counts from the start of the line, so "Outside" begins at 72 + 640 = 712 pt, beyond the
    // page width of 612. The clip spans 72 to 172 pt: "Clip" ends at 72 + 4 * 14.4 = 129.6 inside
    // it, while "ped" starts at 272, on the page but clipped away.
    addTextToImagePage(path,
                       "BT /F1 24 Tf 72 700 Td (Inside) Tj 640 0 Td (Outside) Tj ET"
                       " q 72 600 100 30 re W n BT /F1 24 Tf 72 605 Td (Clip) Tj 200 0 Td (ped) Tj ET Q",
                       {});
}

void makeActualTextPdf(const QString &path)
{
    // A reader that honours /ActualText gets "Tarvelo def", while the page shows "abc def".
    addTextToImagePage(path, "BT /F1 24 Tf 72 700 Td /Span << /ActualText (Tarvelo) >> BDC (abc) Tj EMC ( def) Tj ET",
                       {});
}

void makeTinyPdf(const QString &path)
{
    makeTinyPdfWith(path, {});
}

// Objects 1 to 4 are fixed, so moreObjects start at number 5, and the entries passed in must refer
// to them that way.
void makeTinyPdfWith(const QString &path, const QByteArray &catalogEntries, const QByteArray &pageEntries,
                     const QList<QByteArray> &moreObjects, const QByteArray &trailerEntries)
{
    const QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>", pagesObject({3}),
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                        + pageEntries + " >>",
                                    streamObject({}, "0 0 1 rg 50 50 100 100 re f")};
    testfiles::writeFile(path, assemblePdf(objects + moreObjects, trailerEntries));
}

void makeSignedPdf(const QString &path)
{
    // Object 5 is both the form field and its widget, and object 6 the signature value. The empty
    // /Rect makes the field invisible. This serves to detect a signature, not to verify one, as
    // /Contents holds two bytes.
    makeTinyPdfWith(path, "/AcroForm << /Fields [5 0 R] /SigFlags 3 >>", "/Annots [5 0 R]",
                    {"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /F 132 /Rect [0 0 0 0] /P 3 0 R"
                     " /V 6 0 R >>",
                     "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"
                     " /ByteRange [0 840 1866 230] /Contents <3082> >>"});
}

void makeLayeredPdf(const QString &path)
{
    // Listing the layer under /OFF hides its content by default. The name L1 in the page's
    // /Properties is what marked content uses to refer to it; the blue square is outside the layer
    // and stays visible.
    makeTinyPdfWith(path, "/OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>",
                    "/Resources << /Properties << /L1 5 0 R >> >>", {"<< /Type /OCG /Name (Answers) >>"});
}

void makePdfADeclaringPdf(const QString &path)
{
    // The packet merely declares PDF/A-2b; nothing else in the file is made to conform. It is
    // stored without a filter, so the declaration is readable in the raw bytes.
    const QByteArray packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF"
                              " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                              "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\""
                              " pdfaid:part=\"2\" pdfaid:conformance=\"B\"/>"
                              "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    makeTinyPdfWith(path, "/Metadata 5 0 R", {}, {streamObject("/Type /Metadata /Subtype /XML", packet)});
}

namespace {

// Draws a photo of 600 by 600 pixels over an inch of the first page, inside the marked content
// opened by beginMarkedContent when given.
void addPhoto(const QString &path, const QByteArray &beginMarkedContent = {})
{
    constexpr int side = 600;
    const QByteArray drawing = "q 72 0 0 72 20 20 cm /Ph Do Q";
    const QByteArray content = beginMarkedContent.isEmpty() ? drawing : beginMarkedContent + ' ' + drawing + " EMC";
    rewriteWithQpdf(path, [&](QPDF &pdf, QPDFWriter &) {
        QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().front();
        QPDFObjectHandle photo = QPDFObjectHandle::newStream(&pdf);
        photo.replaceStreamData(qCompress(noisyGradient(side, 5)).mid(4).toStdString(),
                                QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        QPDFObjectHandle entries = QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>");
        // The entries are copied one by one into the stream's own dictionary, so that the /Filter
        // set with the data is kept. Width and Height there must equal side.
        for (const auto &[key, value] : entries.getDictAsMap())
            photo.getDict().replaceKey(key, value);
        QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources");
        // The PDF/A page comes without /Resources and gets them here. The layered page has its
        // own, which must be extended and not replaced, because its /Properties resolve the L1 of
        // the marked content.
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            page.getObjectHandle().replaceKey("/Resources", resources);
        }
        resources.replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
        resources.getKey("/XObject").replaceKey("/Ph", photo);
        page.addPageContents(QPDFObjectHandle::newStream(&pdf, content.toStdString()), false);
    });
}

} // namespace

void makeLayeredPhotoPdf(const QString &path)
{
    makeLayeredPdf(path);
    // Marks the photo as content of the hidden layer, so it is in the file but not on the page as
    // shown by default.
    addPhoto(path, "/OC /L1 BDC");
}

void makePdfADeclaringPhotoPdf(const QString &path)
{
    makePdfADeclaringPdf(path);
    addPhoto(path);
}

void makeTwoColourScanPdf(const QString &path)
{
    constexpr int side = 2400; // 600 dpi over 4 inches
    std::mt19937 random(11);
    // One bit per pixel makes 2400 * 2400 / 8 = 720000 bytes. The side is a multiple of 8, so a
    // row fills 300 whole bytes and needs no padding. Bit 0 is black and bit 1 white by the
    // palette below.
    QByteArray dots(side * side / 8, Qt::Uninitialized);
    for (char &eight : dots)
        eight = char(random());
    const QByteArray image = streamObject("/Type /XObject /Subtype /Image /Width " + number(side) + " /Height "
                                           + number(side) + " /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>]"
                                           " /BitsPerComponent 1 /Filter /FlateDecode",
                                       qCompress(dots).mid(4));
    testfiles::writeFile(path, assemblePdf({catalogObject(), pagesObject({3}),
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 288 288]"
                                            " /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
                                            streamObject({}, "q 288 0 0 288 0 0 cm /Im0 Do Q"), image}));
}

void makePasswordPdf(const QString &path)
{
    makeEncryptedPdf(path, "secret");
}

void makeOwnerPasswordPdf(const QString &path)
{
    makeEncryptedPdf(path, "");
}

void makePagelessPdf(const QString &path)
{
    makeTextPdf(path, 1);
    rewriteWithQpdf(path, [](QPDF &pdf, QPDFWriter &) {
        QPDFPageDocumentHelper pages(pdf);
        // getAllPages returns a copy of the list, so removing pages while walking through it does
        // not disturb the loop.
        for (auto &page : pages.getAllPages())
            pages.removePage(page);
    });
}

void makeTruncatedPdf(const QString &path)
{
    makeTextPdf(path, 5);
    // Ghostscript writes the page tree after the page contents, so this cut loses it.
    const QByteArray whole = testfiles::readFile(path);
    // The cross-reference table and trailer at the end are cut off too, so a reader has to search
    // the remaining bytes for objects.
    testfiles::writeFile(path, whole.left(whole.size() / 3));
}

void makeNavigationFormPdf(const QString &path)
{
    const QByteArray font = "/Font << /F1 12 0 R >>";
    const QByteArray photo = "q 400 0 0 400 106 150 cm /Im0 Do Q ";
    // The numbers in the references are places in this list, from the catalog as 1 to the document
    // information as 20. Insert nothing in the middle without renumbering; new objects belong at
    // the end. Outline entry 7 and link 9 reach the second page by the name chapter.2, through
    // object 3, while entry 8 and link 15 point at page 5 directly. The page labels read i and
    // A-1.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> /Outlines 4 0 R /PageMode /UseOutlines"
        " /AcroForm << /Fields [10 0 R 11 0 R] /DA (/F1 12 Tf 0 g) /DR << " + font + " >> >>"
        " /PageLabels << /Nums [0 << /S /r >> 1 << /S /D /P (A-) >>] >> >>",
        pagesObject({5, 6}),
        "<< /Names [(chapter.2) [6 0 R /XYZ 100 700 0]] >>",
        "<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 13 0 R"
        " /Resources << " + font + " /XObject << /Im0 17 0 R >> >> /Annots [9 0 R 10 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [30 40 642 832] /Rotate 90 /Contents 14 0 R"
        " /Resources << " + font + " >> /Annots [15 0 R 11 0 R] >>",
        "<< /Title (Chapter 2) /Parent 4 0 R /Next 8 0 R /A << /S /GoTo /D (chapter.2) >> >>",
        "<< /Title (Cover) /Parent 4 0 R /Prev 7 0 R /Dest [5 0 R /Fit] >>",
        "<< /Type /Annot /Subtype /Link /Rect [72 600 300 630] /Border [0 0 0] /A << /S /GoTo /D (chapter.2) >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Taro Yamada) /DA (/F1 18 Tf 0 g) /F 4 /P 5 0 R"
        " /Rect [72 560 300 590] /AP << /N 19 0 R >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /F 4 /P 6 0 R"
        " /Rect [130 500 160 530] /AP << /N << /Yes 16 0 R /Off 18 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        streamObject({}, photo + "BT /F1 24 Tf 72 700 Td (Application form) Tj ET"),
        streamObject({}, "BT /F1 24 Tf 130 700 Td (Chapter 2) Tj ET 0 0 1 RG 2 w 130 500 30 30 re S"),
        "<< /Type /Annot /Subtype /Link /Rect [130 600 330 630] /Border [0 0 0] /Dest [5 0 R /XYZ null null null] >>",
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "0 0.5 0 rg 6 6 18 18 re f"),
        flateImageObject(imageSide, noisyGradient(imageSide, 7)),
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", {}),
        // The field's value as a form filler draws it.
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 228 30] /Resources << " + font + " >>",
                     "/Tx BMC q BT /F1 18 Tf 0 g 2 8 Td (Taro Yamada) Tj ET Q EMC"),
        // Indirect, as writers make it: Ghostscript 10.0 fails to draw text fields under a direct one.
        "<< /Title (Application form) /Author (Tarvelo tests) >>",
    };
    testfiles::writeFile(path, assemblePdf(objects, "/Info 20 0 R"));
}

int pageCountOf(const QString &path)
{
    try {
        QPDF pdf;
        // Damaged files are expected here, and qpdf would otherwise print its repair messages into
        // the test log.
        pdf.setSuppressWarnings(true);
        pdf.processFile(qpdfFileName(path).constData());
        return int(QPDFPageDocumentHelper(pdf).getAllPages().size());
    } catch (const std::exception &) {
        // -1 sets an unreadable file, or one that needs a password, apart from a readable file
        // without pages, which gives 0.
        return -1;
    }
}

QList<QImage> renderPages(const QString &path, bool withAnnotations)
{
    const QTemporaryDir folder;
    const auto pageFile = [&](int page) { return folder.filePath(QStringLiteral("page-%1.png").arg(page)); };
    // At 72 dpi a point becomes a pixel, so a page of 612 by 792 pt gives an image of that size
    // and tests can look up pixels by PDF distances. Ghostscript replaces %d by the page number,
    // from 1.
    const int exitCode = runGhostscript({"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=png16m", "-r72",
                                         withAnnotations ? "-dShowAnnots=true" : "-dShowAnnots=false",
                                         "-sOutputFile=" + folder.filePath(QStringLiteral("page-%d.png")), path});
    QList<QImage> pages;
    // A failed run gives an empty list, even if some pages were written. The images are loaded
    // into memory here, before the temporary folder is deleted on return.
    for (int page = 1; exitCode == 0 && QFileInfo::exists(pageFile(page)); ++page)
        pages.append(QImage(pageFile(page)));
    return pages;
}

double differingShare(const QImage &one, const QImage &other)
{
    // Images of different sizes count as wholly different. So do two null ones, which also keeps
    // the division below from having a zero divisor.
    if (one.size() != other.size() || one.isNull())
        return 1;
    constexpr int clearDifference = 64; // of 255 in one channel; JPEG and smoothing stay below it
    qint64 differing = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = other.pixel(x, y);
            // The conditions are joined by ||, so a pixel adds 1 at most, however many channels
            // differ. A difference of exactly 64 does not count.
            differing += std::abs(qRed(a) - qRed(b)) > clearDifference || std::abs(qGreen(a) - qGreen(b)) > clearDifference
                || std::abs(qBlue(a) - qBlue(b)) > clearDifference;
        }
    }
    return double(differing) / (double(one.width()) * one.height());
}

int runGhostscript(const QStringList &arguments)
{
    QProcess gs;
#ifdef Q_OS_WIN
    gs.start(QStringLiteral("gswin64c"), arguments);
#else
    gs.start(QStringLiteral("gs"), arguments);
#endif
    // Waits without a time limit. -1 stands for a program that did not start or crashed, so a
    // caller comparing with 0 sees these as failures too.
    if (!gs.waitForFinished(-1) || gs.exitStatus() != QProcess::NormalExit)
        return -1;
    return gs.exitCode();
}

int compressWithGhostscript(const QString &source, const QString &output, const QString &pdfSettings)
{
    // pdfSettings must include its slash, as in /ebook, since Ghostscript expects a name there. A
    // failure is reported by the exit code alone, and the caller has to check it.
    return runGhostscript({"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.4", "-dPDFSETTINGS=" + pdfSettings,
                           "-dNOPAUSE", "-dQUIET", "-dBATCH", "-sOutputFile=" + output, source});
}

} // namespace testpdfs
