// The whole job for one file, from checking the source to putting the result in its place.
#include "batch/compressjob.h"

#include "batch/savingprediction.h"
#include "files/pathrules.h"
#include "files/replacement.h"
#include "files/scratchfiles.h"
#include "files/sourcefiles.h"
#include "ghostscript/ghostscript.h"
#include "ghostscript/ghostscriptrun.h"
#include "workprocess/pdfworker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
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

JobOutcome withSurvey(JobOutcome outcome, std::shared_ptr<const SurveyedPrediction> survey)
{
    outcome.survey = std::move(survey);
    return outcome;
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

JobReason hazardReason(RewriteHazard hazard)
{
    switch (hazard) {
    case RewriteHazard::Signed:
        return JobReason::Signed;
    case RewriteHazard::Layers:
        return JobReason::Layers;
    case RewriteHazard::Conformance:
    case RewriteHazard::None:
        break;
    }
    return JobReason::Conformance;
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
    case RunEnd::TimedOut:
        return failed(JobReason::TimedOut);
    case RunEnd::Exited:
        break;
    }
    return run.exitCode == 0 ? std::nullopt : std::optional(failed(JobReason::GhostscriptFailed));
}

// The work process's answer as parse reads it; empty when there is none.
template <typename Parse>
auto parsedAnswer(const PdfWorkAnswer &answer, Parse parse) -> decltype(parse(answer.body))
{
    if (answer.end != PdfWorkEnd::Answered)
        return std::nullopt;
    return parse(answer.body);
}

// Why the work process gave no answer that parses.
JobOutcome unansweredOutcome(PdfWorkEnd end)
{
    switch (end) {
    case PdfWorkEnd::Stopped:
        return stopped();
    case PdfWorkEnd::TooLarge:
        return failed(JobReason::TooLarge);
    case PdfWorkEnd::TimedOut:
        return failed(JobReason::TimedOut);
    case PdfWorkEnd::Answered: // with a body that is no answer
    case PdfWorkEnd::Crashed:
        break;
    }
    return failed(JobReason::PdfCrashed);
}

