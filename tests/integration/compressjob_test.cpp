// One file's job with the real Ghostscript on PDFs the tests make, and with a stand-in where
// Ghostscript has to fail, fall silent or hang on purpose.
#include "batch/compressjob.h"
#include "files/filenames.h"
#include "qtprinters.h"
#include "testfiles.h"
#include "testpdfs.h"

#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

using namespace tarvelo;
using testfiles::entriesOf;
using testfiles::readFile;

namespace {

// Fixture for the tests of one compression job. Googletest builds a new fixture for each test, so
// a name such as a.pdf can be used again without meeting another test's files. A test sets up a
// source under m_scratch, runs compressFile on it in place, then compares the outcome, the
// source's bytes and the folder's listing. Because the listing is compared as a whole, scripts
// that play Ghostscript go into a folder of their own, such as bin.
class CompressJobTest : public ::testing::Test
{
protected:
    // Runs one job to its end on the calling thread. An atomic cannot be copied, so compressFile
    // works on the local flag itself, which lives until the call returns. Passing a ghostscript
    // path that names no program turns a test into proof that the job settled the file without
    // starting one.
    JobOutcome compress(const QString &source, bool deleteSource, const QString &ghostscript = realGhostscript(),
                        std::stop_token stop = {})
    {
        const std::atomic<bool> flag{deleteSource};
        return compressFile({ghostscript, QStringLiteral("/ebook"), source}, flag, stop);
    }

    // Searches the PATH at each call. findExecutable gives an empty string when there is no gs,
    // and the tests that use this default do not check for that, so gs has to be installed where
    // they run.
    static QString realGhostscript() { return QStandardPaths::findExecutable(QStringLiteral("gs")); }
    QString file(const QString &name) const { return m_scratch.filePath(name); }

    testfiles::ScratchDir m_scratch;
};

TEST_F(CompressJobTest, ReplacesTheSourceAndKeepsItOnlyWhenAsked)
{
    // Each name strains something else: an upper-case extension, a space, letters outside ASCII, a
    // %d that Ghostscript would take for a page number in an output file name, and a leading dash
    // that a command line could take for an option.
    const char *names[] = {"Report.PDF", "scan 01.pdf", "見積書 2024.pdf", "100%d.pdf", "-draft.pdf"};
    for (const char *rawName : names) {
        for (const bool deleteSource : {true, false}) {
            const QString name = QString::fromUtf8(rawName);
            // One folder for each of the ten runs, named by 1 or 0 for deleteSource and by the
            // name's hash. The listing below then shows what this run alone left, and the keeping
            // run starts from a fresh source rather than the deleting run's result.
            const QString folder = QStringLiteral("%1-%2").arg(deleteSource).arg(qHash(name));
            const QString source = file(folder + u'/' + name);
            testpdfs::makeImagePdf(source, 2);
            // Has to be read before the job, which puts its result at this same path.
            const QByteArray original = readFile(source);

            const JobOutcome outcome = compress(source, deleteSource);

            SCOPED_TRACE(std::string(rawName) + (deleteSource ? " deleting" : " keeping"));
            ASSERT_EQ(outcome.status, JobStatus::Replaced) << reasonKeyword(outcome.reason).toStdString();
            EXPECT_EQ(outcome.newSize, QFileInfo(source).size());
            EXPECT_LT(outcome.newSize, original.size());
            EXPECT_EQ(testpdfs::pageCountOf(source), 2);
            // completeBaseName drops the last suffix alone and the backup's suffix is lower case
            // whatever the source had: Report.PDF gives Report_old.pdf, and 100%d.pdf gives
            // 100%d_old.pdf.
            const QString backupName = QFileInfo(source).completeBaseName() + QStringLiteral("_old.pdf");
            EXPECT_EQ(outcome.original, deleteSource ? OriginalFate::Deleted : OriginalFate::KeptAsBackup);
            // The job reports the backup under the folder's canonical path, so the expected value
            // is resolved the same way. Without that, a temporary folder reached through a link
            // would fail the comparison.
            EXPECT_EQ(outcome.backupPath,
                      deleteSource ? QString() : QDir(QFileInfo(source).canonicalPath()).filePath(backupName));
            QStringList expected{name};
            if (!deleteSource) {
                expected.append(backupName);
                EXPECT_EQ(readFile(file(folder + u'/' + backupName)), original);
            }
            expected.sort();
            EXPECT_EQ(entriesOf(file(folder)), expected) << "no scratch file is left behind";
        }
    }
}

// Names made on Windows or by older programs need not be UTF-8. Given its bytes, such a file is
// compressed like any other; a path that read them as U+FFFD, as a desktop drop hands it over,
// names no file, and says why.
TEST_F(CompressJobTest, ANameThatIsNoUtf8IsCompressedWhenItsBytesAreKept)
{
    // The path is put together as bytes and the folder made with ::mkdir, because a QString
    // decoded from these bytes as UTF-8 could not be turned back into them.
    const QByteArray folder = QFile::encodeName(m_scratch.path()) + "/\x93\xfa\x96\x7b"; // 日本 in Shift_JIS
    // A hex escape in C++ takes in every hex digit that follows it. The dot ends \x91 here, as the
    // underscore does in the backup's name below; a next letter from a to f would need the literal
    // split in two.
    const QByteArray name = "\x8c\xa9\x90\xcf\x8f\x91.pdf";                             // 見積書.pdf
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    // makeImagePdf takes a QString, so the PDF is made under a plain name first and its bytes are
    // then written to both paths that need raw names. The copy in beside has a readable folder,
    // which leaves the file's own name as the one part that gets lost.
    testpdfs::makeImagePdf(file(QStringLiteral("beside/made.pdf")), 1);
    const QByteArray original = readFile(file(QStringLiteral("beside/made.pdf")));
    testfiles::writeFileAt(folder + '/' + name, original);
    const QByteArray beside = QFile::encodeName(file(QStringLiteral("beside/"))) + name;
    testfiles::writeFileAt(beside, original);

    // Both copies hold the same PDF, so the failure here and the success below can differ only
    // through how the path was turned into a QString. The bytes at the true name are compared as
    // well, to show that the failed job did not reach them.
    const JobOutcome misread = compress(QFile::decodeName(beside), false);
    EXPECT_EQ(misread.status, JobStatus::Failed);
    EXPECT_EQ(reasonKeyword(misread.reason), QStringLiteral("unreadable-name"));
    EXPECT_EQ(testfiles::readFileAt(beside), original);

    const JobOutcome outcome = compress(nameFromBytes(folder + '/' + name), false);
    ASSERT_EQ(outcome.status, JobStatus::Replaced) << reasonKeyword(outcome.reason).toStdString();
    EXPECT_EQ(outcome.original, OriginalFate::KeptAsBackup);
    // The suffix goes in between the untouched bytes of the name and .pdf. The backup's path comes
    // back as a QString, and bytesOfName turns it into bytes for this comparison.
    const QByteArray backup = folder + "/\x8c\xa9\x90\xcf\x8f\x91_old.pdf";
    EXPECT_EQ(bytesOfName(outcome.backupPath), backup);
    EXPECT_EQ(testfiles::readFileAt(backup), original);
    EXPECT_EQ(testfiles::readFileAt(folder + '/' + name).size(), outcome.newSize);
    EXPECT_LT(outcome.newSize, original.size());
    EXPECT_EQ(testfiles::entriesAt(folder), QByteArrayList({name, "\x8c\xa9\x90\xcf\x8f\x91_old.pdf"}))
        << "no scratch file is left";
}

// The window's page progress rests on what Ghostscript prints as it works.
TEST_F(CompressJobTest, HearsOfEveryPageGhostscriptStarts)
{
    const QString source = file(QStringLiteral("pages.pdf"));
    testpdfs::makeImagePdf(source, 3);
    // The request is made by hand because the compress helper has no parameter for the page
    // callback.
    const std::atomic<bool> deleteSource{true};
    QList<PageProgress> reports;
    const JobOutcome outcome = compressFile({realGhostscript(), QStringLiteral("/ebook"), source}, deleteSource, {},
                                            [&](PageProgress pages) { reports.append(pages); });
    EXPECT_EQ(outcome.status, JobStatus::Replaced);
    // Stops the test here when nothing was reported, since constFirst and constLast must not be
    // called on an empty list. The first report has to know the total already and the last has to
    // be page 3 of 3; how many come in between is left open.
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.constFirst().pageCount, 3);
    EXPECT_EQ(reports.constLast(), (PageProgress{3, 3}));
}

