// The heap settings the PDF work process starts with: added to the user's, never over them.
#include "workprocess/pdfworker.h"
#include "testfiles.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

TEST(PdfWorkerTest, HugePagesAreAddedToTheInheritedHeapTunables)
{
    const struct
    {
        const char *inherited;
        const char *expected;
    } cases[] = {
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
        {"glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=2", "glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=2"},
    };
    for (const auto &tunables : cases)
        EXPECT_EQ(heapTunablesForPdfWork(QLatin1String(tunables.inherited)), QLatin1String(tunables.expected))
            << tunables.inherited;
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
    const PdfWorkAnswer answer = worker.ask({PdfWorkCommand::CountPages, QStringLiteral("/nowhere.pdf"), {}},
                                            QDeadlineTimer(std::chrono::seconds(30)), {});

    EXPECT_EQ(answer.end, PdfWorkEnd::Crashed) << "the stand-in answers nothing";
    EXPECT_EQ(testfiles::readFile(seen), heapTunablesForPdfWork(qEnvironmentVariable("GLIBC_TUNABLES")).toUtf8());
}
#endif

} // namespace
