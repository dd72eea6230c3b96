// Scratch files and Ghostscript's scratch folders: locked while in use, removed once abandoned.
#include "files/scratchfiles.h"

#include "qtprinters.h"
#include "testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace tarvelo;
using testfiles::entriesOf;

namespace {

// Another process that holds the lock of a file, as a second instance of the program would while
// it writes there.
class LockHolder
{
public:
    // Returns once the other process has reported "locked", or after ten seconds with a failed
    // expectation. A test can therefore rely on the lock being held from the next line on.
    explicit LockHolder(const QString &path)
    {
        m_process.start(QStringLiteral(TARVELO_LOCKHOLDER), {path});
        EXPECT_TRUE(m_process.waitForReadyRead(10000));
        EXPECT_EQ(m_process.readAll().trimmed(), "locked");
    }
    // Killing the process ends its hold on the file, and waiting makes sure it is gone. A holder
    // declared after the scratch folder is destroyed first, so the lock is released before the
    // folder is cleared away.
    ~LockHolder()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

void makeOld(const QString &path)
{
    QFile file(path);
    // ReadWrite keeps the content, where WriteOnly alone would empty the file. The file has to be
    // open for its time to be set.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime);
}

TEST(ScratchFile, CreatesDistinctEmptyHiddenPartFilesBesideTheSourceAndRemovesThem)
{
    testfiles::ScratchDir dir;
    const SourceFolder folder(dir.path());
    for (const char16_t *utf16 : {u"Report.pdf", u"scan 01.pdf", u"見積書.pdf", u"100%.pdf", u"-draft.pdf"}) {
        const QString name = QString::fromUtf16(utf16);
        SCOPED_TRACE(name.toStdString());
        // For "Report.pdf" this accepts names such as ".Report.pdf.a1B2c3.part". The name is
        // escaped because its dot would otherwise match any character.
        const QRegularExpression pattern(QStringLiteral("^\\.") + QRegularExpression::escape(name)
                                         + QStringLiteral("\\.[A-Za-z0-9]{6}\\.part$"));
        std::vector<std::unique_ptr<ScratchFile>> created;
        QSet<QString> names;
        // All ten are kept alive together, so each new one must find a name that the earlier ones
        // have not taken.
        for (int i = 0; i < 10; ++i) {
            created.push_back(std::make_unique<ScratchFile>(folder, name));
            const QFileInfo scratch(created.back()->path());
            EXPECT_TRUE(scratch.isFile());
            EXPECT_EQ(scratch.size(), 0);
            EXPECT_EQ(scratch.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
            EXPECT_TRUE(pattern.match(scratch.fileName()).hasMatch()) << scratch.fileName().toStdString();
            names.insert(scratch.fileName());
        }
        EXPECT_EQ(names.size(), 10);
        // Handing over gives up ownership: the call returns the bare name, and destroying the
        // object afterwards leaves that file in place.
        const QString handedOver = created.front()->handOver();
        created.clear();
        EXPECT_EQ(entriesOf(dir.path()), QStringList{handedOver}) << "all but the handed-over one go";
        // The next name is tried in the same folder, where a file left from this round would spoil
        // the comparison.
        QFile::remove(dir.filePath(handedOver));
    }
}

// The file system holds names up to 255 bytes; the scratch name must fit even beside the longest.
TEST(ScratchFile, BesideASourceNamedNearTheLimitIsMadeUnderAShortenedName)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows counts a name's UTF-16 units, which Wine stores in a file system that counts bytes";
#endif
    testfiles::ScratchDir dir;
    // Each of these characters takes three bytes in UTF-8, so the name has 83 × 3 + 4 = 253 bytes
    // and just fits. The two dots, six characters and ".part" of a scratch name add 13, which
    // makes 266 and is too long unless the name is cut.
    const QString name = QString(83, QChar(u'書')) + QStringLiteral(".pdf");
    testfiles::writeFile(dir.filePath(name), "%PDF-1.4 source");
    const SourceFolder folder(dir.path());
    const ScratchFile scratch(folder, name);
    ASSERT_FALSE(scratch.path().isEmpty());
    EXPECT_TRUE(QFileInfo(scratch.path()).isFile());
    EXPECT_TRUE(scratch.name().startsWith(u'.' + name.left(70))) << "the name still tells whose it is";
    EXPECT_TRUE(scratch.name().endsWith(QStringLiteral(".part")));
}

TEST(ScratchFile, HasNoPathWhenTheFolderTakesNoFiles)
{
    testfiles::ScratchDir dir;
    testfiles::writeFile(dir.filePath("plain.txt"), "not a folder");
    for (const char *folderName : {"missing", "plain.txt"}) {
        const SourceFolder folder(dir.filePath(folderName));
        EXPECT_EQ(ScratchFile(folder, QStringLiteral("Report.pdf")).path(), QString()) << folderName;
        // The failed attempt must not create the missing folder either, nor touch the plain file.
        EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("plain.txt")}) << folderName;
    }
}