// The refusal has to rest on the contents, as all five names end in .pdf. The last case is a
// PostScript program, which Ghostscript would run rather than reject. A refused source keeps its
// bytes, so the same file serves for both values of deleteSource.
TEST_F(CompressJobTest, RefusesSourcesThatGhostscriptWouldTurnIntoABlankPage)
{
    const struct
    {
        const char *name;
        void (*make)(const QString &);
        const char16_t *reason;
    } cases[] = {
        {"truncated.pdf", testpdfs::makeTruncatedPdf, u"PDF破損"},
        {"locked.pdf", testpdfs::makePasswordPdf, u"パスワード付"},
        {"empty-tree.pdf", testpdfs::makePagelessPdf, u"ページなし"},
        {"notes.pdf", [](const QString &path) { testfiles::writeFile(path, "just some notes\n"); }, u"PDFでない"},
        {"program.pdf", [](const QString &path) { testfiles::writeFile(path, "%!PS\n(x) print\n"); }, u"PDFでない"},
    };
    for (const auto &c : cases) {
        const QString source = file(QString::fromUtf8(c.name));
        c.make(source);
        const QByteArray original = readFile(source);
        for (const bool deleteSource : {true, false}) {
            const JobOutcome outcome = compress(source, deleteSource);
            EXPECT_EQ(outcome.status, JobStatus::Failed) << c.name;
            EXPECT_EQ(reasonText(outcome.reason), QString::fromUtf16(c.reason)) << c.name;
            EXPECT_EQ(readFile(source), original) << c.name;
        }
    }
    // One listing at the end covers all ten runs, because the sources share the folder: five names
    // and no more means that no run left a backup or a scratch file.
    QStringList names;
    for (const auto &c : cases)
        names.append(QString::fromUtf8(c.name));
    names.sort();
    EXPECT_EQ(entriesOf(m_scratch.path()), names);
}

TEST_F(CompressJobTest, AResultThatIsNotSmallerLeavesTheSourceAsItWas)
{
    // The first pass must leave tiny.pdf as it was, or the second would start from another file.
    // With deleteSource false the listing also shows that no backup is made when nothing is
    // replaced.
    const QString source = file(QStringLiteral("tiny.pdf"));
    testpdfs::makeTinyPdf(source);
    const QByteArray original = readFile(source);
    for (const bool deleteSource : {true, false}) {
        EXPECT_EQ(compress(source, deleteSource).status, JobStatus::KeptAsItWas);
        EXPECT_EQ(readFile(source), original);
        EXPECT_EQ(entriesOf(m_scratch.path()), QStringList{QStringLiteral("tiny.pdf")});
    }
}

