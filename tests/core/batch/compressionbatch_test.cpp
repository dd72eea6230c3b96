// Tests for the batch scheduler with fake runners: the thread pool, admission order, dropping,
// stopping, failing runners and a list of many files.
#include "batch/compressionbatch.h"
#include "process/physicalmemory.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvelo {
namespace {

using namespace std::chrono_literals;

// Only a broken scheduler makes anything wait this long; it keeps such a fault from hanging the run.
constexpr auto patience = 10s;

QList<BatchJob> makeJobs(const QList<qint64> &sizes)
{
    QList<BatchJob> jobs;
    for (const qint64 size : sizes) {
        const quint64 id = quint64(jobs.size()) + 1;
        jobs.append({id, QStringLiteral("/scans/%1.pdf").arg(id), size});
    }
    return jobs;
}

// Jobs 1 to count, each larger than the one before.
QList<BatchJob> makeJobs(int count)
{
    QList<qint64> sizes;
    for (qint64 size = 1; size <= count; ++size)
        sizes.append(size * 100);
    return makeJobs(sizes);
}

JobOutcome shrunk(const BatchJob &job)
{
    return {JobStatus::Replaced, job.size - 1, {}};
}

JobOutcome shrinking(const BatchJob &job, std::stop_token, JobSlot &)
{
    return shrunk(job);
}

std::string describe(const JobOutcome &outcome)
{
    static const char *const statusNames[] = {"Replaced", "KeptAsItWas", "Failed", "Cancelled"};
    return std::string(statusNames[int(outcome.status)]) + ' ' + std::to_string(outcome.newSize) + ' '
           + reasonKeyword(outcome.reason).toStdString();
}

std::map<quint64, std::string> shrunkOutcomes(const QList<BatchJob> &jobs)
{
    std::map<quint64, std::string> outcomes;
    for (const BatchJob &job : jobs)
        outcomes[job.id] = describe(shrunk(job));
    return outcomes;
}

// Holds runners until enough of them are inside at once, the test opens it, or the batch asks them to stop.
class RunnerGate
{
public:
    explicit RunnerGate(int opensAt = std::numeric_limits<int>::max()) : m_opensAt(opensAt) {}

    // The stop is looked for between short waits, as the program's own runners do: a wait that
    // takes the stop token can hang for good in the Windows build's standard library.
    void pass(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (!m_open && m_arrived < m_opensAt && !stop.stop_requested() && std::chrono::steady_clock::now() < giveUp)
            m_changed.wait_for(lock, 5ms);
        m_sawStop += stop.stop_requested() ? 1 : 0;
        ++m_departed;
    }

    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    bool awaitArrivals(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience, [&] { return m_arrived >= count; });
    }

    int arrived() const { return read(m_arrived); }
    int departed() const { return read(m_departed); }
    int sawStop() const { return read(m_sawStop); }

private:
    int read(const int &counter) const
    {
        const std::lock_guard lock(m_mutex);
        return counter;
    }

    const int m_opensAt;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_arrived = 0;
    int m_departed = 0;
    int m_sawStop = 0;
};

// The distinct threads that runners were called on.
class ThreadLog
{
public:
    void add()
    {
        const std::lock_guard lock(m_mutex);
        m_ids.insert(std::this_thread::get_id());
    }

    std::set<std::thread::id> ids() const
    {
        const std::lock_guard lock(m_mutex);
        return m_ids;
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::thread::id> m_ids;
};

struct Report
{
    enum Kind { Started, Finished, BatchFinished };
    Kind kind;
    quint64 id;
    std::string outcome;
};

// Hears a batch the way the window does: queued into the main thread, in order of arrival.
class Listener
{
public:
    explicit Listener(CompressionBatch &batch) : m_batch(&batch)
    {
        QObject::connect(&batch, &CompressionBatch::jobStarted, &m_receiver,
                         [this](quint64 id) { m_reports.push_back({Report::Started, id, {}}); });
        QObject::connect(&batch, &CompressionBatch::jobFinished, &m_receiver,
                         [this](quint64 id, const JobOutcome &outcome) {
                             m_reports.push_back({Report::Finished, id, describe(outcome)});
                         });
        // Direct, to see the thread it is emitted on: receivers there may touch the window.
        QObject::connect(
            &batch, &CompressionBatch::finished, &m_receiver,
            [this] {
                EXPECT_EQ(QThread::currentThread(), m_receiver.thread()) << "finished() came from a worker";
                m_reports.push_back({Report::BatchFinished, 0, {}});
            },
            Qt::DirectConnection);
    }

