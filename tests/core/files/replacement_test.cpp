// Tests for the safe replacement of a source by its compressed copy, on real files.
#include "files/replacement.h"

#include "qtprinters.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

using namespace tarvelo;

namespace {

using FolderContents = std::map<std::string, std::string>;

// The two contents differ in size and in bytes. At 34 bytes against 14 the copy counts as a real
// saving, and a snapshot shows which of the two stands at a name.
const QByteArray originalBytes = "%PDF-1.4 scanned page at full size";
const QByteArray compressedBytes = "%PDF-1.4 small";

// Every entry under the folder, hidden ones and dangling links included, with what it holds.
FolderContents contentsOf(const QString &folder)
{
    FolderContents contents;
    // Without Hidden a scratch file left behind, whose name starts with a dot, would go unseen,
    // and without System a dangling link would. The iterator lists links to folders but does not
    // descend into them.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        // Names are relative to the folder, so snapshots still compare equal when the folder
        // itself has been renamed in between. A nested file appears as
        // "Report_old.pdf/inside.pdf".
        const std::string name = QDir(folder).relativeFilePath(entry.filePath()).toStdString();
        // Links are asked about first because isDir() follows them: a link to a folder would pass
        // for a folder, and a dangling one would be read as a file.
        if (entry.isSymLink())
            contents[name] = "link to " + entry.symLinkTarget().toStdString();
        else if (entry.isDir())
            contents[name] = "folder";
        else
            contents[name] = testfiles::readFile(entry.filePath()).toStdString();
    }
    return contents;
}

// The folder as it was, less the compressed file that every outcome removes.
FolderContents withoutCompressed(FolderContents before)
{
    // Erasing a name that is not there does nothing, so this also serves a snapshot taken when the
    // compressed file never existed.
    before.erase("compressed.part");
    return before;
}

// What can already stand at a name before a file is moved there.
enum class Occupant { Nothing, File, Folder, DanglingLink };

// Puts the wanted occupant at a path that is still free. A failed ASSERT_TRUE in here ends only
// this function, and the calling test goes on.
void place(Occupant occupant, const QString &path)
{
    switch (occupant) {
    case Occupant::Nothing:
        break;
    case Occupant::File:
        testfiles::writeFile(path, "kept by an earlier run");
        break;
    case Occupant::Folder:
        // The folder comes into being through the file inside it. A snapshot then holds two
        // entries, the folder and "inside", so the loss of either one shows.
        testfiles::writeFile(path + "/inside.pdf", "inside");
        break;
    case Occupant::DanglingLink:
        // The target is never created, so a check that follows links finds nothing here although
        // the name is taken.
        ASSERT_TRUE(QFile::link(QStringLiteral("nowhere.pdf"), path));
        break;
    }
}

// The job's way: the source opened, the file beside it made, then the replacement.
Replacement replace(const QString &source, const QString &compressed, const QString &backupName, bool deleteSource)
{
    // The source comes first because the scratch file is made in the folder it holds open. Both
    // are destroyed on return, the scratch file before the source, so a snapshot taken afterwards
    // shows only what the replacement left for good.
    OpenedSource opened(source);
    ScratchFile beside(opened.folder(), opened.name());
    return replaceSource(opened, beside, compressed, backupName, deleteSource);
}

const char *describe(bool deleteSource)
{
    return deleteSource ? "deleting the source" : "keeping the source";
}

