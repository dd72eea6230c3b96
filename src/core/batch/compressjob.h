// The whole job for one file: check the source, run Ghostscript into a scratch file, check
// the result, and put it in the source's place.
#pragma once

#include "batch/joboutcome.h"
#include "batch/runmemory.h"
#include "batch/jobslot.h"
#include "ghostscript/ghostscriptrun.h"
#include "workprocess/pdfworker.h"

#include <QString>
#include <atomic>
#include <stop_token>

namespace tarvelo {

// Ghostscript on the corpus's slowest files, in CPU and in wall time while the two cores ran 18
// processes: LilyPond's notation manual (29 MB, 930 pages) 76 s and 1,030 s (0.08 s a page of CPU),
// the photographs of hvfloat (7 MB, 137 pages) 24.5 s and 498 s (3.5 s a MiB of CPU); the Octave
// manual (1,158 pages) 7.3 s, the maps of mercatormap (25 MB) 4.9 s of CPU. The limits here are
// 1,890 s and 497 s for the first two: a run is ended only when it makes no headway even on a
// machine that busy, at about ten times what the work needs on an idle one.
inline constexpr TimeAllowance ghostscriptTimeAllowance{std::chrono::seconds(120), std::chrono::seconds(1),
                                                        std::chrono::seconds(30)};

// The smallest a restored file can come out, as a share of Ghostscript's output: restoring repacks
// what it carries over in object streams, which made the 59 files of the benchmark corpus 0.842
// to 1.0 times Ghostscript's output (bench/restoring.cpp), the least on a file of 74 KB. Rounded
// down to leave room for documents unlike the corpus's.
inline constexpr double leastRestoredShare = 0.8;

// Restoring and comparing are the program's costliest work, and wasted on a result that would
// be kept as not smaller anyway.
bool mightSaveEnough(qint64 sourceSize, const QString &ghostscriptOutput);

// A process's heap keeps much of what it freed, so after a large document the slot's process is
// replaced rather than holding that memory for the rest of the batch. The corpus's checks and
// restoring needed 0.26 MB (the Octave manual) to 0.78 MB (LilyPond's notation manual) a page and
// 3.6 to 8.6 ms of CPU a page: past 256 pages that is some 65 MB or more and a second of CPU,
// against about 55 ms of CPU for a fresh process's start.
inline constexpr int pagesOfALargeDocument = 256;
inline constexpr qint64 bytesOfALargeDocument = qint64(64) << 20;

bool isLargeDocument(qint64 bytes, int pages);

struct CompressionRequest
{
    QString ghostscript; // absolute path of the executable found at start-up
    QString pdfSettings; // e.g. "/ebook"; may be empty
    QString sourcePath; // as listed: a link is followed, and the file it leads to is compressed
    QString pdfWorker = {}; // the PDF work process's executable; empty for the one beside the program
    PdfWorkLimits pdfWorkLimits = {};
    TimeAllowance ghostscriptTime = ghostscriptTimeAllowance;
    // Runs Ghostscript on a source even where its survey predicts too small a saving, or an
    // earlier run tried it.
    bool alwaysRunGhostscript = false;
    // Where a source that an earlier run settled is found, and this run's settled files go.
    RunMemory *earlierRuns = nullptr;
};

// deleteSource is read when the result is put in place, so a change made while the job
// runs still applies. Every failure leaves the source byte-identical at its path. The source's
// checks and restoring run in the PDF work process of the job's slot, within the request's limits,
// and Ghostscript writes in the slot's scratch folder;
// a process that fails costs only its own job. A file with other names (hard links) or that is the
// backup of a file beside it is kept as it is. onPage hears of Ghostscript's pages as it starts them.
JobOutcome compressFile(const CompressionRequest &request, const std::atomic<bool> &deleteSource,
                        std::stop_token stop, JobSlot &slot, const PageProgressHandler &onPage = {});
// The same in a slot of the job's own.
JobOutcome compressFile(const CompressionRequest &request, const std::atomic<bool> &deleteSource,
                        std::stop_token stop, const PageProgressHandler &onPage = {});

} // namespace tarvelo
