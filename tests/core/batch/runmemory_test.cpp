// What earlier runs settled: remembered by file, preset and Ghostscript, across the program's runs.
#include "batch/runmemory.h"
#include "testfiles.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

class RunMemoryTest : public ::testing::Test
{
protected:
    QString file(const QString &name) const { return scratch.filePath(name); }

    void SetUp() override
    {
        testfiles::writeFile(file(QStringLiteral("a.pdf")), "%PDF-1.4 first");
        testfiles::writeFile(file(QStringLiteral("gs")), "Ghostscript");
    }

    QByteArray stampOfA(const QString &preset = QStringLiteral("/ebook")) const
    {
        return runStamp(file(QStringLiteral("a.pdf")), preset, file(QStringLiteral("gs")));
    }

    testfiles::ScratchDir scratch;
};

} // namespace

TEST_F(RunMemoryTest, AStampChangesWithTheFileThePresetAndGhostscript)
{
    const QByteArray stamp = stampOfA();
    ASSERT_EQ(stamp.size(), 64);
    EXPECT_EQ(stampOfA(), stamp);
    EXPECT_NE(stampOfA(QStringLiteral("/screen")), stamp);

    QFile source(file(QStringLiteral("a.pdf")));
    ASSERT_TRUE(source.open(QIODevice::ReadWrite));
    const QDateTime modified = source.fileTime(QFileDevice::FileModificationTime);
    ASSERT_TRUE(source.setFileTime(modified.addSecs(-60), QFileDevice::FileModificationTime));
    source.close();
    EXPECT_NE(stampOfA(), stamp) << "another modification time";
    testfiles::writeFile(file(QStringLiteral("a.pdf")), "%PDF-1.4 a longer text");
    EXPECT_NE(stampOfA(), stamp) << "another size";

    const QByteArray now = stampOfA();
    testfiles::writeFile(file(QStringLiteral("gs")), "Ghostscript, a newer one");
    EXPECT_NE(stampOfA(), now) << "another Ghostscript";
    EXPECT_TRUE(runStamp(file(QStringLiteral("missing.pdf")), QStringLiteral("/ebook"), file(QStringLiteral("gs"))).isEmpty());
}

TEST_F(RunMemoryTest, RemembersAcrossRunsAndPassesOverWhatIsNotAStamp)
{
    const QString memoryFile = file(QStringLiteral("cache/earlier-runs"));
    const QByteArray stamp = stampOfA();
    {
        RunMemory memory(memoryFile);
        EXPECT_FALSE(memory.remembers(stamp));
        memory.remember(stamp);
        EXPECT_TRUE(memory.remembers(stamp));
        memory.remember({});
        EXPECT_FALSE(memory.remembers({}));
    }
    // A line cut short by a crash, and one that someone else wrote.
    QFile appended(memoryFile);
    ASSERT_TRUE(appended.open(QIODevice::Append));
    appended.write(stamp.left(30) + "\nnot a stamp at all, but 64 characters long: xxxxxxxxxxxxxxxxxxxx\n");
    appended.close();

    const RunMemory later(memoryFile);
    EXPECT_TRUE(later.remembers(stamp));
    EXPECT_FALSE(later.remembers(stamp.left(30)));
    EXPECT_FALSE(later.remembers(stampOfA(QStringLiteral("/screen"))));
}
