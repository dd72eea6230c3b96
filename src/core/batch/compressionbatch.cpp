// Job scheduling of a batch: a fixed pool of worker threads runs the jobs, largest first.
#include "batch/compressionbatch.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <exception>

namespace tarvelo {

class TCompressThread : public QThread
{
public:
    explicit TCompressThread(CompressionBatch &batch) : FBatch(batch) {}

protected:
    void run() override
    {
        while (const std::optional<BatchJob> job = FBatch.takeNextJob()) {
            emit FBatch.jobStarted(job->id);
            FBatch.finishJob(job->id, FBatch.runJob(*job));
        }
    }

private:
    CompressionBatch &FBatch;
};

namespace {

std::vector<BatchJob> largestFirst(QList<BatchJob> jobs)
{
    std::vector<BatchJob> queue(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
    // Stable, so files of equal size keep the order in which they were listed.
    std::stable_sort(queue.begin(), queue.end(), [](const BatchJob &a, const BatchJob &b) { return a.size > b.size; });
    return queue;
}

} // namespace

CompressionBatch::CompressionBatch(QList<BatchJob> jobs, int maxThreads, JobRunner runner, QObject *parent)
    : QObject(parent), m_runner(std::move(runner)), MaxThreads(maxThreads), m_queue(largestFirst(std::move(jobs)))
{
    qRegisterMetaType<tarvelo::JobOutcome>();
    m_waitingIds.reserve(qsizetype(m_queue.size()));
    for (const BatchJob &job : m_queue)
        m_waitingIds.insert(job.id);
}

CompressionBatch::~CompressionBatch()
{
    stop();
}

void CompressionBatch::start()
{
    QMutexLocker lock(&ThreadLock);
    if (m_started || m_stopSource.stop_requested())
        return;
    m_started = true;
    const qsizetype threadCount = std::min<qsizetype>(MaxThreads, m_waitingIds.size());
    announceFinishedIfSettled();
    lock.unlock();

    for (qsizetype i = 0; i < threadCount; ++i) {
        m_threads.push_back(std::make_unique<TCompressThread>(*this));
        m_threads.back()->start();
    }
}

bool CompressionBatch::dropJob(quint64 id)
{
    const QMutexLocker lock(&ThreadLock);
    if (!m_waitingIds.remove(id))
        return false;
    ++m_settledJobs;
    announceFinishedIfSettled();
    return true;
}

void CompressionBatch::requestStop()
{
    // Workers take no job once this is set, so every waiting job is dropped with it.
    m_stopSource.request_stop();
    const QMutexLocker lock(&ThreadLock);
    m_settledJobs += std::size_t(m_waitingIds.size());
    m_waitingIds.clear();
    announceFinishedIfSettled();
}

void CompressionBatch::stop()
{
    m_silenced = true;
    m_stopSource.request_stop();
    for (const std::unique_ptr<TCompressThread> &thread : m_threads)
        thread->wait();
}

int CompressionBatch::peakRunning() const
{
    const QMutexLocker lock(&ThreadLock);
    return m_peakRunning;
}

std::optional<BatchJob> CompressionBatch::takeNextJob()
{
    const QMutexLocker lock(&ThreadLock);
    if (m_stopSource.stop_requested())
        return std::nullopt;
    while (m_nextInQueue < m_queue.size()) {
        const BatchJob &job = m_queue[m_nextInQueue++];
        if (m_waitingIds.remove(job.id)) {
            m_peakRunning = std::max(m_peakRunning, ++RunningThreads);
            return job;
        }
    }
    return std::nullopt;
}

JobOutcome CompressionBatch::runJob(const BatchJob &job) const
{
    try {
        return m_runner(job, m_stopSource.get_token());
    } catch (const std::exception &error) {
        qWarning("Job for %s failed: %s", qUtf8Printable(job.sourcePath), error.what());
    } catch (...) {
        qWarning("Job for %s failed", qUtf8Printable(job.sourcePath));
    }
    return {JobStatus::Failed, 0, JobReason::InternalError};
}

void CompressionBatch::finishJob(quint64 id, const JobOutcome &outcome)
{
    if (!m_silenced)
        emit jobFinished(id, outcome);
    const QMutexLocker lock(&ThreadLock);
    --RunningThreads;
    ++m_settledJobs;
    announceFinishedIfSettled();
}

// Called with ThreadLock held, and by a worker only after its jobFinished has been emitted: the
// queued call is then posted behind every jobFinished of the batch, so receivers hear it last.
void CompressionBatch::announceFinishedIfSettled()
{
    if (m_finishAnnounced || !m_started || m_settledJobs < m_queue.size())
        return;
    m_finishAnnounced = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_silenced)
                emit finished();
        },
        Qt::QueuedConnection);
}

} // namespace tarvelo
