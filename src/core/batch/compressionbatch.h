// Job scheduling of a batch: a fixed pool of worker threads runs the jobs, the longest predicted first.
#pragma once

#include "batch/admissionorder.h"
#include "batch/joboutcome.h"
#include "batch/jobslot.h"
#include "workprocess/pdfworker.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarvelo {

// Runs one job on a worker thread. The stop token is requested when the batch is being stopped;
// a runner that is waiting for Ghostscript must end it and return promptly (status Cancelled),
// and one that is already putting its result in the source's place finishes that first. The slot
// is the worker thread's, handed to each job it runs in turn.
using JobRunner = std::function<JobOutcome(const BatchJob &job, std::stop_token stop, JobSlot &slot)>;

// Surveys of the files' objects by path, in the order given, nothing where a file cannot be read
// (objectSurveysOf). A surveyor returns promptly once stop is requested: the batch's end waits for
// it. The slot is that of the worker that surveys, handed to each part of it in turn.
using ObjectSurveyor = std::function<std::vector<std::optional<SourceSurvey>>(const QStringList &paths,
                                                                              std::stop_token stop, PdfWorkerSlot &slot)>;

// The surveys read by a PDF work process beside the program, within its usual limits.
inline std::vector<std::optional<SourceSurvey>> readObjectSurveys(const QStringList &paths, std::stop_token stop,
                                                                  PdfWorkerSlot &slot)
{
    return objectSurveysOf(paths, slot, stop);
}

class TCompressThread;

class CompressionBatch : public QObject
{
    Q_OBJECT

public:
    // Jobs are admitted largest first until surveyObjects has surveyed them. The first worker asks
    // for the surveys before it takes a job, while the others start theirs at once; with one worker
    // they are never asked for, since the order then cannot change when the batch ends.
    CompressionBatch(const QList<BatchJob> &jobs, int maxThreads, JobRunner runner,
                     ObjectSurveyor surveyObjects = readObjectSurveys, QObject *parent = nullptr);
    ~CompressionBatch() override; // same as stop(): never leaves a thread running

    // Starts min(MaxThreads, jobs still waiting) worker threads; the first surveys the waiting
    // files' objects when some jobs will wait.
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

    void surveyWaitingFiles(PdfWorkerSlot &slot);
    std::optional<BatchJob> takeNextJob();
    JobOutcome runJob(const BatchJob &job, JobSlot &slot) const;
    void finishJob(quint64 id, const JobOutcome &outcome);
    void announceFinishedIfSettled();

    const JobRunner m_runner;
    const ObjectSurveyor m_surveyObjects;
    const int MaxThreads;
    std::stop_source m_stopSource;
    std::atomic<bool> m_silenced = false; // whoever called stop() no longer listens
    std::vector<std::unique_ptr<TCompressThread>> m_threads; // touched by the owning thread only

    mutable QMutex ThreadLock; // guards every member below
    AdmissionQueue m_queue; // jobs neither begun nor dropped
    const std::size_t m_jobCount;
    int RunningThreads = 0;
    int m_peakRunning = 0;
    std::size_t m_settledJobs = 0; // reported or dropped
    bool m_started = false;
    bool m_finishAnnounced = false;
};

} // namespace tarvelo
