// A worker's PDF work process and scratch folder, kept from job to job.
#include "batch/jobslot.h"

namespace tarvelo {

const QString &JobSlot::scratchFolder()
{
    if (!m_scratch || m_scratch->path().isEmpty())
        m_scratch.emplace();
    return m_scratch->path();
}

void JobSlot::emptyScratchFolder()
{
    if (m_scratch)
        m_scratch->empty();
}

} // namespace tarvelo
