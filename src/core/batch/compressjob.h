// The whole job for one file: check the source, run Ghostscript into a scratch file, check
// the result, and put it in the source's place.
#pragma once

#include "batch/joboutcome.h"
#include "ghostscript/ghostscriptrun.h"

#include <QString>
#include <atomic>
#include <stop_token>

namespace tarvelo {

struct CompressionRequest
{
    QString ghostscript; // absolute path of the executable found at start-up
    QString pdfSettings; // e.g. "/ebook"; may be empty
    QString sourcePath; // as listed: a link is followed, and the file it leads to is compressed
};

// deleteSource is read when the result is put in place, so a change made while the job
// runs still applies. Every failure leaves the source byte-identical at its path. A file with
// other names (hard links) or that is the backup of a file beside it is kept as it is. onPage
// hears of Ghostscript's pages as it starts them.
JobOutcome compressFile(const CompressionRequest &request, const std::atomic<bool> &deleteSource,
                        std::stop_token stop, const PageProgressHandler &onPage = {});

} // namespace tarvelo
