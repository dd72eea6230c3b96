// The whole job for one file, from checking the source to putting the result in its place.
#include "batch/compressjob.h"

#include "files/pathrules.h"
#include "files/replacement.h"
#include "files/scratchfiles.h"
#include "files/sourcefiles.h"
#include "ghostscript/ghostscript.h"
#include "ghostscript/ghostscriptrun.h"
#include "pdf/pdfcheck.h"
#include "pdf/restoration.h"

#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStorageInfo>
#include <QStringList>
#include <algorithm>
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
    case RestoreResult::TextChanged:
        return kept(JobReason::TextChanged);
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

// Less room than this after a failed step means the step failed for want of room: Ghostscript
// and qpdf write in blocks of a few kilobytes, so the last one that did not fit leaves less.
constexpr qint64 roomOfAFullDisk = 64 * 1024;

bool volumeIsFull(const QString &folder)
{
    const QStorageInfo volume(folder);
    return volume.isValid() && volume.bytesAvailable() < roomOfAFullDisk;
}

// Asked while the job's scratch files still hold their room, since removing them frees it.
JobOutcome unlessDiskFull(const JobOutcome &outcome, const QStringList &folders)
{
    const bool broke = outcome.status == JobStatus::Failed || outcome.reason == JobReason::CannotRestore;
    if (broke && std::any_of(folders.begin(), folders.end(), volumeIsFull))
        return failed(JobReason::DiskFull);
    return outcome;
}

// Files whose replacement would do harm, kept before anything is read.
std::optional<JobOutcome> mustStayAsItIs(const QString &listedPath, const QString &source, const QString &backup)
{
    if (isBackupOfNeighbour(listedPath) || isBackupOfNeighbour(source))
        return kept(JobReason::IsBackup);
    undoInterruptedBackup(source, backup);
    if (hasOtherNames(source))
        return kept(JobReason::HardLink);
    return std::nullopt;
}

// What a dead run left behind is there before this run reaches the folder, so one sweep a folder
// is enough; sweeping for every job would read a folder of thousands of files thousands of times.
void removeAbandonedScratchFilesOnce(const QString &folder)
{
    static QMutex lock;
    static QSet<QString> swept;
    {
        const QMutexLocker locker(&lock);
        if (swept.contains(folder))
            return;
        swept.insert(folder);
    }
    removeAbandonedScratchFiles(folder);
}

struct Job
{
    const CompressionRequest &request;
    const QString &source; // the file behind the listed path
    const QString &backup;
    const std::atomic<bool> &deleteSource;
    std::stop_token stop;
    const PageProgressHandler &onPage;
};

JobOutcome compressInto(const Job &job, const PdfCheck &original, ScratchFile &output, ScratchFile &restored,
                        const QString &scratchFolder)
{
    if (scratchFolder.isEmpty() || output.path().isEmpty() || restored.path().isEmpty())
        return failed(JobReason::NotWritable);
    const GhostscriptRun run = runGhostscript(
        job.request.ghostscript, ghostscriptArguments(job.request.pdfSettings, output.path(), job.source),
        scratchFolder, job.stop, job.onPage);
    if (const std::optional<JobOutcome> ended = runOutcome(run))
        return *ended;

    // Ghostscript also exits 0 after turning unreadable input into a blank page.
    const PdfCheck result = checkPdf(output.path());
    if (result.problem != PdfProblem::None || result.pageCount != original.pageCount)
        return failed(JobReason::GhostscriptBadOutput);

    const Restoration restoration = restoreReaderFeatures(job.source, output.path(), restored.path(), job.stop);
    if (const std::optional<JobOutcome> ended = restorationOutcome(restoration))
        return *ended;
    if (job.stop.stop_requested())
        return stopped();
    ScratchFile &compressed = restoration.result == RestoreResult::Restored ? restored : output;
    return replacementOutcome(replaceSource(job.source, compressed.handOver(), job.backup, job.deleteSource.load()));
}

} // namespace

JobOutcome compressFile(const CompressionRequest &request, const std::atomic<bool> &deleteSource,
                        std::stop_token stop, const PageProgressHandler &onPage)
{
    // A link stays as it is; the file it leads to is compressed in its own folder.
    const QString source = fileBehind(request.sourcePath);
    // Moved or deleted since it was listed: not to be taken for a damaged file.
    if (!QFileInfo::exists(source))
        return failed(JobReason::NotFound);
    const QString backup = backupNameFor(source);
    if (const std::optional<JobOutcome> stays = mustStayAsItIs(request.sourcePath, source, backup))
        return *stays;
    const PdfCheck original = checkPdf(source);
    if (original.problem != PdfProblem::None)
        return failed(problemReason(original.problem));
    // Checked again when the result is put in place; failing now saves a useless run.
    if (!deleteSource.load() && QFileInfo::exists(backup))
        return failed(JobReason::BackupNameTaken);

    const QString folder = QFileInfo(source).absolutePath();
    removeAbandonedScratchFilesOnce(folder);
    // A folder per job, not per thread: a thread's own would outlive the run when the program ends,
    // since its end does not wait for a thread's last destructors.
    const GhostscriptScratchFolder ghostscriptFolder;
    const QString &scratchFolder = ghostscriptFolder.path();
    ScratchFile output(source);
    ScratchFile restored(source);
    const Job job{request, source, backup, deleteSource, stop, onPage};
    return unlessDiskFull(compressInto(job, original, output, restored, scratchFolder), {folder, scratchFolder});
}

} // namespace tarvelo