TEST_F(CompressJobTest, AnEarlierBackupIsNeverTouched)
{
    const QString source = file(QStringLiteral("a.pdf"));
    const QString backup = file(QStringLiteral("a_old.pdf"));
    testpdfs::makeImagePdf(source, 1);
    testfiles::writeFile(backup, "the original kept by an earlier run");
    const QByteArray original = readFile(source);

    // Keeping the original needs the name a_old.pdf, which is taken, so the job leaves the source
    // alone. Deleting needs no backup name and goes through. This order matters: the keeping run
    // leaves the source uncompressed for the deleting run, while the reverse order would hand the
    // second run a compressed file.
    const JobOutcome kept = compress(source, false);
    EXPECT_EQ(kept.status, JobStatus::KeptAsItWas);
    EXPECT_EQ(reasonText(kept.reason), QStringLiteral("圧縮済み"));
    EXPECT_EQ(readFile(source), original);

    EXPECT_EQ(compress(source, true).status, JobStatus::Replaced);
    EXPECT_EQ(readFile(backup), QByteArray("the original kept by an earlier run"));
}

// What a listed path leads to decides what is compressed: the file behind a link, in its own
// folder; never a file with other names, nor the backup of a file beside it.
TEST_F(CompressJobTest, LinksHardLinksBackupsAndOwnersAreRespected)
{
    const struct
    {
        const char *situation;
        const char *listed;                    // relative to the case's folder
        // A failed ASSERT inside one of these functions records the failure but returns from that
        // function alone, so the loop goes on with a half-made case.
        void (*arrange)(const QString &folder); // makes "real/a.pdf" and whatever else the case needs
        JobStatus status;
        const char16_t *reason;                 // empty for Replaced
    } cases[] = {
        {"a link to the file", "link.pdf",
         [](const QString &folder) { ASSERT_TRUE(QFile::link(QStringLiteral("real/a.pdf"), folder + "/link.pdf")); },
         JobStatus::Replaced, u""},
        {"a link to a link", "link2.pdf",
         [](const QString &folder) {
             ASSERT_TRUE(QFile::link(QStringLiteral("real/a.pdf"), folder + "/link.pdf"));
             ASSERT_TRUE(QFile::link(QStringLiteral("link.pdf"), folder + "/link2.pdf"));
         },
         JobStatus::Replaced, u""},
        {"a second hard link", "real/a.pdf",
         [](const QString &folder) {
             // The file now has two names and neither is its backup name, so the job keeps it in
             // both modes.
             ASSERT_EQ(::link(QFile::encodeName(folder + "/real/a.pdf"), QFile::encodeName(folder + "/other.pdf")), 0);
         },
         JobStatus::KeptAsItWas, u"ハードリンク"},
        {"the backup name left as a second name by a killed run", "real/a.pdf",
         [](const QString &folder) {
             // Two names here as well, but the second is the one the job itself would give the
             // backup. This file is therefore compressed, and when deleting, the check at the end
             // expects a_old.pdf to be gone too.
             ASSERT_EQ(::link(QFile::encodeName(folder + "/real/a.pdf"), QFile::encodeName(folder + "/real/a_old.pdf")),
                       0);
         },
         JobStatus::Replaced, u""},
        {"the backup beside its file", "real/a_old.pdf",
         [](const QString &folder) { testpdfs::makeImagePdf(folder + "/real/a_old.pdf", 1); },
         JobStatus::KeptAsItWas, u"バックアップ"},
        {"a link to a backup", "b.pdf",
         [](const QString &folder) {
             // The link's own name, b.pdf, says nothing of a backup. The file behind it is called
             // a_old.pdf and lies beside a.pdf, and that is what decides.
             testpdfs::makeImagePdf(folder + "/real/a_old.pdf", 1);
             ASSERT_TRUE(QFile::link(QStringLiteral("real/a_old.pdf"), folder + "/b.pdf"));
         },
         JobStatus::KeptAsItWas, u"バックアップ"},
    };
    for (const auto &c : cases) {
        for (const bool deleteSource : {true, false}) {
            SCOPED_TRACE(std::string(c.situation) + (deleteSource ? ", deleting" : ", keeping"));
            const QString folder =
                file(QStringLiteral("%1-%2").arg(qHash(QLatin1String(c.situation))).arg(deleteSource));
            testpdfs::makeImagePdf(folder + "/real/a.pdf", 2);
            c.arrange(folder);
            const QString listed = folder + u'/' + QString::fromUtf8(c.listed);
            // Resolved before the job, to compare with afterwards: link2.pdf leads over link.pdf
            // to real/a.pdf and must still do so. If the job replaced the link itself with the
            // result, the path would resolve to the link's own place instead.
            const QString behind = QFileInfo(listed).canonicalFilePath();
            const QByteArray original = readFile(behind);
            // Lists the case's top folder, where the links are. A backup made in real does not
            // show here and is looked for separately below.
            const QStringList linksBefore = entriesOf(folder);

            const JobOutcome outcome = compress(listed, deleteSource);

            EXPECT_EQ(outcome.status, c.status) << reasonKeyword(outcome.reason).toStdString();
            EXPECT_EQ(reasonText(outcome.reason), QString::fromUtf16(c.reason));
            EXPECT_EQ(entriesOf(folder), linksBefore) << "links stay, and nothing is added beside them";
            EXPECT_EQ(QFileInfo(listed).canonicalFilePath(), behind) << "a link still leads where it led";
            // A kept file ends its checks here. The test for a_old.pdf further down would not fit
            // these cases, as two of them create that file themselves.
            if (c.status != JobStatus::Replaced) {
                EXPECT_EQ(readFile(behind), original);
                continue;
            }
            EXPECT_LT(QFileInfo(behind).size(), original.size());
            EXPECT_EQ(testpdfs::pageCountOf(behind), 2);
            EXPECT_EQ(QFileInfo::exists(folder + "/real/a_old.pdf"), !deleteSource)
                << "the backup goes beside the file";
        }
    }
}

