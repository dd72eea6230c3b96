// Job scheduling of a batch: a fixed pool of worker threads runs the jobs, the longest predicted first.
#include "batch/compressionbatch.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <exception>

namespace tarvelo {

class TCompressThread : public QThread
{
public:
    TCompressThread(CompressionBatch &batch, int threadsAtOnce, bool surveysFirst)
        : FBatch(batch), m_threadsAtOnce(threadsAtOnce), m_surveysFirst(surveysFirst)
    {
    }

protected:
    void run() override
    {
        // Made, used and ended on this thread, as its process must be.
        JobSlot slot(m_threadsAtOnce);
        if (m_surveysFirst)
            FBatch.surveyWaitingFiles(slot.pdfWork);
        while (const std::optional<BatchJob> job = FBatch.takeNextJob()) {
            emit FBatch.jobStarted(job->id);
            FBatch.finishJob(job->id, FBatch.runJob(*job, slot));
        }
    }

private:
    CompressionBatch &FBatch;
    const int m_threadsAtOnce; // the batch's, whose work processes share the machine's memory
    const bool m_surveysFirst;
};

namespace {

// Surveys are asked for in parts, so that the first ones reorder the queue early and a stop is
// heard between two parts.
constexpr qsizetype surveyPartSize = 64;

} // namespace

CompressionBatch::CompressionBatch(const QList<BatchJob> &jobs, int maxThreads, JobRunner runner,
                                   ObjectSurveyor surveyObjects, QObject *parent)
    : QObject(parent),
      m_runner(std::move(runner)),
      m_surveyObjects(std::move(surveyObjects)),
      MaxThreads(maxThreads),
      m_queue(jobs),
      m_jobCount(std::size_t(jobs.size()))
{
    qRegisterMetaType<tarvelo::JobOutcome>();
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
    const std::size_t threadCount = std::min<std::size_t>(MaxThreads, m_queue.waitingCount());
    // One at a time, every order ends the batch at the same moment, so the survey would be work for nothing.
    const bool orderMatters = threadCount > 1 && m_queue.waitingCount() > threadCount;
    announceFinishedIfSettled();
    lock.unlock();

    // The survey takes the first worker's thread and work process before its first job, rather than
    // a thread of its own beside the limit's; the other workers start their jobs at once.
    for (std::size_t i = 0; i < threadCount; ++i) {
        m_threads.push_back(std::make_unique<TCompressThread>(*this, int(threadCount), orderMatters && i == 0));
        m_threads.back()->start();
    }
}

void CompressionBatch::surveyWaitingFiles(PdfWorkerSlot &slot)
{
    const std::stop_token stop = m_stopSource.get_token();
    QList<BatchJob> jobs;
    {
        const QMutexLocker lock(&ThreadLock);
        jobs = m_queue.waitingJobs();
    }
    for (qsizetype first = 0; first < jobs.size(); first += surveyPartSize) {
        if (stop.stop_requested())
            return;
        QStringList paths;
        std::vector<quint64> ids;
        {
            const QMutexLocker lock(&ThreadLock);
            for (const BatchJob &job : jobs.mid(first, surveyPartSize)) {
                if (m_queue.isWaiting(job.id)) {
                    paths.append(job.sourcePath);
                    ids.push_back(job.id);
                }
            }
        }
        if (paths.isEmpty())
            continue;
        const std::vector<std::optional<SourceSurvey>> surveys = m_surveyObjects(paths, stop, slot);
        const QMutexLocker lock(&ThreadLock);
        for (std::size_t i = 0; i < ids.size() && i < surveys.size(); ++i) {
            if (surveys[i])
                m_queue.learnSurvey(ids[i], *surveys[i]);
        }
    }
    // Its heap keeps much of what the largest file's objects took, which the worker's jobs would not use.
    slot.replaceAfterThisJob();
}

bool CompressionBatch::dropJob(quint64 id)
{
    const QMutexLocker lock(&ThreadLock);
    if (!m_queue.drop(id))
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
    m_settledJobs += m_queue.dropAll();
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
    std::optional<BatchJob> job = m_queue.takeLongest();
    if (job)
        m_peakRunning = std::max(m_peakRunning, ++RunningThreads);
    return job;
}

JobOutcome CompressionBatch::runJob(const BatchJob &job, JobSlot &slot) const
{
    try {
        return m_runner(job, m_stopSource.get_token(), slot);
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
    if (m_finishAnnounced || !m_started || m_settledJobs < m_jobCount)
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
