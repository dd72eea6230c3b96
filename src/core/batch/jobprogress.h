// Pages done by the running jobs of a batch, posted by the workers and collected by whoever shows
// them at a pace of its own, so that a fast run cannot flood the window with updates.
#pragma once

#include "ghostscript/ghostscriptrun.h"

#include <QHash>
#include <QMutex>

namespace tarvelo {

class JobProgressBoard
{
public:
    // From any thread; a later post for the same job replaces an uncollected one.
    void post(quint64 jobId, PageProgress progress);
    // What was posted since the last call, by job.
    QHash<quint64, PageProgress> collect();

private:
    QMutex m_lock;
    QHash<quint64, PageProgress> m_posted;
};

} // namespace tarvelo
