// Safe replacement of a source PDF by its compressed copy: the durable swap into place.
#pragma once

#include "files/originalfate.h"
#include "files/scratchfiles.h"
#include "files/sourcefolder.h"

#include <QString>
#include <QtGlobal>

namespace tarvelo {

enum class ReplacementResult {
    Replaced,        // the compressed file is at the source path
    NotSmaller,      // the compressed file did not save enough and was dropped; the source is as it was
    BackupNameTaken, // something already has the backup name; nothing was touched
    Failed,          // a file-system step failed; every file is as it was
};

struct Replacement
{
    ReplacementResult result = ReplacementResult::Failed;
    qint64 newSize = 0; // bytes at the source path afterwards, for Replaced and NotSmaller
    QString error;      // the system's short English reason, for Failed
    OriginalFate original = OriginalFate::Untouched;
};

// Whether a result is worth its source's place: it must save at least 5% of the source. A second
// run over its own results saved up to 4.7% of a file (links and bookmarks carried over are packed
// anew each time), so anything less would be rewritten by every run over the same files; and a
// first run that gained less was within that same noise on the documents measured. Some files do
// shrink far more a second time and are replaced again (a smooth photo that the screen preset
// downsamples is stored losslessly, and only the next run makes it a JPEG: bench/second_run.sh).
constexpr qint64 leastSavingPercent = 5;

constexpr bool savesEnough(qint64 sourceSize, qint64 resultSize)
{
    const qint64 saved = sourceSize - resultSize;
    return saved > 0 && saved * 100 >= sourceSize * leastSavingPercent;
}

// Puts the bytes of `compressed` (a finished file in a folder of this process's own) in the place
// of `source`, through `beside`, the scratch file the job made for it beside the source. With
// deleteSource the original goes away; otherwise it is kept under `backupName` (the caller's
// "<name>_old.pdf") in the source's folder. At every moment the original is reachable under the
// source's name or the backup name, no other existing file is overwritten, and `compressed` and
// `beside` are gone afterwards in every case. Nothing is written, renamed or removed through a
// link: a name in the source's folder that no longer holds the file the job opened is left alone.
// The result takes the original's owner, group and mode, and its data and the folder's new
// entries are flushed to disk, so a power cut right after cannot empty the source.
Replacement replaceSource(OpenedSource &source, ScratchFile &beside, const QString &compressed,
                          const QString &backupName, bool deleteSource);

} // namespace tarvelo
