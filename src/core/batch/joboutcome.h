// What became of one file's compression job, and the one table that names each reason: a stable
// English keyword for scripts and the short Japanese text of the window's result column.
#pragma once

#include "files/originalfate.h"
#include "batch/savingprediction.h"

#include <QMetaType>
#include <QString>

#include <memory>

namespace tarvelo {

enum class JobStatus {
    Replaced,    // the compressed file is at the source path
    KeptAsItWas, // not smaller, would lose what readers rely on, or must not be
                 // replaced (a hard link, a backup): the source was left untouched
    Failed,      // nothing changed; the reason says why
    Cancelled,   // the batch was stopped before the job ended; nothing changed
};

enum class JobReason {
    None,
    // Kept as it was
    NotSmaller,
    LinksLost,
    OutlineLost,
    FormLost,
    PageLabelsLost,
    DocumentInfoLost,
    TextChanged, // a page's searchable text would read differently
    CannotRestore,
    HardLink, // replacing it would split its names: the others would keep the old bytes
    IsBackup, // the kept original of a file beside it, from an earlier run
    UnsafeLink, // reached through a link that someone else could have pointed anywhere
    // Kept before Ghostscript runs: a rewrite would break what the source promises
    Signed,      // a signature would no longer cover the file
    Layers,      // Ghostscript drops optional content, so layers would switch nothing
    Conformance, // a declared PDF/A, PDF/UA or PDF/X conformance would become false
    AlreadyCompressed, // its backup name is taken: an earlier run compressed it and kept the original there
    NothingToGain, // its survey predicts that Ghostscript cannot save the least saving, so it did not run
    TriedBefore, // unchanged since an earlier run kept it after Ghostscript or made it with Ghostscript
    NameTooLong, // its backup name would be longer than the file system allows
    // Failed
    NotFound,
    NotPdf,
    Damaged,
    NeedsPassword,
    NoPages,
    NotWritable,
    GhostscriptNotStarted,
    GhostscriptFailed,
    GhostscriptBadOutput,
    ReplaceFailed,
    DiskFull,
    PdfCrashed, // the PDF work process crashed, aborted or answered nonsense on this file
    TooLarge,   // the file needs more memory than a job may take
    TimedOut,   // checking, restoring or Ghostscript ran past the time the file's size allows
    NameNotUtf8, // the path had lost the bytes of a name that are no UTF-8 (a desktop drop reads them as U+FFFD)
    InternalError, // stays last: tests walk the reasons up to it
};

// How a replaced file was made smaller.
enum class ResultRoute {
    Ghostscript,
    ImagesInPlace, // only its images made smaller, every other object kept: a file Ghostscript must not rewrite
    PackedInPlace, // its objects packed into object streams and its larger images made smaller, without Ghostscript
};

struct JobOutcome
{
    JobStatus status = JobStatus::Failed;
    qint64 newSize = 0; // bytes at the source path, for Replaced
    JobReason reason = JobReason::None;
    OriginalFate original = OriginalFate::Untouched;
    QString backupPath = {}; // where the original was kept, for KeptAsBackup: beside the file behind any links
    std::shared_ptr<const SurveyedPrediction> survey = {}; // for a source that was surveyed
    ResultRoute route = ResultRoute::Ghostscript; // for Replaced
};

// "replaced", "kept", "failed" or "stopped".
QString statusWord(JobStatus status);
// "untouched", "deleted", "backup" or "moved-away".
QString originalFateWord(OriginalFate original);
// e.g. "not-pdf"; empty for None.
QString reasonKeyword(JobReason reason);
// "ghostscript", "images-in-place" or "packed-in-place".
QString routeKeyword(ResultRoute route);
// e.g. "PDFでない"; empty for None.
QString reasonText(JobReason reason);
// Why a file was kept, in a sentence, where the short text alone leaves it open (元のまま stands
// for a run that saved too little and for a run not made); empty for the others.
QString reasonExplanation(JobReason reason);

} // namespace tarvelo

Q_DECLARE_METATYPE(tarvelo::JobOutcome)