TEST_F(CompressJobTest, TheResultTakesTheSourcesOwnerGroupAndPermissions)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user; skipped";
    const QString source = file(QStringLiteral("theirs.pdf"));
    testpdfs::makeImagePdf(source, 1);
    // Numbers need no account behind them. A new file made by root would belong to user 0, so
    // finding 4321 and 8765 on the result shows that the job carried them over.
    ASSERT_EQ(::chown(QFile::encodeName(source), 4321, 8765), 0);
    ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    ASSERT_EQ(compress(source, true).status, JobStatus::Replaced);

    const QFileInfo result(source);
    EXPECT_EQ(result.ownerId(), 4321u);
    EXPECT_EQ(result.groupId(), 8765u);
    // The middle digit is the reading user's view; owner, group and others are the file's own.
    EXPECT_EQ(result.permissions() & 0xF0FF, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

// A small tmpfs of the test's own; only root may mount one (CI runs as root).
class SmallDisk
{
public:
    // mkpath comes first because mount needs an existing folder. The check for root stands before
    // the mount command, which is then not run for other users. execute waits for the command and
    // gives its exit status, so m_mounted is true only after a mount that worked.
    explicit SmallDisk(const QString &mountPoint) : m_mountPoint(mountPoint)
    {
        QDir().mkpath(mountPoint);
        const QStringList arguments{"-t", "tmpfs", "-o", "size=2m", "tarvelo-test", mountPoint};
        m_mounted = ::geteuid() == 0 && QProcess::execute(QStringLiteral("mount"), arguments) == 0;
    }
    // Unmounts only what this object mounted. A disk declared in a test's body is destroyed before
    // the fixture, so the mount is gone by the time m_scratch, which holds its mount point, is
    // destroyed.
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_mountPoint});
    }
    bool mounted() const { return m_mounted; }
    // Leaves only `bytes` free, with a file that the test does not list.
    void fillLeaving(qint64 bytes)
    {
        // Measured at the time of the call, so files already on the disk are accounted for. More
        // than `bytes` has to be free: with F bytes available and 16384 asked for, the filler
        // takes F - 16384.
        const qint64 free = QStorageInfo(m_mountPoint).bytesAvailable();
        testfiles::writeFile(m_mountPoint + QStringLiteral("/filler.bin"), QByteArray(free - bytes, 'x'));
    }

private:
    QString m_mountPoint;
    bool m_mounted = false;
};

TEST_F(CompressJobTest, AFullDiskFailsTheJobRemovesItsScratchAndLaterFilesCarryOn)
{
    // Mounted before the PDFs are made, since a mount hides whatever its folder held before.
    SmallDisk disk(file(QStringLiteral("disk")));
    if (!disk.mounted())
        GTEST_SKIP() << "full-disk test skipped: a tmpfs can be mounted only by root";
    const QString large = file(QStringLiteral("disk/large.pdf"));
    const QString tiny = file(QStringLiteral("disk/tiny.pdf"));
    testpdfs::makeImagePdf(large, 2);
    testpdfs::makeTinyPdf(tiny);
    const QByteArray original = readFile(large);
    // Fills the disk after both sources are on it. The 16 KiB left are too few for the large
    // file's result and enough for the tiny one's.
    disk.fillLeaving(16 * 1024);

    for (const bool deleteSource : {true, false}) {
        const JobOutcome outcome = compress(large, deleteSource);
        EXPECT_EQ(outcome.status, JobStatus::Failed);
        EXPECT_EQ(reasonText(outcome.reason), QStringLiteral("容量不足"));
        EXPECT_EQ(readFile(large), original);
        // Runs straight after the failed job on the same disk, so scratch data left by that job
        // could take the space this one needs. NotSmaller means that the job got as far as
        // weighing a result; tiny.pdf stays as it was for the second pass.
        EXPECT_EQ(compress(tiny, deleteSource).reason, JobReason::NotSmaller) << "a later file small enough goes on";
        EXPECT_EQ(entriesOf(file(QStringLiteral("disk"))), QStringList({"filler.bin", "large.pdf", "tiny.pdf"}));
    }
}

// Lies outside the test because a Qt message handler is a plain function pointer: the lambda that
// fills this list cannot capture a local one.
QStringList qtWarnings;

// Whether a new file can be made in folder.
bool takesNewFiles(const QString &folder)
{
    // Tries it out instead of reading the permissions, which say little about root. The probe is
    // removed again so that it does not turn up in a listing or get in the way of the next call.
    QFile probe(folder + QStringLiteral("/probe"));
    const bool made = probe.open(QIODevice::WriteOnly);
    if (made)
        probe.remove();
    return made;
}

// A folder that takes no scratch file: read-only for a user, immutable for root, whom modes do not bind.
TEST_F(CompressJobTest, NoRoomForTheScratchFileFailsQuietlyAsNotWritable)
{
    const QString folder = file(QStringLiteral("closed"));
    const QString source = folder + QStringLiteral("/a.pdf");
    testpdfs::makeImagePdf(source, 1);
    const QByteArray original = readFile(source);
    // The PDF has to be in place before the folder is closed. Reading and entering stay allowed,
    // so the job can still open its source and fails only where it wants to write.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    if (takesNewFiles(folder))
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder});
    // Asked a second time because chattr can fail, for instance on a file system without the
    // immutable flag. The test is then skipped, not failed.
    const bool closed = !takesNewFiles(folder);
    // Emptied and hooked up just before the job, so that messages from the preparations do not
    // count.
    qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { qtWarnings.append(message); });

    // When the folder could not be closed, an empty outcome takes the place of the run and the
    // skip below leaves before looking at it.
    const JobOutcome outcome = closed ? compress(source, true) : JobOutcome{};
    // The handler and the folder are put back before the skip and the checks, as a skip leaves the
    // function at once. Otherwise the handler would stay in place for later tests and the closed
    // folder could not be cleared away.
    qInstallMessageHandler(previous);
    // The immutable flag goes first, since it also blocks the change of permissions that follows.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!closed)
        GTEST_SKIP() << "this file system has no way to close a folder to root";

    EXPECT_EQ(outcome.status, JobStatus::Failed);
    EXPECT_EQ(reasonText(outcome.reason), QStringLiteral("書込不可"));
    EXPECT_EQ(readFile(source), original);
    EXPECT_EQ(qtWarnings, QStringList()) << "nothing is printed for a file it could not write";
}

