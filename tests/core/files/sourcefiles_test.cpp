// Listed paths grouped by the file they lead to, on real links.
#include "files/sourcefiles.h"

#include "qtprinters.h"
#include "testfiles.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

TEST(SameFile, RowsThatLeadToOneFileMakeOneGroupInListOrder)
{
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    testfiles::ScratchDir dir;
    testfiles::writeFile(dir.filePath("a.pdf"), "a");
    testfiles::writeFile(dir.filePath("b.pdf"), "b");
    testfiles::writeFile(dir.filePath("copy of a.pdf"), "a");
    ASSERT_TRUE(QFile::link(dir.filePath("a.pdf"), dir.filePath("link to a.pdf")));
    ASSERT_TRUE(QFile::link(dir.filePath("link to a.pdf"), dir.filePath("link to link.pdf")));
    ASSERT_TRUE(testfiles::makeHardLink(dir.filePath("b.pdf"), dir.filePath("b2.pdf")));
    const QStringList listed = {dir.filePath("link to a.pdf"), dir.filePath("b.pdf"),     dir.filePath("gone.pdf"),
                                dir.filePath("a.pdf"),         dir.filePath("copy of a.pdf"), dir.filePath("b2.pdf"),
                                dir.filePath("gone.pdf"),      dir.filePath("link to link.pdf")};

    const QList<SameFileRows> files = groupBySameFile(listed);

    ASSERT_EQ(files.size(), 5);
    EXPECT_EQ(files[0].path, listed[0]);
    EXPECT_EQ(files[0].rows, QList<int>({0, 3, 7}));
    EXPECT_EQ(files[1].rows, QList<int>({1, 5}));
    EXPECT_EQ(files[2].rows, QList<int>({2})) << "a path that leads nowhere stands alone";
    EXPECT_EQ(files[3].rows, QList<int>({4})) << "equal bytes are not the same file";
    EXPECT_EQ(files[4].rows, QList<int>({6}));
    EXPECT_EQ(fileBehind(listed[7]).path, dir.filePath("a.pdf"));
    EXPECT_EQ(fileBehind(listed[2]).path, listed[2]);
}

// Ghostscript and qpdf read the file the job opened, whatever its name holds later: on Linux
// through the process's own entry for its descriptor, on Windows through a copy made through
// its handle in the job's own folder.
TEST(OpenedSourceReading, WhatIsReadIsTheFileOpenedWhateverItsNameHoldsLater)
{
    testfiles::ScratchDir dir;
    const testfiles::ScratchDir jobFolder;
    const QString listed = dir.filePath("a.pdf");
    testfiles::writeFile(listed, "%PDF- as opened");
    OpenedSource source(listed);
    ASSERT_EQ(source.problem(), OpenedSource::Problem::None);

    ASSERT_TRUE(QFile::rename(listed, dir.filePath("moved.pdf")));
    testfiles::writeFile(listed, "%PDF- put in its place");

    ASSERT_TRUE(source.keepReadableCopyIn(jobFolder.path()));
    EXPECT_EQ(testfiles::readFile(source.readablePath()), "%PDF- as opened");
}

// A link to a folder on the way to a listed file (a junction on Windows) is followed where the
// rule allows, and the file is opened in its own folder.
TEST(FileBehindLinks, AFolderLinkOnTheWayLeadsToTheFolderItNames)
{
    testfiles::ScratchDir dir;
    const QString real = dir.filePath("real");
    testfiles::writeFile(real + "/a.pdf", "a");
    ASSERT_TRUE(testfiles::makeFolderLink(real, dir.filePath("link")));
    const QString listed = dir.filePath("link/a.pdf");

    const FileBehind behind = fileBehind(listed);
    const OpenedSource source(listed);

    EXPECT_FALSE(behind.unsafe);
    EXPECT_EQ(behind.path, QFileInfo(real + "/a.pdf").canonicalFilePath());
    EXPECT_EQ(source.problem(), OpenedSource::Problem::None);
    EXPECT_EQ(source.folder().path(), QFileInfo(real).canonicalFilePath());
    EXPECT_TRUE(source.facts().isSameFileAs(*factsOfPath(real + "/a.pdf", false)));
}

