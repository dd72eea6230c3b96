// What the windowless batch writes for scripts: the line of each file, its JSON form and the totals.
#include "batchreport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::cli;

namespace {

// Compares the exact bytes of the plain, note and summary lines. The tests build FileEnd values or
// borrow the constants below, and pass them on with a path syntax that decides how separators and
// odd bytes are written. JSON lines are parsed back first, so their values are pinned but not
// their key order. Totals take another route: outcomes and sizes are counted into a BatchTally,
// which summaryLine turns into text.
const FileEnd replaced{QStringLiteral("/scans/a b.pdf"), 2048, {JobStatus::Replaced, 1024, JobReason::None, OriginalFate::Deleted}};
const FileEnd backedUp{QStringLiteral("scans/a b.pdf"), 2048,
                       {JobStatus::Replaced, 1024, JobReason::None, OriginalFate::KeptAsBackup, QStringLiteral("/home/u/scans/a b_old.pdf")}};
// The rejected result has 900 bytes against the file's 500, so an after column taken from the
// outcome would show at once.
const FileEnd notSmaller{QStringLiteral("c.pdf"), 500, {JobStatus::KeptAsItWas, 900, JobReason::NotSmaller}};
// A size of -1 stands for unknown: the plain line prints it as it is, JSON makes it null, and the
// summary adds no bytes for it.
const FileEnd missing{QStringLiteral("gone.pdf"), -1, {JobStatus::Failed, 0, JobReason::Damaged}};
const FileEnd stopped{QStringLiteral("d.pdf"), 300, {JobStatus::Cancelled, 0, JobReason::None}};

TEST(ResultLine, OutcomeBytesBeforeAndAfterWhatBecameOfTheOriginalThenThePath)
{
    EXPECT_EQ(resultLine(replaced, PathSyntax::Posix), "replaced 2048 1024 deleted /scans/a b.pdf\n");
    // The backup's path follows a tab, which no path written here holds.
    EXPECT_EQ(resultLine(backedUp, PathSyntax::Posix), "replaced 2048 1024 backup scans/a b.pdf\t/home/u/scans/a b_old.pdf\n");
    // A file kept as it was still has its bytes at its path; the rejected result's size is no news.
    EXPECT_EQ(resultLine(notSmaller, PathSyntax::Posix), "kept 500 500 untouched c.pdf\n");
    // The after column repeats the before column unless the file was replaced: the outcome's own
    // size is 0 here, yet -1 is printed twice.
    EXPECT_EQ(resultLine(missing, PathSyntax::Posix), "failed -1 -1 untouched gone.pdf\n");
    EXPECT_EQ(resultLine(stopped, PathSyntax::Posix), "stopped 300 300 untouched d.pdf\n");
    const FileEnd movedAway{QStringLiteral("e.pdf"), 300, {JobStatus::Replaced, 200, JobReason::None, OriginalFate::MovedAway}};
    EXPECT_EQ(resultLine(movedAway, PathSyntax::Posix), "replaced 300 200 moved-away e.pdf\n");
}

TEST(ResultLine, ControlCharactersAndBackslashesInAPathAreEscapedSoEachFileStaysOneLine)
{
    // Line end and tab have short escapes; the other control characters and 0x7f become \x with
    // two lower-case hex digits, so a carriage return is \x0d and not \r. Doubling the backslash
    // keeps a name that holds the text \n apart from one with a line end.
    const struct
    {
        const char *path;
        const char *written;
    } cases[] = {
        {"/scans/a\nb.pdf", "/scans/a\\nb.pdf"},
        {"tab\there.pdf", "tab\\there.pdf"},
        {"cr\rbell\a\x1b.pdf", "cr\\x0dbell\\x07\\x1b.pdf"},
        {"del\x7f.pdf", "del\\x7f.pdf"},
        {"back\\slash\\n.pdf", "back\\\\slash\\\\n.pdf"},
        {"見積書 -x.pdf", "見積書 -x.pdf"},
    };
    for (const auto &c : cases) {
        const FileEnd end{QString::fromUtf8(c.path), 1, {JobStatus::Failed, 0, JobReason::Damaged}};
        EXPECT_EQ(resultLine(end, PathSyntax::Posix), QByteArray("failed 1 1 untouched ") + c.written + '\n') << c.path;
        EXPECT_EQ(reasonNote(end, PathSyntax::Posix), QByteArray("tarvelo: failed (damaged): ") + c.written + '\n') << c.path;
    }
}

// Backslashes are Windows' separators, and its names hold no control characters: a path is written
// as Explorer shows it, in UTF-8 whatever the system's code page, in both line formats.
TEST(ResultLine, WindowsPathsAreWrittenAsTheSystemShowsThem)
{
    // Slashes go in and single backslashes come out. Parsing the JSON undoes that format's own
    // escaping, so the same text is expected there.
    const FileEnd end{QStringLiteral("C:/Users/太郎/スキャン 2024/見積書.pdf"), 1, {JobStatus::Failed, 0, JobReason::Damaged}};
    const QString shown = QStringLiteral("C:\\Users\\太郎\\スキャン 2024\\見積書.pdf");
    EXPECT_EQ(resultLine(end, PathSyntax::Windows), "failed 1 1 untouched " + shown.toUtf8() + '\n');
    EXPECT_EQ(reasonNote(end, PathSyntax::Windows), "tarvelo: failed (damaged): " + shown.toUtf8() + '\n');
    EXPECT_EQ(QJsonDocument::fromJson(resultJsonLine(end, PathSyntax::Windows)).object().value("path").toString(), shown);
}

// A Linux name need not be UTF-8: the plain line writes each byte that is not as \xHH, which with
// backslashes written \\ tells every name apart; JSON adds the exact bytes in base64.
TEST(ResultLine, NamesThatAreNoUtf8AreWrittenSoThatTheirBytesCanBeHadBack)
{
    const struct
    {
        const char *what;
        QByteArray bytes;
        const char *written;
    } cases[] = {
        {"Shift_JIS", "/z/\x8c\xa9\x90\xcf.pdf", "/z/\\x8c\\xa9\\x90\\xcf.pdf"},
        {"Latin-1", "/z/caf\xe9.pdf", "/z/caf\\xe9.pdf"},
        {"a lone byte beside UTF-8", "/z/\xe6\x97\xa5\xff.pdf", "/z/\xe6\x97\xa5\\xff.pdf"},
        // A name that holds the text \xe9 is never written as the byte 0xE9 is.
        {"the text of an escape", "/z/caf\\xe9.pdf", "/z/caf\\\\xe9.pdf"},
        {"a control character too", "/z/\x8c\n.pdf", "/z/\\x8c\\n.pdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // QString::fromUtf8 would put replacement characters in place of the bytes that are not
        // UTF-8, and these could not be had back.
        const QString path = pathFromBytes(c.bytes, PathSyntax::Posix);
        // This takes off ".pdf", so the bytes and the written form of a new case must both end in
        // it.
        const QString backup = pathFromBytes(c.bytes.chopped(4) + "_old.pdf", PathSyntax::Posix);
        const FileEnd end{path, 2048, {JobStatus::Replaced, 1024, JobReason::None, OriginalFate::KeptAsBackup, backup}};
        const QByteArray written(c.written);
        const QByteArray writtenBackup = written.chopped(4) + "_old.pdf";
        EXPECT_EQ(resultLine(end, PathSyntax::Posix), "replaced 2048 1024 backup " + written + '\t' + writtenBackup + '\n');

        const QJsonObject json = QJsonDocument::fromJson(resultJsonLine(end, PathSyntax::Posix)).object();
        const bool isUtf8 = c.bytes.isValidUtf8();
        // A UTF-8 name is exact in JSON, with no doubled backslash; any other name gets the
        // escaped text of the plain line. The name that holds the text \xe9 is itself UTF-8, so it
        // takes the first way and has no path_bytes.
        EXPECT_EQ(json.value("path").toString(), isUtf8 ? QString::fromUtf8(c.bytes) : QString::fromUtf8(written));
        EXPECT_EQ(json.value("path_bytes").isNull(), isUtf8);
        const QString backupText = json.value("backup").toString();
        EXPECT_EQ(backupText, isUtf8 ? backup : QString::fromUtf8(writtenBackup));
        if (!isUtf8) {
            EXPECT_EQ(QByteArray::fromBase64(json.value("path_bytes").toString().toLatin1()), c.bytes);
            EXPECT_EQ(QByteArray::fromBase64(json.value("backup_bytes").toString().toLatin1()), c.bytes.chopped(4) + "_old.pdf");
        }
    }
}

TEST(ResultLine, JsonCarriesTheReasonAndNullForWhatIsUnknown)
{
    // The two checks together allow a line end only as the last byte. They are EXPECT because
    // ASSERT returns no value, which a lambda returning an object cannot compile.
    const auto parsed = [](const FileEnd &end) {
        const QByteArray line = resultJsonLine(end, PathSyntax::Posix);
        EXPECT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);
        return QJsonDocument::fromJson(line).object();
    };
    const QJsonObject one = parsed(replaced);
    EXPECT_EQ(one.value("outcome").toString(), QStringLiteral("replaced"));
    // For an absent key isNull() is false, so these checks also require the key to be written.
    EXPECT_TRUE(one.value("reason").isNull());
    EXPECT_EQ(one.value("before").toInteger(), 2048);
    EXPECT_EQ(one.value("after").toInteger(), 1024);
    EXPECT_EQ(one.value("path").toString(), replaced.path);
    EXPECT_TRUE(one.value("path_bytes").isNull());
    EXPECT_EQ(one.value("original").toString(), QStringLiteral("deleted"));
    EXPECT_TRUE(one.value("backup").isNull());
    EXPECT_TRUE(one.value("backup_bytes").isNull());
    const QJsonObject kept = parsed(backedUp);
    EXPECT_EQ(kept.value("original").toString(), QStringLiteral("backup"));
    EXPECT_EQ(kept.value("backup").toString(), backedUp.outcome.backupPath);
    const QJsonObject two = parsed(missing);
    EXPECT_EQ(two.value("outcome").toString(), QStringLiteral("failed"));
    EXPECT_EQ(two.value("reason").toString(), QStringLiteral("damaged"));
    EXPECT_TRUE(two.value("before").isNull());
    EXPECT_TRUE(two.value("after").isNull());
    EXPECT_EQ(two.value("original").toString(), QStringLiteral("untouched"));
    // A path with a line end stays one line.
    EXPECT_EQ(parsed({QStringLiteral("a\nb.pdf"), 1, {}}).value("path").toString(), QStringLiteral("a\nb.pdf"));
}

TEST(ReasonNote, OnlyForOutcomesWithAReason)
{
    EXPECT_EQ(reasonNote(notSmaller, PathSyntax::Posix), "tarvelo: kept (not-smaller): c.pdf\n");
    EXPECT_EQ(reasonNote(missing, PathSyntax::Posix), "tarvelo: failed (damaged): gone.pdf\n");
    // The note depends on the reason, not on the status: a stopped file was not replaced either,
    // yet it gets no note.
    EXPECT_TRUE(reasonNote(replaced, PathSyntax::Posix).isEmpty());
    EXPECT_TRUE(reasonNote(stopped, PathSyntax::Posix).isEmpty());
}

TEST(SummaryLine, CountsEveryOutcomeAndTheBytesOfFilesOfKnownSize)
{
    BatchTally totals;
    for (const FileEnd &end : {replaced, notSmaller, missing, replaced})
        totals.count(end.outcome, end.bytesBefore);
    // Before is 2048 + 500 + 2048 = 4596 and after is 1024 + 500 + 1024 = 2548; the missing file
    // counts as a file but adds no bytes. 2048 of 4596 is 44.6%, rounded to 45%.
    EXPECT_EQ(summaryLine(totals), "tarvelo: 4 files: 2 replaced, 1 kept, 1 failed; 4596 \xE2\x86\x92 2548 bytes (2048 saved, 45%)\n");
    // The stopped file's 300 bytes stay out of both sums, and its part of the line appears only
    // once there is one to count.
    totals.count(stopped.outcome, stopped.bytesBefore);
    EXPECT_EQ(summaryLine(totals),
              "tarvelo: 5 files: 2 replaced, 1 kept, 1 failed, 1 stopped; 4596 \xE2\x86\x92 2548 bytes (2048 saved, 45%)\n");
}

} // namespace