// Ownership is proven by the lock alone: a fresh file of a dead run goes, an old one in use stays.
TEST(AbandonedScratch, OnlyFilesNoLiveProcessHoldsAreRemoved)
{
    testfiles::ScratchDir dir;
    const QString source = dir.filePath("a.pdf");
    testfiles::writeFile(source, "%PDF-1.4 source");
    testfiles::writeFile(dir.filePath(".a.pdf.Dead01.part"), "left by a killed run");
    testfiles::writeFile(dir.filePath(".b.pdf.OtherI.part"), "written by another instance");
    testfiles::writeFile(dir.filePath(".notes.txt"), "not ours");
    // Old by its date but locked below, while the file of the dead run is new and unlocked. A rule
    // that went by age would get both wrong.
    makeOld(dir.filePath(".b.pdf.OtherI.part"));
    const SourceFolder folder(dir.path());
    // Held by this very process, so the clean-up must also respect locks that its own process has
    // taken.
    const ScratchFile ours(folder, QStringLiteral("a.pdf"));
    const LockHolder otherInstance(dir.filePath(".b.pdf.OtherI.part"));

    removeAbandonedScratchFiles(folder);

    // Part of our scratch file's name is random, so its place in the listing is not known
    // beforehand and both lists are sorted.
    QStringList left = entriesOf(dir.path());
    left.sort();
    QStringList expected{".b.pdf.OtherI.part", ".notes.txt", QFileInfo(ours.path()).fileName(), "a.pdf"};
    expected.sort();
    EXPECT_EQ(left, expected);
}

#ifndef Q_OS_WIN
// A dead run over a file named in Shift_JIS left its scratch file under a name that is no UTF-8.
TEST(AbandonedScratch, NamesThatAreNoUtf8AreRemovedToo)
{
    testfiles::ScratchDir dir;
    // The paths are built from bytes, because a name that is not valid UTF-8 would not survive the
    // way through a QString.
    const QByteArray folderBytes = QFile::encodeName(dir.path()) + '/';
    const QByteArray dead = ".\x8c\xa9.pdf.Dead01.part";
    for (const QByteArray &name : {dead, QByteArray(".\x8c\xa9.pdf.Other.PART"), QByteArray(".\x8c\xa9 notes")})
        testfiles::writeFileAt(folderBytes + name, "left by a killed run");

    removeAbandonedScratchFiles(SourceFolder(dir.path()));

    EXPECT_EQ(testfiles::entriesAt(folderBytes), QByteArrayList({".\x8c\xa9 notes", ".\x8c\xa9.pdf.Other.PART"}))
        << "only the scratch file goes; letter case tells names apart here";
}
#endif