// A folder is opened only along a path of folders: a link that took one of their places after the
// path was resolved leaves it unopened, so no later step reaches into the link's target.
TEST(FileBehindLinks, AFolderIsNeverOpenedThroughALink)
{
    if (testfiles::underWine())
        GTEST_SKIP() << "Wine follows a link it opens, asked not to (FILE_OPEN_REPARSE_POINT) or not";
    testfiles::ScratchDir dir;
    testfiles::writeFile(dir.filePath("real/a.pdf"), "a");
    ASSERT_TRUE(testfiles::makeFolderLink(dir.filePath("real"), dir.filePath("link")));

    EXPECT_FALSE(SourceFolder(dir.filePath("link")).isOpen());
    EXPECT_FALSE(SourceFolder(dir.filePath("link/")).isOpen());
    EXPECT_TRUE(SourceFolder(dir.filePath("real")).isOpen());
    EXPECT_EQ(OpenedSource(FileBehind{dir.filePath("link/a.pdf"), false}).problem(), OpenedSource::Problem::NotFound);
}

// Only the state a killed swap leaves is undone: the original with exactly two names, ours.
TEST(InterruptedBackup, OnlyASecondNameOfTheSourceIsDropped)
{
    const struct
    {
        const char *situation;
        void (*arrange)(const QString &source, const QString &backup, const QString &third);
        bool backupStays;
    } cases[] = {
        {"the backup is a second name of the source",
         [](const QString &source, const QString &backup, const QString &) {
             ASSERT_TRUE(testfiles::makeHardLink(source, backup));
         },
         false},
        {"the file has a third name",
         [](const QString &source, const QString &backup, const QString &third) {
             ASSERT_TRUE(testfiles::makeHardLink(source, backup));
             ASSERT_TRUE(testfiles::makeHardLink(source, third));
         },
         true},
        {"the backup is a file of its own",
         [](const QString &, const QString &backup, const QString &) { testfiles::writeFile(backup, "original"); }, true},
        {"the backup is a link to the source",
         [](const QString &source, const QString &backup, const QString &) { ASSERT_TRUE(QFile::link(source, backup)); },
         true},
    };
    for (const auto &c : cases) {
        testfiles::ScratchDir dir;
        const QString source = dir.filePath("a.pdf");
        const QString backup = dir.filePath("a_old.pdf");
        testfiles::writeFile(source, "original");
        c.arrange(source, backup, dir.filePath("elsewhere.pdf"));
        undoInterruptedBackup(SourceFolder(dir.path()), QStringLiteral("a.pdf"), QStringLiteral("a_old.pdf"));
        EXPECT_EQ(QFileInfo(backup).exists() || QFileInfo(backup).isSymLink(), c.backupStays) << c.situation;
        EXPECT_EQ(testfiles::readFile(source), QByteArray("original")) << c.situation;
    }
}

// A link leads only to files of whoever could have made it, unless it is the follower's own.
TEST(LinkTrust, AnotherUsersLinkIsFollowedOnlyToTheirOwnFiles)
{
    constexpr quint32 root = 0, alice = 1000, bob = 1001;
    const struct
    {
        LinkOwners owners;
        quint32 follower;
        bool follows;
    } cases[] = {
        {{alice, alice, alice}, alice, true},
        {{alice, bob, root}, alice, true},   // one's own link, wherever it stands and leads
        {{alice, alice, alice}, root, true}, // a user's link in their folder to their file
        {{root, root, root}, alice, true},   // the system's links
        {{alice, alice, root}, root, false}, // a user pointing an administrator at a system file
        {{alice, alice, bob}, root, false},
        {{alice, bob, bob}, root, false},    // a link in a shared folder to its owner's file
        {{alice, alice, bob}, bob, false},   // pointing another user at their own private file
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mayFollowLink(c.owners, c.follower), c.follows)
            << c.owners.link << " " << c.owners.folder << " " << c.owners.target << " followed by " << c.follower;
    }
}

