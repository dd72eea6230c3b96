// Answering a job's requests: checking its source and Ghostscript's output, and restoring.
#include "workprocess/pdfworkserver.h"

#include <QFileInfo>

#include <qpdf/QPDF.hh>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace tarvelo {

namespace {

bool readExactly(char *into, qsizetype size)
{
    return size == 0 || std::fread(into, 1, std::size_t(size), stdin) == std::size_t(size);
}

// Empty at the input's end, or when what arrives is not a frame.
std::optional<QByteArray> nextFrameBody()
{
    QByteArray header(frameHeaderSize, Qt::Uninitialized);
    if (!readExactly(header.data(), header.size()))
        return std::nullopt;
    const qsizetype length = bodyLength(header);
    if (length < 0)
        return std::nullopt;
    QByteArray body(length, Qt::Uninitialized);
    return readExactly(body.data(), length) ? std::optional(body) : std::nullopt;
}

void send(const QByteArray &body)
{
    const QByteArray frame = framed(body);
    std::fwrite(frame.constData(), 1, std::size_t(frame.size()), stdout);
    std::fflush(stdout);
}

} // namespace

PdfWorkServer::PdfWorkServer() = default;
PdfWorkServer::~PdfWorkServer() = default;

QByteArray PdfWorkServer::answer(const PdfWorkRequest &request)
{
    switch (request.command) {
    case PdfWorkCommand::CheckSource:
        return checkSource(request.path);
    case PdfWorkCommand::Restore:
        return restore(request.path, request.restoredPath);
    case PdfWorkCommand::ShrinkImages:
        return shrinkInPlace(request.restoredPath, request.pdfSettings, InPlaceScope::Images);
    case PdfWorkCommand::PackInPlace:
        return shrinkInPlace(request.restoredPath, request.pdfSettings, InPlaceScope::ImagesAndObjects);
    case PdfWorkCommand::SurveyObjects:
        break;
    }
    return surveyObjectsOf(request.path);
}

// For the batch to order its runs before any of them starts; nothing is kept for a job. The
// objects are surveyed in the parse that checks the file, without reading any page's content.
QByteArray PdfWorkServer::surveyObjectsOf(const QString &path)
{
    QPDF pdf;
    PdfCheck check = openAndCheckPdf(pdf, path, PdfCheckDepth::Soundness);
    if (check.problem != PdfProblem::None)
        return checkReplyBody(check);
    check.survey.fileBytes = QFileInfo(path).size();
    check.survey.pages = check.pageCount;
    try {
        check.survey = surveyObjects(pdf, check.survey.fileBytes, check.pageCount);
    } catch (const std::exception &) {
        // Objects the survey could not read: the file is ordered by its bytes and pages.
    }
    return checkReplyBody(check);
}

// A source that may be rewritten, by Ghostscript or with its images made smaller in place, is
// surveyed, for the job to judge whether either can save anything; the pages' text read on the way
// serves the restoring or the comparison that may follow.
QByteArray PdfWorkServer::checkSource(const QString &path)
{
    m_source = std::make_unique<QPDF>();
    m_sourceTexts.clear();
    m_sourcePlacements.clear();
    PdfCheck check = openAndCheckPdf(*m_source, path, PdfCheckDepth::WithTraits);
    m_sourcePages = check.problem == PdfProblem::None ? check.pageCount : 0;
    if (check.problem == PdfProblem::None && check.hazard != RewriteHazard::Signed) {
        try {
            SurveyedSource surveyed = surveySource(*m_source, QFileInfo(path).size());
            check.survey = std::move(surveyed.survey);
            m_sourceTexts = std::move(surveyed.pageTexts);
            m_sourcePlacements = std::move(surveyed.placements);
        } catch (const std::exception &) {
            // Objects the survey could not read: it stays empty, which predicts nothing.
        }
    }
    return checkReplyBody(check);
}

// Ghostscript's output is parsed once for its check and for restoring onto it; output with another
// number of pages than the source is not restored, as the job refuses it anyway. The source serves
// this one restoring: a later one, without a check of its own first, finds none to restore from.
QByteArray PdfWorkServer::restore(const QString &compressedPath, const QString &restoredPath)
{
    m_restoredSource = std::move(m_source);
    QStringList sourceTexts = std::exchange(m_sourceTexts, {});
    m_compressed = std::make_unique<QPDF>();
    RestoreReply reply{openAndCheckPdf(*m_compressed, compressedPath, PdfCheckDepth::Soundness), {}};
    if (m_restoredSource && reply.output.problem == PdfProblem::None && reply.output.pageCount == m_sourcePages)
        reply.restoration =
            restoreReaderFeatures(*m_restoredSource, *m_compressed, restoredPath, {}, {}, std::move(sourceTexts));
    return restoreReplyBody(reply);
}

// The source's images made smaller where they lie, and for the wider scope its objects stored
// anew; like a restoring, this uses the source up.
QByteArray PdfWorkServer::shrinkInPlace(const QString &outputPath, const QString &pdfSettings, InPlaceScope scope)
{
    const std::unique_ptr<QPDF> source = std::move(m_source);
    const ImagePlacements placements = std::exchange(m_sourcePlacements, {});
    const std::optional<ImageTargets> targets = imageTargetsFor(pdfSettings);
    if (!source || (!targets && scope == InPlaceScope::Images))
        return inPlaceReplyBody({});
    return inPlaceReplyBody(
        tarvelo::shrinkInPlace(*source, placements, targets, outputPath, {}, std::exchange(m_sourceTexts, {}), scope));
}

void PdfWorkServer::releaseRestoredDocuments()
{
    m_restoredSource.reset();
    m_compressed.reset();
}

int runPdfWorkProcess(const std::function<void(const PdfWorkRequest &)> &beforeEachAnswer)
{
    // The memory limit the program set refuses an allocation; the job learns of it by this status.
    std::set_new_handler([] { std::_Exit(pdfWorkOutOfMemoryExit); });
#ifdef Q_OS_WIN
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    PdfWorkServer server;
    while (const std::optional<QByteArray> body = nextFrameBody()) {
        const std::optional<PdfWorkRequest> request = parseRequest(*body);
        if (!request)
            return EXIT_FAILURE;
        if (beforeEachAnswer)
            beforeEachAnswer(*request);
        send(server.answer(*request));
        if (request->endsTheProcess)
            std::_Exit(EXIT_SUCCESS); // what send wrote is flushed
        server.releaseRestoredDocuments();
    }
    return EXIT_SUCCESS;
}

} // namespace tarvelo
