// Opening PDF files with qpdf under any file name the platform allows.
#include "pdf/qpdffile.h"

#include "pdf/pagetree.h"

#include <QFile>
#include <QVersionNumber>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>

#include <memory>

namespace tarvelo {

QByteArray qpdfFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8(); // qpdf widens UTF-8 names itself on Windows
#else
    return QFile::encodeName(path);
#endif
}

namespace {

void parse(QPDF &pdf, const QString &path, PdfReading reading)
{
    pdf.setSuppressWarnings(true);
    const QByteArray name = qpdfFileName(path);
    QFile file(path);
    if (reading == PdfReading::AsNeeded || !file.open(QIODevice::ReadOnly) || file.size() > pdfMemoryReadLimit) {
        pdf.processFile(name.constData()); // qpdf reports an unreadable file in its own words
        return;
    }
    auto bytes = std::make_unique<Buffer>(size_t(file.size()));
    if (file.read(reinterpret_cast<char *>(bytes->getBuffer()), file.size()) != file.size()) {
        pdf.processFile(name.constData());
        return;
    }
    pdf.processInputSource(std::make_shared<BufferInputSource>(name.toStdString(), bytes.release(), true));
}

} // namespace

void openPdf(QPDF &pdf, const QString &path, PdfReading reading)
{
    parse(pdf, path, reading);
    flattenDeepPageTree(pdf);
}

bool allowsObjectStreams(QPDF &pdf)
{
    if (QVersionNumber::fromString(QString::fromStdString(pdf.getPDFVersion())) >= QVersionNumber(1, 5))
        return true;
    for (const auto &[object, entry] : pdf.getXRefTable()) {
        if (entry.getType() == 2)
            return true;
    }
    return false;
}

} // namespace tarvelo