// The same rule on Windows, where the system, its installer and the Administrators group are one
// owner, as root is on Linux; an elevated administrator's batch follows as that owner.
TEST(LinkTrust, OnWindowsTheSystemAndAdministratorsAreOneOwner)
{
    const QString system = QStringLiteral("S-1-5-18");
    const QString administrators = QStringLiteral("S-1-5-32-544");
    const QString installer = QStringLiteral("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
    const QString alice = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
    const QString bob = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1002");
    const struct
    {
        QString link, folder, target, follower;
        bool follows;
    } cases[] = {
        {system, installer, system, administrators, true},  // Windows' own junctions, such as "Documents and Settings"
        {administrators, alice, bob, administrators, true}, // the administrator's own link, wherever it leads
        {alice, alice, alice, administrators, true},
        {alice, alice, administrators, administrators, false}, // a user pointing an administrator at its files
        {alice, alice, system, administrators, false},
        {alice, bob, bob, administrators, false},
        {alice, alice, bob, bob, false},
        {alice, alice, bob, alice, true},
    };
    for (const auto &c : cases) {
        const OwnersAround<QString> owners{linkRuleOwner(c.link), linkRuleOwner(c.folder), linkRuleOwner(c.target)};
        EXPECT_EQ(mayFollowLink(owners, linkRuleOwner(c.follower)), c.follows)
            << c.link.toStdString() << " " << c.folder.toStdString() << " " << c.target.toStdString();
    }
}

// Links are the reparse points that stand for another name; a cloud file that is not downloaded
// yet, or a deduplicated one, is a file like any other.
TEST(ReparsePoints, OnlyNameSurrogatesAreLinks)
{
    const struct
    {
        quint32 tag;
        bool link;
    } cases[] = {
        {0xA000000C, true},  // symbolic link
        {0xA0000003, true},  // junction, mounted volume
        {0xA000001D, true},  // WSL symbolic link
        {0x9000001A, false}, // OneDrive cloud file
        {0x80000013, false}, // deduplicated file
        {0x8000001B, false}, // app execution alias
        {0, true},           // a kind not told
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLinkReparseTag(c.tag), c.link) << std::hex << c.tag;
}

// Reparse data as FSCTL_GET_REPARSE_POINT hands it over: a header, then the names.
QByteArray reparseData(quint32 tag, const QString &substitute, const QString &print)
{
    QByteArray data;
    const auto put = [&data](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            data.append(char((value >> (8 * i)) & 0xff));
    };
    const bool symbolicLink = tag == 0xA000000C;
    const quint32 namesBytes = quint32(substitute.size() + print.size()) * 2;
    put(tag, 4);
    put(8 + (symbolicLink ? 4 : 0) + namesBytes, 2);
    put(0, 2);
    put(print.size() * 2, 2); // the print name first, as Windows writes a symbolic link's
    put(substitute.size() * 2, 2);
    put(0, 2);
    put(print.size() * 2, 2);
    if (symbolicLink)
        put(substitute.startsWith(u'\\') ? 0 : 1, 4);
    for (const QChar c : print + substitute)
        put(c.unicode(), 2);
    return data;
}

TEST(ReparsePoints, TheTargetOfALinkIsReadFromItsData)
{
    const quint32 symbolicLink = 0xA000000C, junction = 0xA0000003, cloudFile = 0x9000001A;
    const struct
    {
        const char *what;
        QByteArray data;
        QString target;
    } cases[] = {
        {"junction", reparseData(junction, QStringLiteral("\\??\\D:\\Shared\\見積書"), QStringLiteral("D:\\Shared\\見積書")),
         QStringLiteral("D:/Shared/見積書")},
        {"absolute link", reparseData(symbolicLink, QStringLiteral("\\??\\UNC\\nas\\scans"), QStringLiteral("\\\\nas\\scans")),
         QStringLiteral("//nas/scans")},
        {"relative link", reparseData(symbolicLink, QStringLiteral("..\\private"), QStringLiteral("..\\private")),
         QStringLiteral("../private")},
        {"cloud file", reparseData(cloudFile, QStringLiteral("\\??\\C:\\x"), {}), {}},
        {"cut short", reparseData(junction, QStringLiteral("\\??\\C:\\Shared"), {}).chopped(2), {}},
        {"no names", QByteArray(8, '\0'), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(linkTargetInReparseData(c.data), c.target) << c.what;
}

} // namespace