    // Runs the event loop until the batch has finished, then delivers whatever else is pending.
    bool awaitFinished()
    {
        if (count(Report::BatchFinished) == 0) {
            QEventLoop loop;
            QObject::connect(m_batch, &CompressionBatch::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            QTimer::singleShot(patience, &loop, &QEventLoop::quit);
            loop.exec();
        }
        deliverPending();
        return count(Report::BatchFinished) > 0;
    }

    void deliverPending() { QCoreApplication::processEvents(); }

    const std::vector<Report> &reports() const { return m_reports; }

    std::vector<quint64> ids(Report::Kind kind) const
    {
        std::vector<quint64> ids;
        for (const Report &report : m_reports)
            if (report.kind == kind)
                ids.push_back(report.id);
        return ids;
    }

    std::size_t count(Report::Kind kind) const { return ids(kind).size(); }

private:
    CompressionBatch *m_batch;
    QObject m_receiver;
    std::vector<Report> m_reports;
};

// Every job started and reported once with its outcome, and finished() once, after all reports.
void expectCompleteRun(const Listener &listener, const std::map<quint64, std::string> &expectedOutcomes)
{
    std::set<quint64> started;
    std::map<quint64, std::string> outcomes;
    const std::vector<Report> &reports = listener.reports();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Report &report = reports[i];
        if (report.kind == Report::Started)
            EXPECT_TRUE(started.insert(report.id).second) << "started twice: " << report.id;
        else if (report.kind == Report::Finished)
            EXPECT_TRUE(outcomes.emplace(report.id, report.outcome).second) << "reported twice: " << report.id;
        else
            EXPECT_EQ(i, reports.size() - 1) << "finished() came before another signal";
    }
    std::set<quint64> expectedIds;
    for (const auto &[id, outcome] : expectedOutcomes)
        expectedIds.insert(id);
    EXPECT_EQ(started, expectedIds);
    EXPECT_EQ(outcomes, expectedOutcomes);
    EXPECT_EQ(listener.count(Report::BatchFinished), 1u);
}

// A batch's limit, its number of jobs, and the worker threads it runs, each with its work process.
struct PoolCase {
    int limit;
    int jobCount;
    int poolSize;
};

TEST(CompressionBatchTest, RunsAtMostTheLimitAtOnceOnAPoolOfThatManyThreads)
{
    for (const PoolCase &c : {PoolCase{4, 50, 4}, PoolCase{10, 3, 3}, PoolCase{2, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", " << c.jobCount << " jobs");
        const QList<BatchJob> jobs = makeJobs(c.jobCount);
        RunnerGate firstWave(c.poolSize);
        ThreadLog threads;
        CompressionBatch batch(jobs, c.limit, [&](const BatchJob &job, std::stop_token stop, JobSlot &) {
            threads.add();
            firstWave.pass(stop);
            return shrunk(job);
        });
        Listener listener(batch);
        batch.start();

        ASSERT_TRUE(listener.awaitFinished());
        EXPECT_EQ(batch.peakRunning(), c.poolSize);
        EXPECT_EQ(threads.ids().size(), std::size_t(c.poolSize));
        EXPECT_FALSE(threads.ids().contains(std::this_thread::get_id()));
        expectCompleteRun(listener, shrunkOutcomes(jobs));
    }
}

TEST(CompressionBatchTest, AdmitsLargestFirstAndEqualSizesInListOrder)
{
    // Enough jobs of two sizes that an unstable sort would shuffle the ties.
    QList<qint64> twoSizes;
    std::vector<quint64> evensThenOdds;
    for (quint64 id = 1; id <= 20; ++id)
        twoSizes.append(id % 2 == 0 ? 20 : 10);
    for (quint64 first : {2, 1})
        for (quint64 id = first; id <= 20; id += 2)
            evensThenOdds.push_back(id);

    struct Case {
        QList<qint64> sizes;
        std::vector<quint64> startOrder;
    };
    const Case cases[] = {{{10, 30, 20, 30, 10, 5}, {2, 4, 3, 1, 5, 6}}, {twoSizes, evensThenOdds}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sizes.size() << " jobs");
        CompressionBatch batch(makeJobs(c.sizes), 1, shrinking);
        Listener listener(batch);
        batch.start();

        ASSERT_TRUE(listener.awaitFinished());
        EXPECT_EQ(listener.ids(Report::Started), c.startOrder);
    }
}

// The first run starts before any survey is known; once they are, a short file of many pages
// goes before a larger one of few.
TEST(CompressionBatchTest, AdmitsTheLongestPredictedOnceTheSurveysAreKnown)
{
    const QList<BatchJob> jobs = makeJobs({30'000'000, 600'000, 3'000'000});
    const std::map<QString, int> pages = {{jobs[0].sourcePath, 1}, {jobs[1].sourcePath, 600}, {jobs[2].sourcePath, 2}};
    RunnerGate firstRunning(1);
    RunnerGate secondStarted; // holds the largest job until the surveying worker has taken its first
    CompressionBatch batch(
        jobs, 2,
        [&](const BatchJob &job, std::stop_token stop, JobSlot &) {
            firstRunning.pass(stop);
            if (job.id == jobs[0].id)
                secondStarted.pass(stop);
            else
                secondStarted.open();
            return shrunk(job);
        },
        [&](const QStringList &paths, std::stop_token, PdfWorkerSlot &) {
            EXPECT_TRUE(firstRunning.awaitArrivals(1)) << "the survey held back the first run";
            std::vector<std::optional<SourceSurvey>> surveys;
            for (const QString &path : paths) {
                SourceSurvey survey;
                survey.fileBytes = std::find_if(jobs.begin(), jobs.end(), [&](const BatchJob &job) {
                                       return job.sourcePath == path;
                                   })->size;
                survey.pages = pages.at(path);
                surveys.push_back(survey);
            }
            return surveys;
        });
    Listener listener(batch);
    batch.start();

    ASSERT_TRUE(listener.awaitFinished());
    EXPECT_EQ(listener.ids(Report::Started), (std::vector<quint64>{1, 2, 3}));
}

// The workers' processes run side by side, so each may take only its part of the machine's memory:
// the part of as many as run at once, which a short batch makes fewer than its limit. The surveying
// worker's process is one of them.
TEST(CompressionBatchTest, EachWorkerProcessGetsItsPartOfTheMachinesMemory)
{
    const QString program = QStringLiteral("/opt/work");
    const qint64 unbounded = qint64(1) << 50; // so that only the machine's memory bounds the limit
    for (const PoolCase &c : {PoolCase{1, 3, 1}, PoolCase{4, 6, 4}, PoolCase{10, 3, 3}}) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", " << c.jobCount << " jobs");
        const qint64 part = pdfWorkMemoryLimit(unbounded, c.poolSize, physicalMemory());
        std::atomic<int> asked = 0;
        std::atomic<int> withTheirPart = 0;
        const auto hasItsPart = [&](PdfWorkerSlot &slot) {
            ++asked;
            withTheirPart += slot.workerFor(program, unbounded).runs(program, part) ? 1 : 0;
        };
        CompressionBatch batch(
            makeJobs(c.jobCount), c.limit,
            [&](const BatchJob &job, std::stop_token, JobSlot &slot) {
                hasItsPart(slot.pdfWork);
                return shrunk(job);
            },
            [&](const QStringList &paths, std::stop_token, PdfWorkerSlot &slot) {
                hasItsPart(slot);
                return std::vector<std::optional<SourceSurvey>>(std::size_t(paths.size()));
            });
        Listener listener(batch);
        batch.start();

        ASSERT_TRUE(listener.awaitFinished());
        // The survey asks too, unless the other workers took every job before it began.
        EXPECT_GE(asked.load(), c.jobCount);
        EXPECT_EQ(withTheirPart.load(), asked.load());
    }
}

// One file at a time ends the batch at the same moment in any order, so nothing is read to reorder it.
TEST(CompressionBatchTest, OneWorkerSurveysNothing)
{
    std::atomic<bool> counted = false;
    CompressionBatch batch(makeJobs(3), 1, shrinking, [&](const QStringList &paths, std::stop_token, PdfWorkerSlot &) {
        counted = true;
        return std::vector<std::optional<SourceSurvey>>(std::size_t(paths.size()));
    });
    Listener listener(batch);
    batch.start();

    ASSERT_TRUE(listener.awaitFinished());
    EXPECT_FALSE(counted);
    EXPECT_EQ(listener.ids(Report::Started), (std::vector<quint64>{3, 2, 1}));
}

TEST(CompressionBatchTest, ADroppedWaitingJobIsNeverRunNorReportedWhileARunningOneCarriesOn)
{
    const QList<BatchJob> jobs = makeJobs({30, 20, 10});
    RunnerGate gate;
    CompressionBatch batch(jobs, 1, [&](const BatchJob &job, std::stop_token stop, JobSlot &) {
        gate.pass(stop);
        return shrunk(job);
    });
    Listener listener(batch);
    batch.start();
    ASSERT_TRUE(gate.awaitArrivals(1));

    EXPECT_TRUE(batch.dropJob(2));
    EXPECT_FALSE(batch.dropJob(2)) << "dropped twice";
    EXPECT_FALSE(batch.dropJob(1)) << "dropped while running";
    gate.open();

    ASSERT_TRUE(listener.awaitFinished());
    EXPECT_EQ(gate.arrived(), 2);
    expectCompleteRun(listener, shrunkOutcomes({jobs[0], jobs[2]}));
}

TEST(CompressionBatchTest, FinishesWithoutRunningAnythingWhenEveryJobIsDropped)
{
    CompressionBatch batch(makeJobs(3), 2, shrinking);
    Listener listener(batch);
    for (const quint64 id : {3, 1, 2})
        EXPECT_TRUE(batch.dropJob(id));
    batch.start();

    ASSERT_TRUE(listener.awaitFinished());
    expectCompleteRun(listener, {});
}

TEST(CompressionBatchTest, StopWithholdsAFinishedNotYetDelivered)
{
    CompressionBatch batch({}, 2, shrinking);
    Listener listener(batch);
    batch.start();
    batch.stop();

    listener.deliverPending();
    EXPECT_TRUE(listener.reports().empty());
}

// The stop button: the batch goes on reporting, so a job that was already putting its result in
// place is not shown as stopped, and the window hears when the last job has ended.
TEST(CompressionBatchTest, ARequestedStopSkipsWaitingJobsAndStillReportsTheRunningOnes)
{
    RunnerGate gate; // opens only when the batch asks its runners to stop
    CompressionBatch batch(makeJobs(6), 2, [&](const BatchJob &job, std::stop_token stop, JobSlot &) {
        gate.pass(stop);
        return job.id == 6 ? shrunk(job) : JobOutcome{JobStatus::Cancelled, 0, {}};
    });
    Listener listener(batch);
    batch.start();
    ASSERT_TRUE(gate.awaitArrivals(2));

    batch.requestStop();

    ASSERT_TRUE(listener.awaitFinished());
    EXPECT_EQ(gate.sawStop(), 2);
    EXPECT_EQ(gate.arrived(), 2) << "a waiting job was run after the stop";
    std::map<quint64, std::string> expected = shrunkOutcomes({makeJobs(6)[5]});
    expected[5] = "Cancelled 0 ";
    expectCompleteRun(listener, expected);
}

TEST(CompressionBatchTest, StoppingOrDestroyingMidRunCancelsRunningJobsAndSkipsWaitingOnes)
{
    struct Ending {
        const char *name;
        std::function<void(std::unique_ptr<CompressionBatch> &)> end;
    };
    const Ending endings[] = {
        {"stop", [](std::unique_ptr<CompressionBatch> &batch) { batch->stop(); }},
        {"destroy", [](std::unique_ptr<CompressionBatch> &batch) { batch.reset(); }},
    };
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.name);
        RunnerGate gate; // opens only when the batch asks its runners to stop
        auto batch = std::make_unique<CompressionBatch>(makeJobs(6), 2, [&](const BatchJob &, std::stop_token stop, JobSlot &) {
            gate.pass(stop);
            return JobOutcome{JobStatus::Cancelled, 0, {}};
        });
        Listener listener(*batch);
        batch->start();
        ASSERT_TRUE(gate.awaitArrivals(2));

