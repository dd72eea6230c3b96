// Checking a PDF with qpdf before Ghostscript may rewrite it.
#include "pdfcheck.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace tarvelo {

namespace {

constexpr char pdfSignature[] = "%PDF-";

// Reads only the first bytes; a missing or unopenable file is Unreadable, not NotPdf.
PdfProblem signatureProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PdfProblem::Unreadable;
    const QByteArray start = file.read(sizeof pdfSignature - 1);
    return start == pdfSignature ? PdfProblem::None : PdfProblem::NotPdf;
}

QByteArray qpdfFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8(); // qpdf widens UTF-8 names itself on Windows
#else
    return QFile::encodeName(path);
#endif
}

PdfCheck openAndCountPages(const QString &path)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(qpdfFileName(path).constData());
    const auto pageCount = int(QPDFPageDocumentHelper(pdf).getAllPages().size());
    // A warning means qpdf repaired something, and Ghostscript may not recover it as well.
    if (pdf.anyWarnings())
        return {PdfProblem::Unreadable};
    return {pageCount == 0 ? PdfProblem::NoPages : PdfProblem::None, pageCount};
}

} // namespace

PdfCheck checkPdf(const QString &path)
{
    if (const PdfProblem problem = signatureProblem(path); problem != PdfProblem::None)
        return {problem};
    try {
        return openAndCountPages(path);
    } catch (const QPDFExc &error) {
        return {error.getErrorCode() == qpdf_e_password ? PdfProblem::NeedsPassword : PdfProblem::Unreadable};
    } catch (...) {
        return {PdfProblem::Unreadable};
    }
}

} // namespace tarvelo