TEST_F(CompressJobTest, GhostscriptFailuresLeaveTheSourceUntouched)
{
    const struct
    {
        const char *what;
        // Shell commands that act as Ghostscript, with the job's input and output in $IN and $OUT.
        // The first case leaves a complete PDF but exits with 1, so the status alone must condemn
        // it; the next two exit with 0 and must be caught by their output. In the last the shell
        // ends itself by a signal.
        QByteArray script;
        const char16_t *reason;
    } cases[] = {
        {"exit status 1", "cp \"$IN\" \"$OUT\"; exit 1", u"GS失敗"},
        {"no output", "rm -f \"$OUT\"; exit 0", u"GS出力異常"},
        {"empty output", ": > \"$OUT\"; exit 0", u"GS出力異常"},
        {"crash", "kill -SEGV $$", u"GS失敗"},
    };
    const QString source = file(QStringLiteral("in/scan.pdf"));
    testpdfs::makeImagePdf(source, 1);
    const QByteArray original = readFile(source);
    for (const auto &c : cases) {
        const QString standIn = testfiles::writeStandInGhostscript(file(QStringLiteral("bin")), c.script);
        // Deleting is the mode in which a wrongly accepted result would cost the original, so the
        // failures are tried with it.
        const JobOutcome outcome = compress(source, true, standIn);
        EXPECT_EQ(outcome.status, JobStatus::Failed) << c.what;
        EXPECT_EQ(reasonText(outcome.reason), QString::fromUtf16(c.reason)) << c.what;
        EXPECT_EQ(readFile(source), original) << c.what;
        EXPECT_EQ(entriesOf(file(QStringLiteral("in"))), QStringList{QStringLiteral("scan.pdf")}) << c.what;
    }
}

TEST_F(CompressJobTest, ABlankPageInPlaceOfSeveralIsRefused)
{
    // What Ghostscript writes for input it cannot read: one blank page, exit status 0.
    const QString blank = file(QStringLiteral("blank.pdf"));
    // Stands for the blank page: a readable PDF, delivered with cp's exit status 0. What gives it
    // away is the count, 1 page where the source has 3.
    testpdfs::makeTextPdf(blank, 1);
    const QString standIn = testfiles::writeStandInGhostscript(
        file(QStringLiteral("bin")), "cp '" + QFile::encodeName(blank) + "' \"$OUT\"");
    const QString source = file(QStringLiteral("three.pdf"));
    testpdfs::makeImagePdf(source, 3);
    const QByteArray original = readFile(source);
    const JobOutcome outcome = compress(source, true, standIn);
    EXPECT_EQ(reasonText(outcome.reason), QStringLiteral("GS出力異常"));
    EXPECT_EQ(readFile(source), original);
}

TEST_F(CompressJobTest, MissingGhostscriptIsReportedAsNotStartable)
{
    const QString source = file(QStringLiteral("a.pdf"));
    testpdfs::makeImagePdf(source, 1);
    // GS起動不可 is what a job reports once it tries to start a program at this path. Later tests pass
    // the same path and expect another outcome, which shows that they never got that far.
    const JobOutcome outcome = compress(source, true, file(QStringLiteral("no/such/gs")));
    EXPECT_EQ(outcome.status, JobStatus::Failed);
    EXPECT_EQ(reasonText(outcome.reason), QStringLiteral("GS起動不可"));
    EXPECT_EQ(entriesOf(m_scratch.path()), QStringList{QStringLiteral("a.pdf")});
}

// A source that its survey shows compact already: Ghostscript is not started (here it could
// not be) unless the request asks for a run anyway.
TEST_F(CompressJobTest, ASourceWithNothingToGainIsKeptWithoutARunUnlessOneIsAskedFor)
{
    const QString source = file(QStringLiteral("compact.pdf"));
    testpdfs::makeTextPdf(source, 3);
    // Packs the objects into object streams and compresses the streams, so the text-only file has
    // little left to gain from either.
    testpdfs::rewriteWithQpdf(source, [](QPDF &, QPDFWriter &writer) {
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
    });
    const QByteArray original = readFile(source);
    const std::atomic<bool> deleteSource{true};
    // Made by hand because the compress helper cannot set alwaysRunGhostscript, which is changed
    // further down on this same request.
    CompressionRequest request{file(QStringLiteral("no/such/gs")), QStringLiteral("/ebook"), source};

    const JobOutcome outcome = compressFile(request, deleteSource, {});
    EXPECT_EQ(outcome.status, JobStatus::KeptAsItWas);
    EXPECT_EQ(reasonKeyword(outcome.reason), QStringLiteral("nothing-to-gain"));
    EXPECT_EQ(reasonText(outcome.reason), QStringLiteral("元のまま"));
    // Checked with ASSERT because the next lines dereference the survey.
    ASSERT_TRUE(outcome.survey);
    EXPECT_EQ(outcome.survey->survey.pages, 3);
    EXPECT_TRUE(outcome.survey->prediction.known);
    EXPECT_EQ(readFile(source), original);

    request.alwaysRunGhostscript = true;
    // The counterpart of the first call: the same file and path, but with a run demanded, now fail
    // at starting Ghostscript. This proves that the first call was settled by the survey and not
    // by a path that happened to work.
    EXPECT_EQ(compressFile(request, deleteSource, {}).reason, JobReason::GhostscriptNotStarted);
    EXPECT_EQ(entriesOf(m_scratch.path()), QStringList{QStringLiteral("compact.pdf")});
}