TEST(ReplaceSource, PutsTheCompressedFileInPlaceAndDropsOrKeepsTheOriginal)
{
    // The backup name is handed in, not worked out by the code under test, so "Report.PDF" can be
    // paired with "Report_old.pdf". Spaces, a percent sign, a leading dash and Japanese characters
    // must come through unchanged in both names.
    const struct
    {
        const char *source;
        const char *backup;
    } cases[] = {
        {"Report.pdf", "Report_old.pdf"}, {"Report.PDF", "Report_old.pdf"}, {"scan 01.pdf", "scan 01_old.pdf"},
        {"見積書.pdf", "見積書_old.pdf"},  {"100%.pdf", "100%_old.pdf"},     {"-draft.pdf", "-draft_old.pdf"},
    };
    for (const auto &c : cases) {
        for (bool deleteSource : {true, false}) {
            SCOPED_TRACE(std::string(c.source) + ", " + describe(deleteSource));
            testfiles::ScratchDir dir;
            const QString source = dir.filePath(QString::fromUtf8(c.source));
            testfiles::writeFile(source, originalBytes);
            testfiles::writeFile(dir.filePath("neighbour.pdf"), "neighbour");
            // This name starts with a dot, unlike the "compressed.part" of the other tests, and
            // the file must be gone afterwards all the same.
            const QString compressed = dir.filePath(".compressed.part");
            testfiles::writeFile(compressed, compressedBytes);

            const Replacement replacement =
                replace(source, compressed, QString::fromUtf8(c.backup), deleteSource);

            EXPECT_EQ(replacement.result, ReplacementResult::Replaced);
            EXPECT_EQ(replacement.newSize, compressedBytes.size());
            EXPECT_EQ(replacement.error, QString());
            EXPECT_EQ(replacement.original, deleteSource ? OriginalFate::Deleted : OriginalFate::KeptAsBackup);
            // The expectation names the whole content of the folder. A leftover compressed file, a
            // leftover scratch file or a changed neighbour would each break the comparison, as
            // would a backup when the source is to be deleted.
            FolderContents expected{{c.source, compressedBytes.toStdString()}, {"neighbour.pdf", "neighbour"}};
            if (!deleteSource)
                expected[c.backup] = originalBytes.toStdString();
            EXPECT_EQ(contentsOf(dir.path()), expected);
        }
    }
}

// Each case leaves every file as it was, apart from the compressed file, which is gone.
struct UnchangedCase
{
    const char *situation;
    ReplacementResult result;
    QByteArray compressed;
    Occupant atSource;
    Occupant atBackup;
};

TEST(ReplaceSource, LeavesEveryFileAsItWasWhenItDoesNotReplace)
{
    // Against the 34 bytes of the original, the first case brings 34 and the second 35. The third
    // brings a file that is small enough, so only the folder at the source's name can stop it.
    const UnchangedCase cases[] = {
        {"same size", ReplacementResult::NotSmaller, originalBytes, Occupant::File, Occupant::Nothing},
        {"larger", ReplacementResult::NotSmaller, originalBytes + "x", Occupant::File, Occupant::Nothing},
        {"folder at the source", ReplacementResult::Failed, compressedBytes, Occupant::Folder, Occupant::Nothing},
    };
    for (const UnchangedCase &c : cases) {
        for (bool deleteSource : {true, false}) {
            SCOPED_TRACE(std::string(c.situation) + ", " + describe(deleteSource));
            testfiles::ScratchDir dir;
            const QString source = dir.filePath("Report.pdf");
            // The original is written here and not by place(), whose own text has another length:
            // the size cases need a source of exactly the original's bytes.
            if (c.atSource == Occupant::File)
                testfiles::writeFile(source, originalBytes);
            else
                place(c.atSource, source);
            testfiles::writeFile(dir.filePath("compressed.part"), c.compressed);
            // Taken once the compressed file exists and before the run, so that file is the one
            // difference allowed afterwards.
            const FolderContents before = contentsOf(dir.path());

            const Replacement replacement =
                replace(source, dir.filePath("compressed.part"), QStringLiteral("Report_old.pdf"), deleteSource);

            EXPECT_EQ(replacement.result, c.result);
            EXPECT_EQ(replacement.original, OriginalFate::Untouched);
            // An error text comes with Failed and with nothing else here: a result that is not
            // smaller is a normal outcome and leaves the text empty.
            EXPECT_EQ(replacement.error.isEmpty(), c.result != ReplacementResult::Failed) << replacement.error.toStdString();
            // When the source stays, newSize is the size of the source and not of the rejected
            // copy: 34 in the "larger" case too, where the copy has 35 bytes.
            if (c.result == ReplacementResult::NotSmaller) {
                EXPECT_EQ(replacement.newSize, originalBytes.size());
            }
            EXPECT_EQ(contentsOf(dir.path()), withoutCompressed(before));
        }
    }
}

