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

// "replaced 2048 1024 /path/a.pdf": outcome word, bytes before, bytes after, path (-1 for unknown
// bytes). The path's control characters and backslashes are written \n, \t, \xHH and \\; on
// Windows backslashes are its separators.
QByteArray resultLine(const FileEnd &end, PathSyntax syntax = platformPathSyntax());
// {"outcome":…,"reason":…,"before":…,"after":…,"path":…}; reason and unknown bytes are null.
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