// Decided on the source alone: Ghostscript is not even started (here it could not be).
TEST_F(CompressJobTest, SignedLayeredAndConformingDocumentsStayAsTheyWere)
{
    const struct
    {
        const char *name;
        void (*make)(const QString &path);
        const char16_t *reason;
    } cases[] = {
        {"signed", testpdfs::makeSignedPdf, u"署名付き"},
        {"layered", testpdfs::makeLayeredPdf, u"レイヤー付き"},
        {"PDF/A", testpdfs::makePdfADeclaringPdf, u"規格準拠"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes over the same a.pdf, so the listing must show one name after every
        // pass.
        const QString source = file(QStringLiteral("a.pdf"));
        c.make(source);
        const QByteArray original = readFile(source);
        // The path names no program, so an attempt to run it would give Failed; KeptAsItWas shows
        // that the source was judged first.
        const JobOutcome outcome = compress(source, true, file(QStringLiteral("no/such/gs")));
        EXPECT_EQ(outcome.status, JobStatus::KeptAsItWas);
        EXPECT_EQ(reasonText(outcome.reason), QString::fromUtf16(c.reason));
        EXPECT_EQ(readFile(source), original);
        EXPECT_EQ(entriesOf(m_scratch.path()), QStringList{QStringLiteral("a.pdf")});
    }
}

// What Ghostscript must not rewrite still has its images made smaller where they lie, without
// Ghostscript (here it could not even start); the claim's XMP and the layers stay as they were.
TEST_F(CompressJobTest, ConformingAndLayeredDocumentsHaveOnlyTheirImagesMadeSmaller)
{
    const struct
    {
        const char *name;
        void (*make)(const QString &path);
        const char *keptEntry; // of the catalog
    } cases[] = {
        {"layered", testpdfs::makeLayeredPhotoPdf, "/OCProperties"},
        {"PDF/A", testpdfs::makePdfADeclaringPhotoPdf, "/Metadata"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = file(QStringLiteral("a.pdf"));
        c.make(source);
        const QByteArray original = readFile(source);
        // Puts the catalog entry into a string that can be compared before and after the job. Each
        // call opens the file anew, so the second one reads the result. unparseResolved writes the
        // entry itself rather than a reference to it; references inside the entry are still
        // written as object numbers, so equality asks for those to stay the same too. For a stream
        // the stored bytes and the dictionary are joined.
        const auto catalogEntry = [&](const QString &path) {
            QPDF pdf;
            pdf.processFile(QFile::encodeName(path).constData());
            QPDFObjectHandle entry = pdf.getRoot().getKey(c.keptEntry);
            if (!entry.isStream())
                return entry.unparseResolved();
            const std::shared_ptr<Buffer> data = entry.getRawStreamData(); // as stored, byte for byte
            return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize())
                + entry.getDict().unparseResolved();
        };
        const std::string entryBefore = catalogEntry(source);

        const JobOutcome outcome = compress(source, true, file(QStringLiteral("no/such/gs")));

        ASSERT_EQ(outcome.status, JobStatus::Replaced) << reasonKeyword(outcome.reason).toStdString();
        // The route tells the result of shrinking images in place from one that Ghostscript or
        // packing produced.
        EXPECT_EQ(outcome.route, ResultRoute::ImagesInPlace);
        EXPECT_LT(outcome.newSize, original.size() / 4);
        EXPECT_EQ(catalogEntry(source), entryBefore);
        QPDF result;
        result.processFile(QFile::encodeName(source).constData());
        // The handles belong to the QPDF object `result`, which therefore has to stay alive while
        // the images are examined.
        const std::map<std::string, QPDFObjectHandle> images = QPDFPageDocumentHelper(result).getAllPages().front().getImages();
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(QPDFObjectHandle(images.begin()->second).getDict().getKey("/Width").getIntValue(), 150) << "an inch at 150 dpi";
        EXPECT_EQ(entriesOf(m_scratch.path()), QStringList{QStringLiteral("a.pdf")});
    }
}

// A file whose saving lies in how it stores its objects is packed without Ghostscript; where packing
// saves too little after all, Ghostscript runs, on a source checked again for its restoring.
TEST_F(CompressJobTest, PacksObjectsWithoutGhostscriptWhereThatIsWhereTheSavingLies)
{
    const QString loose = file(QStringLiteral("loose.pdf"));
    testpdfs::makeLooselyStoredPdf(loose, 30);
    const qint64 looseBytes = QFileInfo(loose).size();

    // With no program to fall back on, a replaced file can only come from packing. The bounds ask
    // for less than half the size with all 30 pages still there.
    const JobOutcome packed = compress(loose, true, file(QStringLiteral("no/such/gs")));

    ASSERT_EQ(packed.status, JobStatus::Replaced) << reasonKeyword(packed.reason).toStdString();
    EXPECT_EQ(packed.route, ResultRoute::PackedInPlace);
    EXPECT_LT(packed.newSize, looseBytes / 2);
    EXPECT_EQ(testpdfs::pageCountOf(loose), 30);

    // No compression shrinks random bytes: Ghostscript runs after all, on the source checked again,
    // and the restoring carries the bytes back onto its result, which is then no smaller.
    const QString noise = file(QStringLiteral("noise.pdf"));
    testpdfs::makeLooselyStoredPdf(noise, 2, "1.5", 100'000);
    const QByteArray noiseBytes = readFile(noise);
    // Packing gains too little on this file, so the job goes on to Ghostscript and fails to start
    // it. The source is left as it was, and the next call repeats the job with the real program.
    EXPECT_EQ(compress(noise, true, file(QStringLiteral("no/such/gs"))).reason, JobReason::GhostscriptNotStarted);

    EXPECT_EQ(compress(noise, true).reason, JobReason::NotSmaller);
    EXPECT_EQ(readFile(noise), noiseBytes);
    EXPECT_EQ(entriesOf(m_scratch.path()), (QStringList{QStringLiteral("loose.pdf"), QStringLiteral("noise.pdf")}));
}

// The README promises 300 dpi for black-and-white images under /ebook; Ghostscript alone takes a
// palette image for a colour one and reduces it to 150 dpi.
TEST_F(CompressJobTest, ATwoColourScanKeepsTheBlackAndWhiteResolution)
{
    const QString source = file(QStringLiteral("score.pdf"));
    testpdfs::makeTwoColourScanPdf(source);

    ASSERT_EQ(compress(source, true).status, JobStatus::Replaced);

    QPDF pdf;
    pdf.processFile(QFile::encodeName(source).constData());
    const std::map<std::string, QPDFObjectHandle> images =
        QPDFPageDocumentHelper(pdf).getAllPages().front().getImages();
    ASSERT_EQ(images.size(), 1u);
    QPDFObjectHandle image = images.begin()->second;
    // The width tells the two treatments apart: 4 inches at 300 dpi are 1200 pixels, while at 150
    // dpi they would be 600.
    EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), 1200) << "4 inches at 300 dpi";
}