// Sizes from second runs over the same documents, and the edges of the rule.
TEST(SavesEnough, AtLeastFivePercentOfTheSource)
{
    // Five percent of 100000 is 5000, so 95000 just passes and 95001, which saves 4999, does not.
    // For 150 the bound is 7.5: saving 8 is enough and saving 7 is not, so the bound must not be
    // rounded down. A result larger than its source, such as 100008, saves nothing.
    const struct
    {
        qint64 source;
        qint64 result;
        bool enough;
    } cases[] = {
        {100000, 95000, true},   {100000, 95001, false},  {100000, 100000, false}, {100000, 100008, false},
        {3696235, 3696162, false}, {53651, 51511, false}, {602628, 589207, false}, {150, 142, true},
        {150, 143, false},        {1, 0, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(savesEnough(c.source, c.result), c.enough) << c.source << " → " << c.result;
}

TEST(ReplaceSource, NeverOverwritesAnEarlierBackup)
{
    // The trace prints the number of the occupant: 1 is a file, 2 a folder, 3 a dangling link.
    for (Occupant occupant : {Occupant::File, Occupant::Folder, Occupant::DanglingLink}) {
        SCOPED_TRACE(int(occupant));
        testfiles::ScratchDir dir;
        testfiles::writeFile(dir.filePath("Report.pdf"), originalBytes);
        testfiles::writeFile(dir.filePath("compressed.part"), compressedBytes);
        place(occupant, dir.filePath("Report_old.pdf"));
        const FolderContents before = contentsOf(dir.path());

        // The source is kept in each of these runs, because the backup name plays no part when it
        // is deleted.
        const Replacement replacement =
            replace(dir.filePath("Report.pdf"), dir.filePath("compressed.part"), QStringLiteral("Report_old.pdf"), false);

        EXPECT_EQ(replacement.result, ReplacementResult::BackupNameTaken);
        // The occupant and the source must both be as before. The refusal still uses up the
        // compressed file.
        EXPECT_EQ(contentsOf(dir.path()), withoutCompressed(before));
    }
}

TEST(ReplaceSource, FailedStepsUndoWhatWasDone)
{
    const struct
    {
        const char *situation;
        const char *source;
        const char *backup;
        // When false, "compressed.part" is never written, and the replacement is given a path that
        // leads nowhere.
        bool compressedExists;
        bool keepingOnly; // deleting the source never looks at the backup name
    } cases[] = {
        // Linking the backup succeeds, then the swap fails and the extra name must go again.
        {"compressed file vanished", "Report.pdf", "Report_old.pdf", false, false},
        {"backup under a file", "Report.pdf", "plain.txt/Report_old.pdf", true, true},
        {"moved-away source under a file", "plain.txt/Report.pdf", "plain.txt/Report_old.pdf", true, false},
    };
    for (const auto &c : cases) {
        for (bool deleteSource : {true, false}) {
            // With the source deleted this case would have nothing to fail on, since source and
            // compressed file are both in order, and the expected Failed would be wrong.
            if (deleteSource && c.keepingOnly)
                continue;
            SCOPED_TRACE(std::string(c.situation) + ", " + describe(deleteSource));
            testfiles::ScratchDir dir;
            testfiles::writeFile(dir.filePath("Report.pdf"), originalBytes);
            // A plain file standing where a path needs a folder makes every name below it
            // impossible to open or create, for any user, root included.
            testfiles::writeFile(dir.filePath("plain.txt"), "not a folder");
            if (c.compressedExists)
                testfiles::writeFile(dir.filePath("compressed.part"), compressedBytes);
            const FolderContents before = contentsOf(dir.path());

            const Replacement replacement = replace(dir.filePath(c.source), dir.filePath("compressed.part"),
                                                    QString::fromUtf8(c.backup), deleteSource);

            EXPECT_EQ(replacement.result, ReplacementResult::Failed);
            EXPECT_FALSE(replacement.error.isEmpty());
            // In the first case this proves the undoing: "Report_old.pdf" is not in the earlier
            // snapshot, so a backup name left over from the failed swap would show as an extra
            // entry.
            EXPECT_EQ(contentsOf(dir.path()), withoutCompressed(before));
        }
    }
}

TEST(ReplaceSource, PutsTheResultAtAMovedAwaySourcesPathAndKeepsNothing)
{
    for (bool deleteSource : {true, false}) {
        SCOPED_TRACE(describe(deleteSource));
        testfiles::ScratchDir dir;
        // "Report.pdf" is deliberately not written. Its folder exists, and that is what sets this
        // apart from the failing case of a source below "plain.txt", where there is no folder to
        // put the result in.
        testfiles::writeFile(dir.filePath("compressed.part"), compressedBytes);

        const Replacement replacement = replace(dir.filePath("Report.pdf"), dir.filePath("compressed.part"),
                                                QStringLiteral("Report_old.pdf"), deleteSource);

        EXPECT_EQ(replacement.result, ReplacementResult::Replaced);
        // There is no original to delete or to keep, so both settings end the same way and the
        // backup name stays unused.
        EXPECT_EQ(replacement.original, OriginalFate::MovedAway);
        EXPECT_EQ(replacement.newSize, compressedBytes.size());
        EXPECT_EQ(contentsOf(dir.path()), (FolderContents{{"Report.pdf", compressedBytes.toStdString()}}));
    }
}

// Someone who may write in the source's folder acts while the job runs, between the opening of
// the source and the swap, and points the job at a file of another folder.
struct Scene
{
    // The folder the source is opened in. An action may rename it or change the names inside it.
    QString shared;
    QString otherFolder;
    QString otherFile;
    // The bare name, without its folder. Part of it is chosen when the file is made, so an action
    // can learn it only from here.
    QString scratchName;
};

struct AttackOutcome
{
    Replacement replacement;
    FolderContents otherFolderBefore;
    FolderContents otherFolderAfter;
    FolderContents openedFolder; // the source's folder, wherever it is now
};

// Takes the same steps as replace(), but runs the action after the source and the scratch file are
// opened and before replaceSource(). The action is a plain function pointer, so a lambda passed
// here cannot capture and gets all it needs from the Scene.
AttackOutcome replaceWhile(void (*act)(const Scene &), bool deleteSource)
{
    testfiles::ScratchDir dir;
    const QString shared = dir.filePath("shared");
    const QString otherFolder = dir.filePath("other");
    testfiles::writeFile(shared + "/Report.pdf", originalBytes);
    // It bears the same name as the source, so a step that went by path through a swapped folder
    // would hit this very file and change the snapshot.
    testfiles::writeFile(otherFolder + "/Report.pdf", "another's private file");
    testfiles::writeFile(dir.filePath("compressed.part"), compressedBytes);
    AttackOutcome outcome;
    outcome.otherFolderBefore = contentsOf(otherFolder);
    {
        // The inner block closes the source and destroys the scratch file before the later
        // snapshots are taken.
        OpenedSource source(shared + "/Report.pdf");
        ScratchFile beside(source.folder(), source.name());
        // An ASSERT macro returns without a value and so cannot stand in a function that returns
        // an outcome.
        EXPECT_FALSE(beside.name().isEmpty());
        act({shared, otherFolder, otherFolder + "/Report.pdf", beside.name()});
        outcome.replacement =
            replaceSource(source, beside, dir.filePath("compressed.part"), QStringLiteral("Report_old.pdf"), deleteSource);
    }
    outcome.otherFolderAfter = contentsOf(otherFolder);
    // If the action renamed the folder, the name "shared" may now lead to the other folder, so the
    // renamed one is read. Otherwise the folder is still at its first name.
    outcome.openedFolder = contentsOf(QFileInfo::exists(shared + ".moved") ? shared + ".moved" : shared);
    return outcome;
}

// A name that no longer holds the file the job opened or made is left alone, and nothing is
// written through it.
TEST(ReplaceSource, ANameSwappedDuringTheRunLeadsNowhereElse)
{
    const struct
    {
        const char *attack;
        void (*act)(const Scene &);
    } cases[] = {
        {"the file beside the source moved away and a second name of another file put at its name",
         [](const Scene &scene) {
             const QString scratch = QDir(scene.shared).filePath(scene.scratchName);
             ASSERT_TRUE(QFile::rename(scratch, QDir(scene.shared).filePath("taken.part")));
             // A hard link is an ordinary entry and not a link that could be recognised as one.
             // Only the identity of the file behind the name tells that it is no longer the job's
             // own, and writing to it would change the other folder's file.
             ASSERT_TRUE(testfiles::makeHardLink(scene.otherFile, scratch));
         }},
        {"the source moved away and a second name of another file put at its name",
         [](const Scene &scene) {
             // The opened source lives on as "moved.pdf", while its old name now holds a different
             // file. This is not the moved-away case, in which the name is free and the result is
             // put there.
             ASSERT_TRUE(QFile::rename(QDir(scene.shared).filePath("Report.pdf"), QDir(scene.shared).filePath("moved.pdf")));
             ASSERT_TRUE(testfiles::makeHardLink(scene.otherFile, QDir(scene.shared).filePath("Report.pdf")));
         }},
    };
    for (const auto &c : cases) {
        for (bool deleteSource : {true, false}) {
            SCOPED_TRACE(std::string(c.attack) + ", " + describe(deleteSource));
            const AttackOutcome outcome = replaceWhile(c.act, deleteSource);
            EXPECT_EQ(outcome.replacement.result, ReplacementResult::Failed);
            EXPECT_EQ(outcome.otherFolderAfter, outcome.otherFolderBefore) << "nothing is written through the new name";
            // Only the backup name is checked, since the rest of the folder differs by case: one
            // leaves "taken.part" behind and the other "moved.pdf".
            EXPECT_EQ(outcome.openedFolder.count("Report_old.pdf"), 0u) << "nothing was begun";
        }
    }
}

// A folder put in the place of the source's folder (a link, a junction) receives nothing: every step
// after the start names its files relative to the folder the job opened.
TEST(ReplaceSource, AFolderSwappedDuringTheRunReceivesNothing)
{
    if (testfiles::underWine())
        GTEST_SKIP() << "Wine renames and links by the path a folder was opened under, not through its handle";
    for (bool deleteSource : {true, false}) {
        SCOPED_TRACE(describe(deleteSource));
        const AttackOutcome outcome = replaceWhile(
            [](const Scene &scene) {
                // Windows may refuse to move a folder that holds open files: then nothing is swapped.
                if (QDir().rename(scene.shared, scene.shared + ".moved")) {
                    // From here on the old path leads into the other folder, where a "Report.pdf"
                    // is waiting. Only steps that start from the opened folder still reach the
                    // renamed one.
                    ASSERT_TRUE(testfiles::makeFolderLink(scene.otherFolder, scene.shared));
                }
            },
            deleteSource);

        // Unlike a swapped file name, a swapped folder does not stop the job. The same
        // expectations hold where the system refused the rename, because the opened folder is then
        // read at its old path.
        EXPECT_EQ(outcome.replacement.result, ReplacementResult::Replaced) << outcome.replacement.error.toStdString();
        EXPECT_EQ(outcome.otherFolderAfter, outcome.otherFolderBefore);
        FolderContents expected{{"Report.pdf", compressedBytes.toStdString()}};
        if (!deleteSource)
            expected["Report_old.pdf"] = originalBytes.toStdString();
        EXPECT_EQ(outcome.openedFolder, expected) << "the result goes into the folder the job opened";
    }
}

TEST(RenamePrimitives, MoveOrRefuseByWhatStandsAtTheTarget)
{
    using Rename = bool (SourceFolder::*)(const QString &, const QString &, QString *) const;
    // Both functions share one signature, so a member pointer lets one loop run them against the
    // same four occupants. They differ at a file and at a dangling link, which one replaces and
    // the other refuses; a folder stops both.
    const struct
    {
        const char *primitive;
        Rename rename;
        Occupant atTarget;
        bool moves;
    } cases[] = {
        {"renameReplacing", &SourceFolder::renameReplacing, Occupant::Nothing, true},
        {"renameReplacing", &SourceFolder::renameReplacing, Occupant::File, true},
        {"renameReplacing", &SourceFolder::renameReplacing, Occupant::DanglingLink, true},
        {"renameReplacing", &SourceFolder::renameReplacing, Occupant::Folder, false},
        {"renameNoReplace", &SourceFolder::renameNoReplace, Occupant::Nothing, true},
        {"renameNoReplace", &SourceFolder::renameNoReplace, Occupant::File, false},
        {"renameNoReplace", &SourceFolder::renameNoReplace, Occupant::DanglingLink, false},
        {"renameNoReplace", &SourceFolder::renameNoReplace, Occupant::Folder, false},
    };
    const QString from = QStringLiteral("-from 見積書 100%.pdf");
    const QString to = QStringLiteral("-to 見積書 100%.pdf");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.primitive) + ", occupant " + std::to_string(int(c.atTarget)));
        testfiles::ScratchDir dir;
        testfiles::writeFile(dir.filePath(from), compressedBytes);
        place(c.atTarget, dir.filePath(to));
        const FolderContents before = contentsOf(dir.path());

        QString error;
        const SourceFolder folder(dir.path());
        EXPECT_EQ((folder.*c.rename)(from, to, &error), c.moves);

        if (c.moves) {
            EXPECT_EQ(error, QString());
            // Exactly one entry may remain. For the dangling link this means that the link itself
            // was replaced: had it been followed, the bytes would be at "nowhere.pdf" and the link
            // would still stand.
            EXPECT_EQ(contentsOf(dir.path()), (FolderContents{{to.toStdString(), compressedBytes.toStdString()}}));
        } else {
            EXPECT_FALSE(error.isEmpty());
            // The file to be moved must still be at its first name and the occupant untouched, the
            // dangling link included.
            EXPECT_EQ(contentsOf(dir.path()), before);
        }
    }
}

