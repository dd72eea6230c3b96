// Opening PDF files with qpdf under any file name the platform allows.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QPDF;

namespace tarvelo {

// The file name in the form qpdf passes to the C library (UTF-8 on Windows, which qpdf widens).
QByteArray qpdfFileName(const QString &path);

// Files up to this size are parsed from memory when their whole structure is to be read:
// qpdf reads a file with a seek for nearly every object, which made a document with
// thousands of links take seconds. Larger files are mostly images, with few objects.
constexpr qint64 pdfMemoryReadLimit = 64 << 20;

enum class PdfReading {
    Everything, // every object will be read: a file up to pdfMemoryReadLimit is read into memory first
    AsNeeded,   // a few objects will be read (a page count): qpdf reads only those from the file
};

// Parses the file at path into pdf without printing qpdf's warnings; pdf.anyWarnings() tells
// whether qpdf had to repair anything. A page tree too deep for qpdf to walk is made flat
// (flattenDeepPageTree). Throws what qpdf throws for an unreadable file.
void openPdf(QPDF &pdf, const QString &path, PdfReading reading = PdfReading::Everything);

// Object streams pack the many small dictionaries of links and bookmarks, often to a tenth;
// they need PDF 1.5, which a reader of a document of that version, or with object streams of its
// own, already has.
bool allowsObjectStreams(QPDF &pdf);

} // namespace tarvelo
