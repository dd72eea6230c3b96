// Job scheduling of a batch: a fixed pool of worker threads runs the jobs, largest first.
#pragma once

#include "batch/joboutcome.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarvelo {

struct BatchJob
{
    quint64 id;         // unique within a batch
    QString sourcePath;
    qint64 size;        // bytes at Start, the estimate of run time
};

// Runs one job on a worker thread. The stop token is requested when the batch is being stopped;
// a runner that is waiting for Ghostscript must end it and return promptly (status Cancelled),
// and one that is already putting its result in the source's place finishes that first.
using JobRunner = std::function<JobOutcome(const BatchJob &job, std::stop_token stop)>;

class TCompressThread;

class CompressionBatch : public QObject
{
    Q_OBJECT

public:
    CompressionBatch(QList<BatchJob> jobs, int maxThreads, JobRunner runner, QObject *parent = nullptr);
    ~CompressionBatch() override; // same as stop(): never leaves a thread running

    // Starts min(MaxThreads, jobs still waiting) worker threads.
    void start();
    // A job that has not begun is never run and never reported; a running or finished one is
    // unaffected. True when the job was waiting and is dropped now.
    bool dropJob(quint64 id);
    // Drops every waiting job and asks the running ones to end, and returns at once. Running jobs
    // still report, and finished() follows the last of them.
    void requestStop();
    // Drops every waiting job, requests stop of running ones and blocks until every worker has ended.
    // Nothing is emitted from the moment it is called.
    void stop();
    // The most jobs that ever ran at once.
    int peakRunning() const;

signals:
    // Emitted from the worker thread just before the runner is called.
    void jobStarted(quint64 id);
    // Emitted from the worker thread.
    void jobFinished(quint64 id, tarvelo::JobOutcome outcome);
    // Once, from the owning thread, after every job has been reported or dropped, also after
    // requestStop().
    void finished();

private:
    friend class TCompressThread;

    std::optional<BatchJob> takeNextJob();
    JobOutcome runJob(const BatchJob &job) const;
    void finishJob(quint64 id, const JobOutcome &outcome);
    void announceFinishedIfSettled();

    const JobRunner m_runner;
    const int MaxThreads;
    std::stop_source m_stopSource;
    std::atomic<bool> m_silenced = false; // whoever called stop() no longer listens
    std::vector<std::unique_ptr<TCompressThread>> m_threads; // touched by the owning thread only

    mutable QMutex ThreadLock; // guards every member below
    std::vector<BatchJob> m_queue; // in admission order
    std::size_t m_nextInQueue = 0;
    QSet<quint64> m_waitingIds; // jobs neither begun nor dropped
    int RunningThreads = 0;
    int m_peakRunning = 0;
    std::size_t m_settledJobs = 0; // reported or dropped
    bool m_started = false;
    bool m_finishAnnounced = false;
};

} // namespace tarvelo
