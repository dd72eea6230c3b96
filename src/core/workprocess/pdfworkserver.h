// The PDF work process's side of a job: answers each request with the document it keeps.
#pragma once

#include "workprocess/pdfworkprotocol.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <memory>

class QPDF;

namespace tarvelo {

class PdfWorkServer
{
public:
    PdfWorkServer();
    ~PdfWorkServer();

    // The body of the answer to request.
    QByteArray answer(const PdfWorkRequest &request);
    // Frees the documents of the last restoring, once its answer has gone out.
    void releaseRestoredDocuments();

private:
    QByteArray checkSource(const QString &path);
    QByteArray surveyObjectsOf(const QString &path);
    QByteArray restore(const QString &compressedPath, const QString &restoredPath);
    QByteArray shrinkInPlace(const QString &outputPath, const QString &pdfSettings, InPlaceScope scope);

    // Parsed by CheckSource and taken by the Restore, ShrinkImages or PackInPlace that follows: the
    // source is parsed once a job, and one job's source never serves another's restoring.
    std::unique_ptr<QPDF> m_source;
    int m_sourcePages = 0;
    // Read with the source's survey, for the restoring to compare with; empty when not read.
    QStringList m_sourceTexts;
    ImagePlacements m_sourcePlacements; // from the same survey
    // The last restoring's source and Ghostscript's output, kept until its answer is sent.
    std::unique_ptr<QPDF> m_restoredSource;
    std::unique_ptr<QPDF> m_compressed;
};

// The PDF work process's life: answers the requests framed on the standard input, on the standard
// output, until the input ends; its exit status. A refused allocation ends it with
// pdfWorkOutOfMemoryExit. beforeEachAnswer hears of every request before it is answered.
int runPdfWorkProcess(const std::function<void(const PdfWorkRequest &)> &beforeEachAnswer = {});

} // namespace tarvelo
