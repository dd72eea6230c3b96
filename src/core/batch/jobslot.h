// What a worker keeps from one job to the next: its PDF work process and its scratch folder.
#pragma once

#include "files/scratchfiles.h"
#include "workprocess/pdfworker.h"

#include <QString>
#include <optional>

namespace tarvelo {

// Made, used and ended on one thread, as its work process must be. For a small file, making and
// removing a folder costs as much as the job's own checks, so the folder is made once and emptied
// after every job; it goes with the slot, which the batch's end waits for.
class JobSlot
{
public:
    // One of slotsAtOnce slots whose jobs run at the same time, each with its own work process.
    explicit JobSlot(int slotsAtOnce = 1) : pdfWork(slotsAtOnce) {}

    PdfWorkerSlot pdfWork;

    // The slot's private folder (GhostscriptScratchFolder); empty when none could be made, and
    // then tried again for the next job.
    const QString &scratchFolder();
    // Removes what the job left there, so that nothing holds room until the next job.
    void emptyScratchFolder();

private:
    std::optional<GhostscriptScratchFolder> m_scratch;
};

} // namespace tarvelo