        ending.end(batch);

        EXPECT_EQ(gate.sawStop(), 2);
        EXPECT_EQ(gate.departed(), 2) << "a worker was still running its job";
        listener.deliverPending();
        const std::vector<quint64> started = listener.ids(Report::Started);
        EXPECT_EQ(std::set(started.begin(), started.end()), (std::set<quint64>{6, 5}));
        EXPECT_EQ(listener.count(Report::Finished), 0u);
        EXPECT_EQ(listener.count(Report::BatchFinished), 0u);
    }
}

TEST(CompressionBatchTest, ARunnerThatThrowsFailsItsJobAndTheBatchGoesOn)
{
    const QList<BatchJob> jobs = makeJobs({40, 30, 20, 10});
    CompressionBatch batch(jobs, 2, [](const BatchJob &job, std::stop_token, JobSlot &) {
        if (job.id == 2)
            throw std::runtime_error("disk gone");
        if (job.id == 3)
            throw 42;
        return shrunk(job);
    });
    Listener listener(batch);
    batch.start();

    ASSERT_TRUE(listener.awaitFinished());
    std::map<quint64, std::string> expected = shrunkOutcomes(jobs);
    expected[2] = "Failed 0 internal-error";
    expected[3] = "Failed 0 internal-error";
    expectCompleteRun(listener, expected);
}

TEST(CompressionBatchTest, CompletesTwentyThousandJobs)
{
    const QList<BatchJob> jobs = makeJobs(20'000);
    CompressionBatch batch(jobs, 10, shrinking);
    Listener listener(batch);
    batch.start();

    ASSERT_TRUE(listener.awaitFinished());
    expectCompleteRun(listener, shrunkOutcomes(jobs));
    EXPECT_LE(batch.peakRunning(), 10);
}

} // namespace
} // namespace tarvelo
