// Pages done by the running jobs of a batch.
#include "batch/jobprogress.h"

#include <QMutexLocker>

#include <utility>

namespace tarvelo {

void JobProgressBoard::post(quint64 jobId, PageProgress progress)
{
    const QMutexLocker lock(&m_lock);
    m_posted.insert(jobId, progress);
}

QHash<quint64, PageProgress> JobProgressBoard::collect()
{
    const QMutexLocker lock(&m_lock);
    return std::exchange(m_posted, {});
}

} // namespace tarvelo
