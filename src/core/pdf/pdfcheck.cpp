// Checking a PDF with qpdf before Ghostscript may rewrite it.
#include "pdf/pdfcheck.h"

#include "pdf/pagetree.h"
#include "pdf/qpdffile.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace tarvelo {

namespace {

constexpr char pdfSignature[] = "%PDF-";

// A small file's content, or only its first bytes when qpdf is to read it from the file.
struct Opening {
    bool readable = false;
    bool whole = false;
    QByteArray bytes;
};

Opening readOpening(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() <= pdfWholeReadLimit)
        return {true, true, file.readAll()};
    return {true, false, file.read(sizeof pdfSignature - 1)};
}

// What the parsed document says of itself.
PdfCheck examined(QPDF &pdf, PdfCheckDepth depth)
{
    const auto pageCount = int(QPDFPageDocumentHelper(pdf).getAllPages().size());
    // A warning means qpdf repaired something, and Ghostscript may not recover it as well.
    if (pdf.anyWarnings())
        return {PdfProblem::Unreadable};
    if (pageCount == 0)
        return {PdfProblem::NoPages};
    if (depth == PdfCheckDepth::Soundness)
        return {PdfProblem::None, pageCount};
    return {PdfProblem::None, pageCount, rewriteHazardOf(pdf), hasTwoColourPaletteImages(pdf)};
}

// Opens the file with `open` once its first bytes are those of a PDF, and examines it.
template <typename Open>
PdfCheck check(const Opening &opening, PdfCheckDepth depth, Open open)
{
    if (!opening.readable)
        return {PdfProblem::Unreadable};
    if (!opening.bytes.startsWith(pdfSignature))
        return {PdfProblem::NotPdf};
    try {
        return examined(open(), depth);
    } catch (const QPDFExc &error) {
        return {error.getErrorCode() == qpdf_e_password ? PdfProblem::NeedsPassword : PdfProblem::Unreadable};
    } catch (...) {
        return {PdfProblem::Unreadable};
    }
}

PdfCheck check(const QString &path, PdfCheckDepth depth)
{
    const Opening opening = readOpening(path);
    QPDF pdf;
    return check(opening, depth, [&]() -> QPDF & {
        if (opening.whole) {
            pdf.setSuppressWarnings(true);
            pdf.processMemoryFile(qpdfFileName(path).constData(), opening.bytes.constData(), size_t(opening.bytes.size()));
            flattenDeepPageTree(pdf);
        } else {
            openPdf(pdf, path, PdfReading::AsNeeded);
        }
        return pdf;
    });
}

} // namespace

PdfCheck checkPdf(const QString &path)
{
    return check(path, PdfCheckDepth::Soundness);
}

PdfCheck checkSourcePdf(const QString &path)
{
    return check(path, PdfCheckDepth::WithTraits);
}

PdfCheck openAndCheckPdf(QPDF &pdf, const QString &path, PdfCheckDepth depth)
{
    QFile file(path);
    const Opening opening{file.open(QIODevice::ReadOnly), false, file.read(sizeof pdfSignature - 1)};
    file.close();
    return check(opening, depth, [&]() -> QPDF & {
        openPdf(pdf, path, PdfReading::Everything);
        return pdf;
    });
}

} // namespace tarvelo