TEST(AbandonedScratch, GhostscriptFoldersOfDeadRunsAreRemoved)
{
    testfiles::ScratchDir dir;
    testfiles::ScratchDir elsewhere;
    // A scratch folder and its lock are two entries side by side, the lock being named after the
    // folder with ".lock" added. The lock decides what happens to both.
    testfiles::writeFile(dir.filePath("tarvelo-gs-Dead01.lock"));
    testfiles::writeFile(dir.filePath("tarvelo-gs-Dead01/gs_12345"), "Ghostscript's scratch");
    testfiles::writeFile(dir.filePath("tarvelo-gs-Dead02.lock")); // killed before its folder was made
    testfiles::writeFile(dir.filePath("tarvelo-gs-Other1.lock"));
    testfiles::writeFile(dir.filePath("tarvelo-gs-Other1/gs_23456"), "in use");
    testfiles::writeFile(dir.filePath("tarvelo-gs-NoLock/gs_34567"), "not made by this program");
    testfiles::writeFile(elsewhere.filePath("precious.pdf"), "someone's document");
    QStringList kept = {"tarvelo-gs-NoLock", "tarvelo-gs-Other1", "tarvelo-gs-Other1.lock"};
#ifndef Q_OS_WIN // no symbolic links there (see SKIP_WITHOUT_SYMBOLIC_LINKS)
    testfiles::writeFile(dir.filePath("tarvelo-gs-Link01.lock"));
    // Here the lock is free, but a link stands where the folder should be. Both entries are then
    // left as they are.
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath("tarvelo-gs-Link01")));
    // Put in front because the expected list is in name order, and "Link01" comes before "NoLock".
    kept = QStringList({"tarvelo-gs-Link01", "tarvelo-gs-Link01.lock"}) + kept;
#endif
    makeOld(dir.filePath("tarvelo-gs-Other1.lock"));
    const LockHolder otherInstance(dir.filePath("tarvelo-gs-Other1.lock"));

    removeAbandonedGhostscriptFolders(dir.path());

    EXPECT_EQ(entriesOf(dir.path()), kept);
    EXPECT_EQ(entriesOf(dir.filePath("tarvelo-gs-Other1")), QStringList({"gs_23456"}));
    EXPECT_EQ(entriesOf(elsewhere.path()), QStringList({"precious.pdf"})) << "a link is never followed";
}

TEST(AbandonedScratch, AGhostscriptFolderInUseIsKeptAndGoesWithItsOwner)
{
    // The optional lets the test end the folder's life at a chosen moment, with reset(), and look
    // at what is left.
    std::optional<GhostscriptScratchFolder> folder(std::in_place);
    const QString path = folder->path();
    ASSERT_FALSE(path.isEmpty());
    testfiles::writeFile(path + QStringLiteral("/gs_1"), "Ghostscript's scratch");
    // Cleans the very place where the folder was made, while its owner is alive in the same
    // process.
    removeAbandonedGhostscriptFolders(QFileInfo(path).absolutePath());
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/gs_1")));
    folder.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".lock")));
}

// A worker's folder serves job after job: emptying it leaves the folder and its lock, and never
// reaches through a link into a folder that is not its own.
TEST(AbandonedScratch, EmptyingAGhostscriptFolderKeepsItAndWhatItsLinksLeadTo)
{
    const QTemporaryDir elsewhere;
    testfiles::writeFile(elsewhere.filePath(QStringLiteral("keep.pdf")), "not the folder's");
    const GhostscriptScratchFolder folder;
    const QDir inside(folder.path());
    ASSERT_FALSE(folder.path().isEmpty());
    testfiles::writeFile(inside.filePath(QStringLiteral("compressed.pdf")), "Ghostscript's output");
    // Two levels deep, so that emptying has to descend and cannot stop at the direct entries.
    ASSERT_TRUE(inside.mkpath(QStringLiteral("gs_tmp/deeper")));
    testfiles::writeFile(inside.filePath(QStringLiteral("gs_tmp/deeper/gs_1")), "Ghostscript's scratch");
    // The link itself has to go like any other entry, while the file behind it has to stay.
    ASSERT_TRUE(QFile::link(elsewhere.path(), inside.filePath(QStringLiteral("link"))));

    folder.empty();

    // The filter also counts hidden entries and dangling links, which the default one would pass
    // over, so a leftover of either kind fails here.
    EXPECT_TRUE(inside.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo::exists(folder.path() + QStringLiteral(".lock")));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("keep.pdf"))));
}

} // namespace
