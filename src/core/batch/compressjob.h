// The whole job for one file: check the source, run Ghostscript into a scratch file, check
// the result, and put it in the source's place.
#pragma once

#include "batch/joboutcome.h"
#include "ghostscript/ghostscriptrun.h"
#include "pdf/pdfworker.h"

#include <QString>
#include <atomic>
#include <stop_token>

namespace tarvelo {

// Ghostscript took at most 40 s for a corpus file (the 1,400-page R manual; 30 ms per page at
// most, 1.5 s per MiB of the image-heavy ones); these are several times each, so only a run that
// makes no headway is ended.
inline constexpr TimeAllowance ghostscriptTimeAllowance{std::chrono::seconds(120), std::chrono::milliseconds(500),
                                                        std::chrono::seconds(10)};

struct CompressionRequest
{
    QString ghostscript; // absolute path of the executable found at start-up
    QString pdfSettings; // e.g. "/ebook"; may be empty
    QString sourcePath; // as listed: a link is followed, and the file it leads to is compressed
    QString pdfWorker = {}; // the PDF work process's executable; empty for the one beside the program
    PdfWorkLimits pdfWorkLimits = {};
    TimeAllowance ghostscriptTime = ghostscriptTimeAllowance;
};

// deleteSource is read when the result is put in place, so a change made while the job
// runs still applies. Every failure leaves the source byte-identical at its path. The source's
// checks and restoring run in a PDF work process of the job's own, within its limits. A file with
// other names (hard links) or that is the backup of a file beside it is kept as it is. onPage
// hears of Ghostscript's pages as it starts them.
JobOutcome compressFile(const CompressionRequest &request, const std::atomic<bool> &deleteSource,
                        std::stop_token stop, const PageProgressHandler &onPage = {});

} // namespace tarvelo
