// What earlier runs settled: remembered by file, preset and Ghostscript, across the program's runs.
#include "batch/runmemory.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// Checks how a stamp is made from a source, a preset and a Ghostscript file, and how RunMemory
// keeps stamps in a text file, one a line. The fixture first writes two small files into a scratch
// folder, so that a test can alter one of them and see the stamp change. The tests of the memory
// then open another RunMemory on the same file, or read a file written beforehand, to see what a
// later run or another program would know.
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
    // Contents and size stay the same here, so the stamp can differ through the modification time
    // alone.
    ASSERT_TRUE(source.setFileTime(modified.addSecs(-60), QFileDevice::FileModificationTime));
    source.close();
    EXPECT_NE(stampOfA(), stamp) << "another modification time";
    testfiles::writeFile(file(QStringLiteral("a.pdf")), "%PDF-1.4 a longer text");
    EXPECT_NE(stampOfA(), stamp) << "another size";

    // A new starting point: the PDF has changed since the first stamp, so a comparison with that
    // one would pass whatever became of Ghostscript.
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
        // The end of this block destroys the memory, which writes the waiting stamp without a
        // flush; the check through the later memory depends on it.
        RunMemory memory(memoryFile);
        EXPECT_FALSE(memory.remembers(stamp));
        memory.remember(stamp);
        EXPECT_TRUE(memory.remembers(stamp));
        // An empty stamp is what runStamp gives for a missing file, so it must never count as a
        // settled run.
        memory.remember({});
        EXPECT_FALSE(memory.remembers({}));
    }
    // A line cut short by a crash, and one that someone else wrote.
    QFile appended(memoryFile);
    ASSERT_TRUE(appended.open(QIODevice::Append));
    // The second line has the length of a stamp, so checking the length alone would let it in.
    appended.write(stamp.left(30) + "\nnot a stamp at all, but 64 characters long: xxxxxxxxxxxxxxxxxxxx\n");
    appended.close();

    const RunMemory later(memoryFile);
    EXPECT_TRUE(later.remembers(stamp));
    EXPECT_FALSE(later.remembers(stamp.left(30)));
    EXPECT_FALSE(later.remembers(stampOfA(QStringLiteral("/screen"))));
}

// Stamps are written in groups; a batch's end writes what waits, for other programs to know.
TEST_F(RunMemoryTest, AnotherProgramKnowsAStampOnceItIsFlushed)
{
    const QString memoryFile = file(QStringLiteral("cache/earlier-runs"));
    const QByteArray stamp = stampOfA();
    RunMemory memory(memoryFile);
    memory.remember(stamp);
    // The first memory is still alive, so its destructor has not yet written the stamp; the
    // temporary one sees just the file.
    EXPECT_FALSE(RunMemory(memoryFile).remembers(stamp)) << "still waiting to be written with others";

    memory.flush();

    EXPECT_TRUE(RunMemory(memoryFile).remembers(stamp));
}

TEST_F(RunMemoryTest, ForgetsTheOldestBeyondItsSize)
{
    const QString memoryFile = file(QStringLiteral("earlier-runs"));
    const auto stampNumber = [](int number) {
        return QCryptographicHash::hash(QByteArray::number(number), QCryptographicHash::Sha256).toHex();
    };
    QByteArray lines;
    // Two stamps too many, oldest first: numbers 0 and 1 must go, and 2 to runsRemembered + 1 are
    // exactly as many as fit.
    for (int number = 0; number < runsRemembered + 2; ++number)
        lines += stampNumber(number) + '\n';
    testfiles::writeFile(memoryFile, lines);

    const RunMemory memory(memoryFile);

    EXPECT_FALSE(memory.remembers(stampNumber(0)));
    EXPECT_FALSE(memory.remembers(stampNumber(1)));
    EXPECT_TRUE(memory.remembers(stampNumber(2)));
    EXPECT_TRUE(memory.remembers(stampNumber(runsRemembered + 1)));
    // A line is 64 hex digits and a newline, 65 bytes. Loading alone must have shortened the file,
    // as nothing was remembered or flushed.
    EXPECT_EQ(QFileInfo(memoryFile).size(), qint64(runsRemembered) * 65) << "written again without the forgotten";
}
