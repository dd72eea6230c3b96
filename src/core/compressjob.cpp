// The whole job for one file, from checking the source to putting the result in its place.
#include "compressjob.h"

#include "ghostscript.h"
#include "ghostscriptrun.h"
#include "pathrules.h"
#include "pdfcheck.h"
#include "replacement.h"
#include "restoration.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>

namespace tarvelo {

namespace {

// Short enough for the result column.
const QString notPdfText = QStringLiteral("PDFでない");
const QString damagedText = QStringLiteral("PDF破損");
const QString passwordText = QStringLiteral("パスワード付");
const QString noPagesText = QStringLiteral("ページなし");
const QString backupTakenText = QStringLiteral("_old名使用中");
const QString notWritableText = QStringLiteral("書込不可");
const QString cannotStartText = QStringLiteral("GS起動不可");
const QString ghostscriptFailedText = QStringLiteral("GS失敗");
const QString badOutputText = QStringLiteral("GS出力異常");
const QString replaceFailedText = QStringLiteral("置換失敗");
const QString cannotRestoreText = QStringLiteral("構造復元不可");

QString lostFeatureText(ReaderFeature feature)
{
    switch (feature) {
    case ReaderFeature::Links:
    case ReaderFeature::NamedDestinations:
        return QStringLiteral("リンク消失");
    case ReaderFeature::Outline:
        return QStringLiteral("しおり消失");
    case ReaderFeature::FormFields:
        return QStringLiteral("フォーム消失");
    case ReaderFeature::PageLabels:
        return QStringLiteral("ページ番号消失");
    case ReaderFeature::DocumentInfo:
        break;
    }
    return QStringLiteral("文書情報消失");
}

JobOutcome failed(const QString &reason)
{
    return {JobStatus::Failed, 0, reason};
}

QString problemText(PdfProblem problem)
{
    switch (problem) {
    case PdfProblem::NotPdf:
        return notPdfText;
    case PdfProblem::NeedsPassword:
        return passwordText;
    case PdfProblem::NoPages:
        return noPagesText;
    case PdfProblem::Unreadable:
    case PdfProblem::None:
        break;
    }
    return damagedText;
}

// Ghostscript's own outcome; empty when it produced something worth checking.
std::optional<JobOutcome> runOutcome(const GhostscriptRun &run)
{
    switch (run.end) {
    case RunEnd::Cancelled:
        return JobOutcome{JobStatus::Cancelled, 0, {}};
    case RunEnd::FailedToStart:
        return failed(cannotStartText);
    case RunEnd::Crashed:
        return failed(ghostscriptFailedText);
    case RunEnd::Exited:
        break;
    }
    return run.exitCode == 0 ? std::nullopt : std::optional(failed(ghostscriptFailedText));
}

// The source stays as it was, and nothing failed: the file just cannot be compressed safely.
std::optional<JobOutcome> restorationOutcome(const Restoration &restoration)
{
    switch (restoration.result) {
    case RestoreResult::NothingLost:
    case RestoreResult::Restored:
        return std::nullopt;
    case RestoreResult::Lost:
        return JobOutcome{JobStatus::KeptAsItWas, 0, lostFeatureText(restoration.lost)};
    case RestoreResult::Impossible:
        break;
    }
    return JobOutcome{JobStatus::KeptAsItWas, 0, cannotRestoreText};
}

JobOutcome replacementOutcome(const Replacement &replacement)
{
    switch (replacement.result) {
    case ReplacementResult::Replaced:
        return {JobStatus::Replaced, replacement.newSize, {}};
    case ReplacementResult::NotSmaller:
        return {JobStatus::KeptAsItWas, replacement.newSize, {}};
    case ReplacementResult::BackupNameTaken:
        return failed(backupTakenText);
    case ReplacementResult::Failed:
        break;
    }
    return failed(replaceFailedText);
}

// Removes Ghostscript's output when the job ends before handing it over for replacement.
class ScratchOutput
{
public:
    explicit ScratchOutput(QString path) : m_path(std::move(path)) {}
    ~ScratchOutput()
    {
        if (!m_handedOver && !m_path.isEmpty())
            QFile::remove(m_path);
    }
    ScratchOutput(const ScratchOutput &) = delete;
    ScratchOutput &operator=(const ScratchOutput &) = delete;
    const QString &path() const { return m_path; }

    // The replacement disposes of the output whatever it decides, so the guard stands down.
    const QString &handOver()
    {
        m_handedOver = true;
        return m_path;
    }

private:
    QString m_path;
    bool m_handedOver = false;
};

// Where Ghostscript's own scratch files go (TMPDIR): a folder of the calling thread's own, made
// at its first job and kept for the next, since a folder per job costs a mkdir and an rmdir for
// every file. A run that did not end by itself may have left files there; its folder goes with it.
class ThreadScratchFolder
{
public:
    static QString path()
    {
        std::optional<QTemporaryDir> &folder = current();
        if (!folder || !QFileInfo(folder->path()).isDir())
            folder.emplace();
        return folder->isValid() ? folder->path() : QString();
    }

    static void discard() { current().reset(); }

private:
    static std::optional<QTemporaryDir> &current()
    {
        thread_local std::optional<QTemporaryDir> folder;
        return folder;
    }
};

} // namespace

JobOutcome compressFile(const CompressionRequest &request, const std::atomic<bool> &deleteSource,
                        std::stop_token stop)
{
    const PdfCheck source = checkPdf(request.sourcePath);
    if (source.problem != PdfProblem::None)
        return failed(problemText(source.problem));
    const QString backup = backupNameFor(request.sourcePath);
    // Checked again when the result is put in place; failing now saves a useless run.
    if (!deleteSource.load() && QFileInfo::exists(backup))
        return failed(backupTakenText);

    const QString scratchFolder = ThreadScratchFolder::path();
    ScratchOutput output(createScratchOutput(request.sourcePath));
    if (scratchFolder.isEmpty() || output.path().isEmpty())
        return failed(notWritableText);

    const GhostscriptRun run =
        runGhostscript(request.ghostscript, ghostscriptArguments(request.pdfSettings, output.path(), request.sourcePath),
                       scratchFolder, stop);
    if (run.end != RunEnd::Exited)
        ThreadScratchFolder::discard();
    if (const std::optional<JobOutcome> ended = runOutcome(run))
        return *ended;

    // Ghostscript also exits 0 after turning unreadable input into a blank page.
    const PdfCheck result = checkPdf(output.path());
    if (result.problem != PdfProblem::None || result.pageCount != source.pageCount)
        return failed(badOutputText);

    ScratchOutput restored(createScratchOutput(request.sourcePath));
    if (restored.path().isEmpty())
        return failed(notWritableText);
    const Restoration restoration = restoreReaderFeatures(request.sourcePath, output.path(), restored.path());
    if (const std::optional<JobOutcome> kept = restorationOutcome(restoration))
        return *kept;
    if (stop.stop_requested())
        return {JobStatus::Cancelled, 0, {}};
    ScratchOutput &compressed = restoration.result == RestoreResult::Restored ? restored : output;
    return replacementOutcome(replaceSource(request.sourcePath, compressed.handOver(), backup, deleteSource.load()));
}

} // namespace tarvelo