TEST_F(CompressJobTest, StoppingEndsAHangingRunAndRemovesItsFiles)
{
    // The stand-in leaves a scratch file in its temp folder and its pid, then hangs.
    const QString pidFile = file(QStringLiteral("gs.pid"));
    // The order of the script's lines matters. The pid is written first and the temp folder's path
    // last, so two line ends in the pid file mean that the scratch file exists too. exec makes
    // sleep take over the shell's process, so the recorded pid is that of the process that hangs.
    const QString standIn = testfiles::writeStandInGhostscript(
        file(QStringLiteral("bin")),
        "echo $$ > '" + QFile::encodeName(pidFile) + "'\n"
        "echo scratch > \"$TMPDIR/gs_scratch\"\n"
        "echo \"$TMPDIR\" >> '" + QFile::encodeName(pidFile) + "'\n"
        "exec sleep 60");
    const QString source = file(QStringLiteral("in/a.pdf"));
    testpdfs::makeImagePdf(source, 1);
    const QByteArray original = readFile(source);

    std::stop_source stopper;
    JobOutcome outcome;
    // compress blocks until the job ends, so it runs on a thread of its own while this one asks it
    // to stop. The lambda writes to outcome by reference, which is read only after wait has
    // returned.
    QThread *worker = QThread::create([&] { outcome = compress(source, true, standIn, stopper.get_token()); });
    worker->start();
    // Stopping before the script is under way would test a run that had not begun to hang, hence
    // the wait for both lines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(pidFile).size() > 0 && readFile(pidFile).count('\n') >= 2; }, 10000));
    stopper.request_stop();
    // Ten seconds are well below the script's sleep of 60, so a job that merely waited for its
    // process to finish would fail here.
    ASSERT_TRUE(worker->wait(10000));
    delete worker;

    EXPECT_EQ(outcome.status, JobStatus::Cancelled);
    EXPECT_EQ(readFile(source), original);
    EXPECT_EQ(entriesOf(file(QStringLiteral("in"))), QStringList{QStringLiteral("a.pdf")});
    // A file holding "123\n/tmp/x\n" splits into "123", "/tmp/x" and an empty last part: index 0
    // is the pid, index 1 the temp folder.
    const QList<QByteArray> pidAndTemp = readFile(pidFile).split('\n');
    EXPECT_FALSE(QFileInfo::exists(QString::fromLocal8Bit(pidAndTemp[1]))) << "the run's temp folder is removed";
    // Signal 0 is not delivered; kill just reports whether the process exists. One that has ended
    // but was not waited for would still count as existing, so this also asks that the job
    // collected it.
    EXPECT_NE(::kill(pidAndTemp[0].toInt(), 0), 0) << "the hanging process was ended";
}

