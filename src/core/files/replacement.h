// Safe replacement of a source PDF by its compressed copy: the durable swap into place, and the
// rename primitives that make each step atomic.
#pragma once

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
};

// Whether a result is worth its source's place: it must save at least 5% of the source. A second
// run over its own results saved up to 4% of a file (links and bookmarks carried over are packed
// anew each time), so anything less would be rewritten by every run over the same files; and a
// first run that gained less was within that same noise on the documents measured.
constexpr qint64 leastSavingPercent = 5;

constexpr bool savesEnough(qint64 sourceSize, qint64 resultSize)
{
    const qint64 saved = sourceSize - resultSize;
    return saved > 0 && saved * 100 >= sourceSize * leastSavingPercent;
}

// Puts `compressed` (a finished scratch output) in the place of `source`. With deleteSource
// the original goes away; otherwise it is kept under `backup` (the caller's "<name>_old.pdf").
// At every moment the original is reachable under the source path or the backup name, no
// other existing file is overwritten, and `compressed` is gone afterwards in every case.
// The compressed file takes the original's owner, group and permissions, and its data and the
// folder's new entries are flushed to disk, so a power cut right after cannot empty the source.
Replacement replaceSource(const QString &source, const QString &compressed, const QString &backup,
                          bool deleteSource);

// Atomically renames `from` to `to`, replacing a file at `to`.
bool renameReplacing(const QString &from, const QString &to, QString *error = nullptr);

// Renames `from` to `to` but fails, touching nothing, when anything exists at `to`.
bool renameNoReplace(const QString &from, const QString &to, QString *error = nullptr);

} // namespace tarvelo
