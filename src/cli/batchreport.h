// What the windowless batch writes: a line per file as it ends, the totals, and a live progress line.
#pragma once

#include "batch/batchsummary.h"
#include "batch/joboutcome.h"
#include "pathlist.h"

#include <QByteArray>
#include <QString>

namespace tarvelo::cli {

// One file's end: its path as given, its bytes when listed (-1 when unknown) and its outcome.
struct FileEnd
{
    QString path;
    qint64 bytesBefore;
    JobOutcome outcome;
};

// The bytes at the path after the job: the new size when replaced, else those it had.
qint64 bytesAfter(const FileEnd &end);

// "replaced 2048 1024 deleted /path/a.pdf": outcome word, bytes before, bytes after (-1 when
// unknown), what became of the original, path; with the original kept,
// "replaced 2048 1024 backup /path/a.pdf<TAB>/path/a_old.pdf". A path's control characters, its
// bytes that are no UTF-8 and its backslashes are written \n, \t, \xHH and \\ (on Windows
// backslashes are its separators, and names always UTF-16), so a tab never belongs to a path.
QByteArray resultLine(const FileEnd &end, PathSyntax syntax = platformPathSyntax());
// {"outcome":…,"reason":…,"before":…,"after":…,"original":…,"path":…,"path_bytes":…,"backup":…,
// "backup_bytes":…}; reason, unknown bytes and a backup that was not made are null. A path whose
// bytes are no UTF-8 is given as the plain line writes it, with its exact bytes in base64 beside
// it; otherwise as it is, with null beside it.
QByteArray resultJsonLine(const FileEnd &end, PathSyntax syntax = platformPathSyntax());
// "tarvelo: kept (not-smaller): /path/a.pdf" for an outcome with a reason, for people reading
// the plain lines; empty otherwise.
QByteArray reasonNote(const FileEnd &end, PathSyntax syntax = platformPathSyntax());

// "tarvelo: 59 files: 45 replaced, 14 kept, 0 failed; 192500000 → 144000000 bytes (48500000 saved, 25%)";
// files that were stopped count, without their bytes.
QByteArray summaryLine(const BatchTally &totals);

// "[12/59] 2 running", redrawn in place on a terminal.
QByteArray progressLine(int ended, int total, int running);

} // namespace tarvelo::cli