// Uses lstat, which describes a link itself, where stat would give the owner of its target. If the
// call fails, the zeroed status yields 0, which is root and so not the owner the caller expects.
uid_t linkOwner(const QString &path)
{
    struct stat status = {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_uid;
}

// Another user owns the folder of a listed file and acts while an administrator's batch runs: whatever
// they put in place, no file outside the listed one and its backup changes, and nothing changes owner.
TEST_F(CompressJobTest, AsRootAFolderAnotherUserOwnsLeadsNowhereElse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as a second user and to have files that user may not touch";
    const uid_t otherUser = 65534; // "nobody": a second user that owns nothing of its own here
    const struct
    {
        const char *attack;
        QByteArray duringTheRun; // shell run by the stand-in before it hands over to Ghostscript
        bool listedIsLink;
        JobStatus status;
    } cases[] = {
        {"scratch file swapped for a link", "for f in \"$SHARED\"/.doc.pdf.*.part; do rm \"$f\"; link \"$SECRET\" \"$f\"; done",
         false, JobStatus::Failed},
        {"source swapped for a link", "rm \"$SHARED/doc.pdf\"; link \"$SECRET\" \"$SHARED/doc.pdf\"", false,
         JobStatus::Failed},
        {"folder swapped for a link", "mv \"$SHARED\" \"$SHARED.moved\"; link \"$PRIVATE\" \"$SHARED\"", false,
         JobStatus::Replaced},
        {"listed link to another owner's file", "", true, JobStatus::KeptAsItWas},
    };
    for (const auto &c : cases) {
        for (const bool deleteSource : {true, false}) {
            SCOPED_TRACE(std::string(c.attack) + (deleteSource ? ", deleting" : ", keeping"));
            // A folder for each run, because the swaps move and replace what was set up.
            testfiles::ScratchDir dir;
            const QString shared = dir.filePath(QStringLiteral("shared"));
            const QString privateFolder = dir.filePath(QStringLiteral("private"));
            // Has the same name as the listed file on purpose. Once the shared folder is swapped
            // for a link to this one, a job that went by the path again would land on this very
            // file. In that case the result must go into the folder that was moved away.
            const QString secret = privateFolder + QStringLiteral("/doc.pdf");
            testpdfs::makeImagePdf(secret, 1);
            ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
            const QByteArray secretBytes = readFile(secret);
            const QString listed = shared + QStringLiteral("/doc.pdf");
            ASSERT_TRUE(QDir().mkpath(shared));
            if (c.listedIsLink)
                ASSERT_TRUE(QFile::link(secret, listed));
            else
                testpdfs::makeImagePdf(listed, 2);
            // lchown changes a link itself. With chown, the case of the listed link would give the
            // secret file to the other user before the job even ran.
            for (const QString &path : {shared, listed})
                ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), otherUser, otherUser), 0);
            // The shell function link makes a symbolic link and gives it to the other user, with
            // -h so that the target's owner is not touched. After the swap, exec hands the job's
            // own arguments to the real gs, so the run ends with genuine output.
            const QString standIn = testfiles::writeStandInGhostscript(
                dir.filePath(QStringLiteral("bin")),
                "SHARED='" + QFile::encodeName(shared) + "' PRIVATE='" + QFile::encodeName(privateFolder)
                    + "' SECRET='" + QFile::encodeName(secret) + "'\n"
                    + "link() { ln -s \"$1\" \"$2\" && chown -h " + QByteArray::number(otherUser) + " \"$2\"; }\n"
                    + c.duringTheRun + "\nexec gs \"$@\"");

            const JobOutcome outcome = compress(listed, deleteSource, standIn);

            EXPECT_EQ(outcome.status, c.status) << reasonKeyword(outcome.reason).toStdString();
            if (c.listedIsLink) {
                EXPECT_EQ(outcome.reason, JobReason::UnsafeLink);
            }
            EXPECT_EQ(readFile(secret), secretBytes) << "the other user's target is never written";
            EXPECT_EQ(QFileInfo(secret).ownerId(), 0u) << "nor given away";
            EXPECT_EQ(entriesOf(privateFolder), QStringList{QStringLiteral("doc.pdf")});
            // After the folder swap the files lie in shared.moved, while shared is a link to the
            // private folder. Following it would meet root's doc.pdf and fail the owner check, so
            // links are passed over.
            for (const QString &folder : {shared, shared + QStringLiteral(".moved")}) {
                if (QFileInfo(folder).isSymLink())
                    continue;
                // Covers the result and the backup as well: files that root's job created must
                // belong to the other user, as the source did.
                for (const QString &name : entriesOf(folder))
                    EXPECT_EQ(linkOwner(folder + u'/' + name), otherUser) << name.toStdString();
            }
        }
    }
}

} // namespace

// What a run settles (a result, a file kept after its run or its survey) is not tried again while
// the file, the preset and Ghostscript stay the same.
TEST_F(CompressJobTest, AFileAnEarlierRunSettledIsNotTriedAgainUntilItChanges)
{
    RunMemory memory(file(QStringLiteral("cache/earlier-runs")));
    const QString compact = file(QStringLiteral("in/compact.pdf"));
    const QString photos = file(QStringLiteral("in/photos.pdf"));
    testpdfs::makeTextPdf(compact, 2);
    testpdfs::makeImagePdf(photos, 2);
    const std::atomic<bool> deleteSource{true};
    // The request holds a pointer to memory, which is declared before the lambda and outlives the
    // calls, so each call sees what the earlier ones recorded.
    const auto compressWith = [&](const QString &source, bool alwaysRun) {
        CompressionRequest request{realGhostscript(), QStringLiteral("/ebook"), source};
        request.earlierRuns = &memory;
        request.alwaysRunGhostscript = alwaysRun;
        return compressFile(request, deleteSource, {});
    };

    EXPECT_EQ(compressWith(photos, false).status, JobStatus::Replaced);
    const QByteArray result = readFile(photos);
    // The first run may replace this file or keep it; the test leaves that open and asks only that
    // it was not taken for a known one. Its bytes are read afterwards, as the state that the
    // second run must leave alone.
    EXPECT_NE(compressWith(compact, false).reason, JobReason::TriedBefore);
    const QByteArray kept = readFile(compact);

    for (const QString &source : {photos, compact}) {
        SCOPED_TRACE(source.toStdString());
        // For photos.pdf the file at this path is now the result of the first run, so what is
        // recognised is that result and not the original.
        const JobOutcome again = compressWith(source, false);
        EXPECT_EQ(again.status, JobStatus::KeptAsItWas);
        EXPECT_EQ(again.reason, JobReason::TriedBefore);
        EXPECT_EQ(reasonText(again.reason), QStringLiteral("処理済み"));
    }
    EXPECT_EQ(readFile(photos), result);
    EXPECT_EQ(readFile(compact), kept);

    EXPECT_NE(compressWith(compact, true).reason, JobReason::TriedBefore) << "asked to run anyway";
    QFile changed(compact);
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    // Changes the modification time and nothing else, which is enough for the file to count as
    // changed. A whole hour keeps the new time apart from the old one however coarsely the file
    // system stores it.
    ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    changed.close();
    EXPECT_NE(compressWith(compact, false).reason, JobReason::TriedBefore) << "changed since";
}