// Exactly the original's mode, for root as for anyone: a write-protected file stays write-protected.
TEST(ReplaceSource, TheResultTakesExactlyTheOriginalsMode)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows files have no POSIX mode";
#endif
    // The list mixes modes without write permission and modes with group write, such as 0664,
    // which a common umask of 022 would cut down to 0644 on a newly made file.
    for (const mode_t mode : {0400, 0440, 0444, 0555, 0600, 0640, 0664, 0755}) {
        // The trace shows the mode in decimal, so 0400 appears as 256.
        SCOPED_TRACE(mode);
        testfiles::ScratchDir dir;
        const QString source = dir.filePath("Report.pdf");
        testfiles::writeFile(source, originalBytes);
        // The mode is set after the writing, since a file without write permission could not be
        // filled by an ordinary user. Unlike the mode given at creation, chmod is not narrowed by
        // the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), mode), 0);
        testfiles::writeFile(dir.filePath("compressed.part"), compressedBytes);

        const Replacement replacement =
            replace(source, dir.filePath("compressed.part"), QStringLiteral("Report_old.pdf"), false);

        ASSERT_EQ(replacement.result, ReplacementResult::Replaced);
        for (const char *name : {"Report.pdf", "Report_old.pdf"}) {
            struct stat status = {};
            ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(name)).constData(), &status), 0);
            // The mask drops the file type and keeps the permission, set-id and sticky bits: a
            // regular file reported as 0100640 compares as 0640.
            EXPECT_EQ(status.st_mode & 07777, mode) << name;
        }
    }
}

} // namespace
