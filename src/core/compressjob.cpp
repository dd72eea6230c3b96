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

JobReason lostFeatureReason(ReaderFeature feature)
{
    switch (feature) {
    case ReaderFeature::Links:
    case ReaderFeature::NamedDestinations:
        return JobReason::LinksLost;
    case ReaderFeature::Outline:
        return JobReason::OutlineLost;
    case ReaderFeature::FormFields:
        return JobReason::FormLost;
    case ReaderFeature::PageLabels:
        return JobReason::PageLabelsLost;
    case ReaderFeature::DocumentInfo:
        break;
    }
    return JobReason::DocumentInfoLost;
}

JobOutcome failed(JobReason reason)
{
    return {JobStatus::Failed, 0, reason};
}

JobOutcome stopped()
{
    return {JobStatus::Cancelled, 0, JobReason::None};
}

JobOutcome kept(JobReason reason, qint64 resultSize = 0)
{
    return {JobStatus::KeptAsItWas, resultSize, reason};
}

JobReason problemReason(PdfProblem problem)
{
    switch (problem) {
    case PdfProblem::NotPdf:
        return JobReason::NotPdf;
    case PdfProblem::NeedsPassword:
        return JobReason::NeedsPassword;
    case PdfProblem::NoPages:
        return JobReason::NoPages;
    case PdfProblem::Unreadable:
    case PdfProblem::None:
        break;
    }
    return JobReason::Damaged;
}

// Ghostscript's own outcome; empty when it produced something worth checking.
std::optional<JobOutcome> runOutcome(const GhostscriptRun &run)
{
    switch (run.end) {
    case RunEnd::Cancelled:
        return stopped();
    case RunEnd::FailedToStart:
        return failed(JobReason::GhostscriptNotStarted);
    case RunEnd::Crashed:
        return failed(JobReason::GhostscriptFailed);
    case RunEnd::Exited:
        break;
    }
    return run.exitCode == 0 ? std::nullopt : std::optional(failed(JobReason::GhostscriptFailed));
}

// Empty when the restored or compressed file may take the source's place. A file that cannot be
// compressed safely is kept as it was; nothing failed.
std::optional<JobOutcome> restorationOutcome(const Restoration &restoration)
{
    switch (restoration.result) {
    case RestoreResult::NothingLost:
    case RestoreResult::Restored:
        return std::nullopt;
    case RestoreResult::Lost:
        return kept(lostFeatureReason(restoration.lost));
    case RestoreResult::Stopped:
        return stopped();
    case RestoreResult::Impossible:
        break;
    }
    return kept(JobReason::CannotRestore);
}

JobOutcome replacementOutcome(const Replacement &replacement)
{
    switch (replacement.result) {
    case ReplacementResult::Replaced:
        return {JobStatus::Replaced, replacement.newSize, JobReason::None};
    case ReplacementResult::NotSmaller:
        return kept(JobReason::NotSmaller, replacement.newSize);
    case ReplacementResult::BackupNameTaken:
        return failed(JobReason::BackupNameTaken);
    case ReplacementResult::Failed:
        break;
    }
    return failed(JobReason::ReplaceFailed);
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
                        std::stop_token stop, const PageProgressHandler &onPage)
{
    const PdfCheck source = checkPdf(request.sourcePath);
    if (source.problem != PdfProblem::None)
        return failed(problemReason(source.problem));
    const QString backup = backupNameFor(request.sourcePath);
    // Checked again when the result is put in place; failing now saves a useless run.
    if (!deleteSource.load() && QFileInfo::exists(backup))
        return failed(JobReason::BackupNameTaken);

    const QString scratchFolder = ThreadScratchFolder::path();
    ScratchOutput output(createScratchOutput(request.sourcePath));
    if (scratchFolder.isEmpty() || output.path().isEmpty())
        return failed(JobReason::NotWritable);

    const GhostscriptRun run =
        runGhostscript(request.ghostscript, ghostscriptArguments(request.pdfSettings, output.path(), request.sourcePath),
                       scratchFolder, stop, onPage);
    if (run.end != RunEnd::Exited)
        ThreadScratchFolder::discard();
    if (const std::optional<JobOutcome> ended = runOutcome(run))
        return *ended;

    // Ghostscript also exits 0 after turning unreadable input into a blank page.
    const PdfCheck result = checkPdf(output.path());
    if (result.problem != PdfProblem::None || result.pageCount != source.pageCount)
        return failed(JobReason::GhostscriptBadOutput);

    ScratchOutput restored(createScratchOutput(request.sourcePath));
    if (restored.path().isEmpty())
        return failed(JobReason::NotWritable);
    const Restoration restoration = restoreReaderFeatures(request.sourcePath, output.path(), restored.path(), stop);
    if (const std::optional<JobOutcome> ended = restorationOutcome(restoration))
        return *ended;
    if (stop.stop_requested())
        return stopped();
    ScratchOutput &compressed = restoration.result == RestoreResult::Restored ? restored : output;
    return replacementOutcome(replaceSource(request.sourcePath, compressed.handOver(), backup, deleteSource.load()));
}

} // namespace tarvelo
