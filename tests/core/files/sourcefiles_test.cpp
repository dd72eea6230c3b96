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

} // namespace
