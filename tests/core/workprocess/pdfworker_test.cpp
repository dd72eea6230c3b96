// The PDF work process's memory limit, shared among the processes of a batch, and the heap settings
// it starts with: added to the user's, never over them.
#include "workprocess/pdfworker.h"
#include "testfiles.h"
#include "testpdfs.h"

#include <QFile>
#include <gtest/gtest.h>

#include <optional>

using namespace tarvelo;

namespace {

TEST(PdfWorkerTest, HugePagesAndNoFastBinsAreAddedToTheInheritedHeapTunables)
{
    const struct
    {
        const char *inherited;
        const char *expected;
    } cases[] = {
        {"", "glibc.malloc.hugetlb=1:glibc.malloc.mxfast=0"},
        {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1:glibc.malloc.mxfast=0"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0:glibc.malloc.mxfast=0"},
        {"glibc.malloc.mxfast=64", "glibc.malloc.mxfast=64:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=2:glibc.malloc.mxfast=32",
         "glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=2:glibc.malloc.mxfast=32"},
    };
    for (const auto &tunables : cases)
        EXPECT_EQ(heapTunablesForPdfWork(QLatin1String(tunables.inherited)), QLatin1String(tunables.expected))
            << tunables.inherited;
}

// Each of the processes that run at once gets an even part of half the machine's memory, within
// today's 3 GiB and never under the 1 GiB floor that the corpus's largest file needs.
// A request that ends the process is answered in full; the worker is spent after it, and a slot
// gives the next request a process of its own.
TEST(PdfWorkerTest, ARequestThatEndsTheProcessIsAnsweredAndNoneAfterIt)
{
    const testfiles::ScratchDir scratch;
    const QString pdf = scratch.filePath(QStringLiteral("three.pdf"));
    testpdfs::makeTextPdf(pdf, 3);
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    PdfWorkerSlot slot;
    PdfWorker &worker = slot.workerFor(pdfWorkerBesideProgram(), qint64(1) << 30);

    const PdfWorkAnswer last = worker.ask({PdfWorkCommand::SurveyObjects, pdf, {}, {}, true}, deadline, {});

    ASSERT_EQ(last.end, PdfWorkEnd::Answered);
    EXPECT_EQ(parseCheckReply(last.body).value_or(PdfCheck{}).pageCount, 3);
    EXPECT_FALSE(worker.isIdle());
    EXPECT_EQ(worker.ask({PdfWorkCommand::SurveyObjects, pdf, {}}, deadline, {}).end, PdfWorkEnd::Crashed);
    const PdfWorkAnswer next =
        slot.workerFor(pdfWorkerBesideProgram(), qint64(1) << 30).ask({PdfWorkCommand::SurveyObjects, pdf, {}}, deadline, {});
    EXPECT_EQ(parseCheckReply(next.body).value_or(PdfCheck{}).pageCount, 3);
}

TEST(PdfWorkerTest, TheWorkProcessesShareHalfTheMachinesMemory)
{
    constexpr qint64 MiB = qint64(1) << 20;
    constexpr qint64 GiB = qint64(1) << 30;
    const qint64 ownLimit = PdfWorkLimits{}.memoryBytes;
    const struct
    {
        int processes;
        std::optional<qint64> physicalMemory;
        qint64 limit;
    } cases[] = {
        {1, 16 * GiB, 3 * GiB}, {2, 16 * GiB, 3 * GiB},  {4, 16 * GiB, 2 * GiB},  {8, 16 * GiB, 1 * GiB},
        {2, 8 * GiB, 2 * GiB},  {3, 8 * GiB, 4 * GiB / 3}, {8, 8 * GiB, 1 * GiB}, {8, 24 * GiB, 1536 * MiB},
        {1, 4 * GiB, 2 * GiB},  {2, 2 * GiB, 1 * GiB},  {8, std::nullopt, 3 * GiB},
    };
    for (const auto &machine : cases)
        EXPECT_EQ(pdfWorkMemoryLimit(ownLimit, machine.processes, machine.physicalMemory), machine.limit)
            << machine.processes << " processes, " << machine.physicalMemory.value_or(-1) / MiB << " MiB";
    // A limit below the floor, as a test of running out of memory gives, stays as it is.
    EXPECT_EQ(pdfWorkMemoryLimit(512 * MiB, 8, 4 * GiB), 512 * MiB);
}

#ifdef __GLIBC__
TEST(PdfWorkerTest, TheWorkProcessStartsWithTheHeapTunables)
{
    const testfiles::ScratchDir scratch;
    const QString seen = scratch.filePath(QStringLiteral("tunables"));
    const QString program = scratch.filePath(QStringLiteral("work"));
    testfiles::writeFile(program, "#!/bin/sh\nprintf %s \"$GLIBC_TUNABLES\" > '" + QFile::encodeName(seen) + "'\n");
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);

    PdfWorker worker(program, qint64(512) << 20);
    const PdfWorkAnswer answer = worker.ask({PdfWorkCommand::SurveyObjects, QStringLiteral("/nowhere.pdf"), {}},
                                            QDeadlineTimer(std::chrono::seconds(30)), {});

    EXPECT_EQ(answer.end, PdfWorkEnd::Crashed) << "the stand-in answers nothing";
    EXPECT_EQ(testfiles::readFile(seen), heapTunablesForPdfWork(qEnvironmentVariable("GLIBC_TUNABLES")).toUtf8());
}
#endif

} // namespace