// Empty when the restored or compressed file may take the source's place. A file that cannot be
// compressed safely is kept as it was; nothing failed.
std::optional<JobOutcome> restorationOutcome(const Restoration &restoration)
{
    switch (restoration.result) {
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

JobOutcome replacementOutcome(const Replacement &replacement, const SourceFolder &folder, const QString &backupName)
{
    switch (replacement.result) {
    case ReplacementResult::Replaced:
        return {JobStatus::Replaced, replacement.newSize, JobReason::None, replacement.original,
                replacement.original == OriginalFate::KeptAsBackup ? folder.filePath(backupName) : QString()};
    case ReplacementResult::NotSmaller:
        return kept(JobReason::NotSmaller, replacement.newSize);
    case ReplacementResult::BackupNameTaken:
        // Another run compressed the file and kept its original while this one worked on it.
        return kept(JobReason::AlreadyCompressed);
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
std::optional<JobOutcome> mustStayAsItIs(const QString &listedPath, const OpenedSource &source,
                                         const QString &backupName)
{
    switch (source.problem()) {
    case OpenedSource::Problem::None:
        break;
    case OpenedSource::Problem::UnsafeLink:
        return kept(JobReason::UnsafeLink);
    case OpenedSource::Problem::NotFound:
        // Moved or deleted since it was listed: not to be taken for a damaged file.
        return failed(JobReason::NotFound);
    case OpenedSource::Problem::NameNotUtf8:
        return failed(JobReason::NameNotUtf8);
    }
    if (isBackupOfNeighbour(listedPath) || isBackupOfNeighbour(source.path()))
        return kept(JobReason::IsBackup);
    undoInterruptedBackup(source.folder(), source.name(), backupName);
    // Asked of the name, not of the file opened before that: the undo may have dropped a name.
    const std::optional<FileFacts> now = source.folder().factsOf(source.name());
    if (now && now->names > 1)
        return kept(JobReason::HardLink);
    return std::nullopt;
}

// What a dead run left behind is there before this run reaches the folder, so one sweep a folder
// is enough; sweeping for every job would read a folder of thousands of files thousands of times.
void removeAbandonedScratchFilesOnce(const SourceFolder &folder)
{
    static QMutex lock;
    static QSet<QString> swept;
    {
        const QMutexLocker locker(&lock);
        if (swept.contains(folder.path()))
            return;
        swept.insert(folder.path());
    }
    removeAbandonedScratchFiles(folder);
}

struct Job
{
    const CompressionRequest &request;
    OpenedSource &source;
    const QString &backupName;
    const std::atomic<bool> &deleteSource;
    std::stop_token stop;
    const PageProgressHandler &onPage;
    PdfWorker &worker; // holds the source parsed by its check, for restoring
    bool largeDocument; // its work process ends after the restoring rather than free the documents
};

QString workerProgram(const CompressionRequest &request)
{
    return request.pdfWorker.isEmpty() ? pdfWorkerBesideProgram() : request.pdfWorker;
}

// Ghostscript writes its output and the restored copy is written in a folder of this process's
// own; only the finished result is copied beside the source, through a descriptor.
JobOutcome compressInto(const Job &job, const PdfCheck &original, ScratchFile &beside,
                        const QString &privateFolder)
{
    const QString output = QDir(privateFolder).filePath(QStringLiteral("compressed.pdf"));
    const QString restored = QDir(privateFolder).filePath(QStringLiteral("restored.pdf"));
    const QString source = job.source.readablePath();
    const qint64 sourceSize = job.source.facts().size;
    const GhostscriptRun run = runGhostscript(
        job.request.ghostscript,
        ghostscriptArguments(job.request.pdfSettings, output, source, original.hasTwoColourPaletteImages),
        privateFolder, job.stop, job.onPage, job.request.ghostscriptTime.deadlineFor(sourceSize, original.pageCount));
    if (const std::optional<JobOutcome> ended = runOutcome(run))
        return *ended;
    if (!mightSaveEnough(sourceSize, output))
        return kept(JobReason::NotSmaller, sourceSize);

    // Both files are read in full to restore and compare.
    const QDeadlineTimer deadline =
        job.request.pdfWorkLimits.time.deadlineFor(sourceSize + QFileInfo(output).size(), original.pageCount);
    const PdfWorkAnswer answer =
        job.worker.ask({PdfWorkCommand::Restore, output, restored, {}, job.largeDocument}, deadline, job.stop);
    const std::optional<RestoreReply> reply = parsedAnswer(answer, parseRestoreReply);
    if (!reply)
        return unansweredOutcome(answer.end);
    // Ghostscript also exits 0 after turning unreadable input into a blank page.
    if (reply->output.problem != PdfProblem::None || reply->output.pageCount != original.pageCount)
        return failed(JobReason::GhostscriptBadOutput);
    if (const std::optional<JobOutcome> ended = restorationOutcome(reply->restoration))
        return *ended;
    if (job.stop.stop_requested())
        return stopped();
    return replacementOutcome(replaceSource(job.source, beside, restored, job.backupName, job.deleteSource.load()),
                              job.source.folder(), job.backupName);
}

// Files that Ghostscript's rewrite would break, or broke: their images may still be made smaller
// where they lie.
bool keptForWhatARewriteBreaks(const JobOutcome &outcome)
{
    if (outcome.status != JobStatus::KeptAsItWas)
        return false;
    switch (outcome.reason) {
    case JobReason::Conformance:
    case JobReason::Layers:
    case JobReason::TextChanged:
    case JobReason::LinksLost:
    case JobReason::OutlineLost:
    case JobReason::FormLost:
    case JobReason::PageLabelsLost:
    case JobReason::DocumentInfoLost:
    case JobReason::CannotRestore:
        return true;
    default:
        return false;
    }
}

// The source made smaller where it lies, as far as scope goes; empty where that saves less than
// leastSaving bytes or the least saving, or cannot be checked, which leaves the file to what comes
// next. The work process's source must be fresh from a check: one that served a restoring is used up.
std::optional<JobOutcome> shrunkInPlace(const Job &job, const PdfCheck &original, ScratchFile &beside,
                                        const QString &privateFolder, InPlaceScope scope, qint64 leastSaving = 0)
{
    const QString written = QDir(privateFolder).filePath(QStringLiteral("in-place.pdf"));
    const QDeadlineTimer deadline =
        job.request.pdfWorkLimits.time.deadlineFor(job.source.facts().size, original.pageCount);
    const PdfWorkCommand command =
        scope == InPlaceScope::Images ? PdfWorkCommand::ShrinkImages : PdfWorkCommand::PackInPlace;
    const PdfWorkAnswer answer =
        job.worker.ask({command, {}, written, job.request.pdfSettings}, deadline, job.stop);
    const std::optional<InPlaceResult> reply = parsedAnswer(answer, parseInPlaceReply);
    if (!reply)
        return unansweredOutcome(answer.end);
    if (reply->check.result == RestoreResult::Stopped || job.stop.stop_requested())
        return stopped();
    if (!reply->written || reply->check.result != RestoreResult::Restored
        || QFileInfo(written).size() > job.source.facts().size - leastSaving) {
        QFile::remove(written); // Ghostscript may follow, and the disk holds both files otherwise
        return std::nullopt;
    }
    JobOutcome outcome = replacementOutcome(
        replaceSource(job.source, beside, written, job.backupName, job.deleteSource.load()), job.source.folder(),
        job.backupName);
    if (outcome.status != JobStatus::Replaced)
        return outcome.reason == JobReason::NotSmaller ? std::nullopt : std::optional(outcome);
    outcome.route = scope == InPlaceScope::Images ? ResultRoute::ImagesInPlace : ResultRoute::PackedInPlace;
    return outcome;
}

// A second check of the source, for the work that follows one that used the first up: the images
// in place after Ghostscript's restoring, Ghostscript after packing. False when the check does not
// find the file as before.
bool checkedAgain(const Job &job, const PdfCheck &original)
{
    const PdfWorkAnswer answer =
        job.worker.ask({PdfWorkCommand::CheckSource, job.source.readablePath(), {}},
                       job.request.pdfWorkLimits.time.deadlineFor(job.source.facts().size, 0), job.stop);
    const std::optional<PdfCheck> check = parsedAnswer(answer, parseCheckReply);
    return check && check->problem == PdfProblem::None && check->pageCount == original.pageCount;
}

// Writing the source anew first where the saving lies in how it stores its objects; Ghostscript
// where that saved less than predicted of Ghostscript, or where the saving lies elsewhere.
JobOutcome packedOrCompressed(const Job &job, const PdfCheck &original, ScratchFile &beside,
                              const QString &privateFolder, const SavingPrediction &prediction, bool packFirst)
{
    if (packFirst) {
        if (std::optional<JobOutcome> packed = shrunkInPlace(job, original, beside, privateFolder,
                                                             InPlaceScope::ImagesAndObjects, prediction.bytes()))
            return *packed;
        if (!checkedAgain(job, original))
            return kept(JobReason::CannotRestore);
    }
    return compressInto(job, original, beside, privateFolder);
}

} // namespace

bool isLargeDocument(qint64 bytes, int pages)
{
    return pages > pagesOfALargeDocument || bytes > bytesOfALargeDocument;
}

bool mightSaveEnough(qint64 sourceSize, const QString &ghostscriptOutput)
{
    const qint64 outputSize = QFileInfo(ghostscriptOutput).size();
    return savesEnough(sourceSize, qint64(double(outputSize) * leastRestoredShare));
}

namespace {

// The job from the source check on: the surveys, Ghostscript and what comes of its result.
JobOutcome compressSource(const CompressionRequest &request, const std::atomic<bool> &deleteSource,
                          std::stop_token stop, JobSlot &slot, const PageProgressHandler &onPage,
                          OpenedSource &source, const QString &backupName)
{
    const QString privateFolder = slot.scratchFolder();
    // Also when the job throws: the next one must not find this one's files.
    const auto emptied = qScopeGuard([&slot] { slot.emptyScratchFolder(); });
    if (!source.keepReadableCopyIn(privateFolder))
        return failed(JobReason::NotWritable);
    PdfWorker &worker = slot.pdfWork.workerFor(workerProgram(request), request.pdfWorkLimits.memoryBytes);
    const PdfWorkAnswer answer =
        worker.ask({PdfWorkCommand::CheckSource, source.readablePath(), {}},
                   request.pdfWorkLimits.time.deadlineFor(source.facts().size, 0), stop);
    const std::optional<PdfCheck> original = parsedAnswer(answer, parseCheckReply);
    if (!original)
        return unansweredOutcome(answer.end);
    const bool large = isLargeDocument(source.facts().size, original->pageCount);
    if (large)
        slot.pdfWork.replaceAfterThisJob();
    if (original->problem != PdfProblem::None)
        return failed(problemReason(original->problem));
    if (original->hazard == RewriteHazard::Signed)
        return kept(JobReason::Signed);
    const auto surveyed = std::make_shared<const SurveyedPrediction>(
        SurveyedPrediction{original->survey, predictSaving(original->survey, request.pdfSettings)});
    const bool ghostscriptMayRewrite = original->hazard == RewriteHazard::None;
    const bool imagesMayShrink = worthShrinkingImagesInPlace(surveyed->prediction);
    if (!ghostscriptMayRewrite && !imagesMayShrink)
        return withSurvey(kept(hazardReason(original->hazard)), surveyed);
    if (ghostscriptMayRewrite && !request.alwaysRunGhostscript && !worthAGhostscriptRun(surveyed->prediction))
        return withSurvey(kept(JobReason::NothingToGain), surveyed);

    removeAbandonedScratchFilesOnce(source.folder());
    ScratchFile beside(source.folder(), source.name());
    if (privateFolder.isEmpty() || beside.name().isEmpty())
        return withSurvey(failed(JobReason::NotWritable), surveyed);
    const bool packFirst =
        ghostscriptMayRewrite && !request.alwaysRunGhostscript && savingLiesInStorage(surveyed->prediction);
    // Images alone made smaller in place, where Ghostscript must not rewrite or its result was
    // thrown away; packing first has tried them already. A process that ends after the restoring
    // could not serve this route after it.
    const bool imagesAlone = imagesMayShrink && !packFirst;
    const Job job{request, source, backupName, deleteSource, stop, onPage, worker, large && !imagesAlone};
    JobOutcome outcome = ghostscriptMayRewrite
        ? packedOrCompressed(job, *original, beside, privateFolder, surveyed->prediction, packFirst)
        : kept(hazardReason(original->hazard));
    if (imagesAlone && keptForWhatARewriteBreaks(outcome) && (!ghostscriptMayRewrite || checkedAgain(job, *original)))
        outcome = shrunkInPlace(job, *original, beside, privateFolder, InPlaceScope::Images).value_or(outcome);
    return withSurvey(unlessDiskFull(outcome, {source.folder().path(), privateFolder}), surveyed);
}

// Outcomes that another run would repeat while the file, the preset and Ghostscript stay the same.
bool settlesTheFile(const JobOutcome &outcome)
{
    switch (outcome.reason) {
    case JobReason::None:
        return outcome.status == JobStatus::Replaced;
    case JobReason::NotSmaller:
    case JobReason::LinksLost:
    case JobReason::OutlineLost:
    case JobReason::FormLost:
    case JobReason::PageLabelsLost:
    case JobReason::DocumentInfoLost:
    case JobReason::TextChanged:
    case JobReason::NothingToGain:
    case JobReason::Conformance:
    case JobReason::Layers:
        return true;
    default:
        return false;
    }
}

// The stamp of the file at path in this run's terms; empty where no memory is asked for.
QByteArray runStampOf(const CompressionRequest &request, const QString &path)
{
    if (!request.earlierRuns || request.alwaysRunGhostscript)
        return {};
    return runStamp(path, request.pdfSettings + u' ' + QCoreApplication::applicationVersion(), request.ghostscript);
}

} // namespace

JobOutcome compressFile(const CompressionRequest &request, const std::atomic<bool> &deleteSource,
                        std::stop_token stop, const PageProgressHandler &onPage)
{
    JobSlot ownSlot;
    return compressFile(request, deleteSource, stop, ownSlot, onPage);
}

JobOutcome compressFile(const CompressionRequest &request, const std::atomic<bool> &deleteSource,
                        std::stop_token stop, JobSlot &slot, const PageProgressHandler &onPage)
{
    // A link stays as it is; the file it leads to is compressed in its own folder, and from here on
    // is reached only through the descriptors opened now.
    OpenedSource source(request.sourcePath);
    const QString backupName = QFileInfo(backupNameFor(source.path())).fileName();
    if (const std::optional<JobOutcome> stays = mustStayAsItIs(request.sourcePath, source, backupName))
        return *stays;
    // An earlier run kept the original under that name, so this file is its result; the name is
    // checked again when the result is put in place, since it is never overwritten.
    if (!deleteSource.load() && source.folder().factsOf(backupName))
        return kept(JobReason::AlreadyCompressed);
    // A name near the limit has no room for "_old": a shortened backup name would no longer
    // tell which file it belongs to, nor that this one was compressed.
    if (!deleteSource.load() && fileNameLength(backupName) > longestFileName)
        return kept(JobReason::NameTooLong);
    const QByteArray stamp = runStampOf(request, source.path());
    if (!stamp.isEmpty() && request.earlierRuns->remembers(stamp))
        return kept(JobReason::TriedBefore);
    JobOutcome outcome = compressSource(request, deleteSource, stop, slot, onPage, source, backupName);
    if (settlesTheFile(outcome)) {
        // A result is the file at the source's path now, with its own stamp.
        const QByteArray settled = outcome.status == JobStatus::Replaced ? runStampOf(request, source.path()) : stamp;
        if (!settled.isEmpty())
            request.earlierRuns->remember(settled);
    }
    return outcome;
}

} // namespace tarvelo
