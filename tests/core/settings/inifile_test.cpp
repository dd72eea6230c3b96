// Tests of the settings file format: lenient reading, whole-file rewriting, encodings, file errors.
#include "settings/inifile.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

using tarvelo::IniDocument;
using testing::HasSubstr;

namespace {

// Puts IniDocument through its whole round: bytes are parsed, values looked up or set, and the
// document turned back into bytes or saved to a file. The read and write tests work in memory from
// tables of small texts, while the file tests use a scratch folder of their own and compare what
// is on disk afterwards. Lookups are lenient about case, spacing, quotes and line ends, but output
// has one fixed layout with CRLF line ends. Load and save report trouble by throwing a
// runtime_error, except that a missing file loads as an empty document.
IniDocument parsed(const char *text)
{
    return IniDocument::fromBytes(QByteArray(text));
}

// Converts to std::string so that results compare directly with the tables' literals. Section and
// key are taken as UTF-8, which lets a case ask for "Ä". A missing entry stays nullopt and is thus
// told apart from an entry with an empty value.
std::optional<std::string> readValue(const IniDocument &document, const char *section, const char *key)
{
    const std::optional<QString> value = document.value(QString::fromUtf8(section), QString::fromUtf8(key));
    return value ? std::optional(value->toStdString()) : std::nullopt;
}

// Fails unless action throws a runtime_error whose text names path and holds reason.
void expectFileError(const std::function<void()> &action, const QString &path, const char *reason)
{
    // The failures recorded here are not fatal, so a caller's clean-up after this helper still
    // runs when the action throws nothing or has the wrong text.
    try {
        action();
        ADD_FAILURE() << "no error for " << path.toStdString();
    } catch (const std::runtime_error &error) {
        // The message is expected to show the path with the system's own separators, so the path
        // is converted before the search.
        EXPECT_THAT(error.what(), HasSubstr(QDir::toNativeSeparators(path).toStdString()));
        EXPECT_THAT(error.what(), HasSubstr(reason));
    }
}

// The exact layout toBytes must give: CRLF after each line, one blank line between sections and
// none after the last.
const char defaultSettings[] = "[COMP]\r\nCNT=1\r\n\r\n[THREAD]\r\nCNT=1\r\n\r\n[DELL]\r\nCHK=ON\r\n";

// The first match wins, both among sections of one name and among keys in a section. Quotes are
// dropped only as a matching pair, so "ON' keeps both marks and a lone quote stays a value. White
// space and control characters around names and values go, and only the first equals sign splits,
// which makes CHK=a=b read as a=b.
TEST(IniDocumentRead, FindsValuesByTheReadingRules)
{
    struct Case
    {
        const char *file;
        const char *section;
        const char *key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"[comp]\r\ncnt=0\r\n", "COMP", "CNT", "0"},
        {"[COMP]\r\nCNT=0\r\n", "comp", "Cnt", "0"},
        {"[THREAD]\r\nCNT = 3\r\n", "THREAD", "CNT", "3"},
        {" \t[DELL]\t \r\n\tCHK=ON \x01\r\n", "DELL", "CHK", "ON"},
        {"[DELL]\nCHK=ON", "DELL", "CHK", "ON"},
        {"[DELL]\rCHK=ON\r", "DELL", "CHK", "ON"},
        {"[DELL]\r\nCHK=a=b\r\n", "DELL", "CHK", "a=b"},
        {"[DELL]\r\nCHK=\"ON\"\r\n", "DELL", "CHK", "ON"},
        {"[DELL]\r\nCHK='ON'\r\n", "DELL", "CHK", "ON"},
        {"[DELL]\r\nCHK=\"\"\r\n", "DELL", "CHK", ""},
        {"[DELL]\r\nCHK=\"ON'\r\n", "DELL", "CHK", "\"ON'"},
        {"[DELL]\r\nCHK=\"\r\n", "DELL", "CHK", "\""},
        {"[DELL]\r\nCHK=\r\n", "DELL", "CHK", ""},
        {"[DELL]\r\nCHK = \r\n", "DELL", "CHK", ""},
        {"[DELL]\r\nCHK=OFF\r\nchk=ON\r\n", "DELL", "CHK", "OFF"},
        {"[DELL]\r\nCHK=OFF\r\n[dell]\r\nCHK=ON\r\n", "DELL", "CHK", "OFF"},
        // Only the first section of a name counts, even when it lacks the key.
        {"[DELL]\r\n[DELL]\r\nCHK=ON\r\n", "DELL", "CHK", std::nullopt},
        {"[DELL]\r\nCHK\r\n", "DELL", "CHK", std::nullopt},
        {"[DELL]\r\n;CHK=ON\r\n", "DELL", "CHK", std::nullopt},
        {"CHK=ON\r\n[DELL]\r\n", "DELL", "CHK", std::nullopt},
        {"[MISC]\r\nCHK=ON\r\n", "DELL", "CHK", std::nullopt},
        {"", "DELL", "CHK", std::nullopt},
        // 8-bit text is Latin-1; only ASCII letters ignore case (\xC4 is "Ä").
        {"[\xC4]\r\nX=1\r\n", "Ä", "X", "1"},
        {"[\xC4]\r\nX=1\r\n", "ä", "X", std::nullopt},
    };
    for (const Case &c : cases) {
        // PrintToString shows CR, LF and control bytes as escapes; printed raw, cases that differ
        // only in line ends would look alike in a failure message.
        SCOPED_TRACE(testing::Message() << "file: " << testing::PrintToString(std::string(c.file))
                                        << " [" << c.section << "] " << c.key);
        EXPECT_EQ(readValue(parsed(c.file), c.section, c.key), c.expected);
    }
}

// Sections appear in the order in which they are first set, and the blank line is put before a new
// section rather than after the last, so the output is complete after each step.
TEST(IniDocumentWrite, BuildsTheDefaultSettingsFileByteForByte)
{
    IniDocument document;
    document.setValue("COMP", "CNT", "1");
    EXPECT_EQ(document.toBytes(), "[COMP]\r\nCNT=1\r\n");
    document.setValue("THREAD", "CNT", "1");
    EXPECT_EQ(document.toBytes(), "[COMP]\r\nCNT=1\r\n\r\n[THREAD]\r\nCNT=1\r\n");
    document.setValue("DELL", "CHK", "ON");
    EXPECT_EQ(document.toBytes(), defaultSettings);
    // The sections take 17, 19 and 16 bytes, the first two counting the blank line that follows
    // them.
    EXPECT_EQ(document.toBytes().size(), 52);
}

// setValue changes the first matching key of the first matching section and keeps the file's
// spelling of both names. A missing key goes to the end of that section, after its comments, and a
// missing section to the end of the file. Duplicates further down keep their old value, which does
// no harm because reading takes the first. An entry that is set loses its quotes, while an
// untouched one keeps them.
TEST(IniDocumentWrite, SetsOneEntryAndKeepsEverythingElse)
{
    struct Case
    {
        const char *file;
        const char *section;
        const char *key;
        const char *value;
        // Blank lines are laid out anew: one stands between two sections, and none before the
        // first section or between entries, whatever the input had.
        const char *expected;
    };
    const Case cases[] = {
        {"[comp]\r\ncnt=0\r\n", "COMP", "CNT", "2", "[comp]\r\ncnt=2\r\n"},
        {"[THREAD]\r\nCNT = 3\r\n", "THREAD", "CNT", "3", "[THREAD]\r\nCNT=3\r\n"},
        {"[DELL]\r\nCHK=\"OFF\"\r\n", "DELL", "CHK", "ON", "[DELL]\r\nCHK=ON\r\n"},
        {"[A]\r\nx=1\r\n;end of A\r\n[B]\r\ny=2\r\n", "a", "z", "3",
         "[A]\r\nx=1\r\n;end of A\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"[A]\r\nx=1\r\n", "B", "y", "2", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
        {"[DELL]\r\nCHK=OFF\r\nCHK=OFF\r\n", "DELL", "CHK", "ON", "[DELL]\r\nCHK=ON\r\nCHK=OFF\r\n"},
        {"[DELL]\r\nCHK=OFF\r\n[DELL]\r\nCHK=OFF\r\n", "DELL", "CHK", "ON",
         "[DELL]\r\nCHK=ON\r\n\r\n[DELL]\r\nCHK=OFF\r\n"},
        {"[DELL]\r\nX=1\r\n[DELL]\r\nCHK=OFF\r\n", "DELL", "CHK", "ON",
         "[DELL]\r\nX=1\r\nCHK=ON\r\n\r\n[DELL]\r\nCHK=OFF\r\n"},
        // A hand-edited file: comments and stray lines stay in place, only the layout is normalised.
        {"; Tarvelo\n\nstray before sections\n[MISC]\n\n  ; note: a = b  \nname = \"a b\" \nno equals sign\n\n\n\n"
         "[DELL]\n;tick\nCHK = OFF\n",
         "DELL", "CHK", "ON",
         "; Tarvelo\r\nstray before sections\r\n[MISC]\r\n; note: a = b\r\nname=\"a b\"\r\nno equals sign\r\n\r\n"
         "[DELL]\r\n;tick\r\nCHK=ON\r\n"},
        {"[A]\rx=1\r\r\r[B]\ry=2", "B", "y", "3", "[A]\r\nx=1\r\n\r\n[B]\r\ny=3\r\n"},
        // 8-bit text is often a Windows code page, where \x85 is an ellipsis, not a line break.
        {"; caf\xE9\r\n[A]\r\nx=\xFF\x85\r\n", "A", "y", "1", "; caf\xE9\r\n[A]\r\nx=\xFF\x85\r\ny=1\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "file: " << testing::PrintToString(std::string(c.file)));
        IniDocument document = parsed(c.file);
        document.setValue(c.section, c.key, c.value);
        EXPECT_EQ(document.toBytes().toStdString(), c.expected);
    }
}

// A copy must not share its entries with the original in a way that setValue could show.
TEST(IniDocumentWrite, ChangingACopyLeavesTheOriginalAlone)
{
    const IniDocument original = parsed("[DELL]\r\nCHK=OFF\r\n");
    IniDocument copy = original;
    copy.setValue("DELL", "CHK", "ON");
    EXPECT_EQ(readValue(original, "DELL", "CHK"), "OFF");
    EXPECT_EQ(readValue(copy, "DELL", "CHK"), "ON");
}

// What was loaded decides how it is written: the mark and the encoding must both come back, or
// another program would misread the file. The comment line in Japanese shows that text outside
// ASCII survives too.
TEST(IniDocumentWrite, KeepsByteOrderMarkAndEncoding)
{
    struct Case
    {
        QByteArray byteOrderMark;
        QStringConverter::Encoding encoding;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF", QStringConverter::Utf8},
        {"\xFF\xFE", QStringConverter::Utf16LE},
        {"\xFE\xFF", QStringConverter::Utf16BE},
    };
    // QStringEncoder writes no byte order mark unless told to, so the mark is put in front by
    // hand.
    const auto file = [](const Case &c, const char *text) {
        QStringEncoder withoutMark(c.encoding);
        return c.byteOrderMark + QByteArray(withoutMark.encode(QString::fromUtf8(text)));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringConverter::nameForEncoding(c.encoding));
        IniDocument document = IniDocument::fromBytes(file(c, "; 圧縮\r\n[DELL]\r\nCHK=OFF\r\n"));
        EXPECT_EQ(readValue(document, "DELL", "CHK"), "OFF");
        document.setValue("DELL", "CHK", "ON");
        EXPECT_EQ(document.toBytes(), file(c, "; 圧縮\r\n[DELL]\r\nCHK=ON\r\n"));
    }
}

// The first save must create the folder "new", the second must replace an existing file.
TEST(IniDocumentFile, SavesIntoAMissingFolderAndRewritesWhatItLoads)
{
    const testfiles::ScratchDir dir;
    const QString path = dir.filePath("new/config.ini");
    IniDocument document;
    document.setValue("COMP", "CNT", "1");
    document.setValue("THREAD", "CNT", "1");
    document.setValue("DELL", "CHK", "ON");
    document.save(path);
    EXPECT_EQ(testfiles::readFile(path), defaultSettings);

    IniDocument reloaded = IniDocument::load(path);
    EXPECT_EQ(readValue(reloaded, "COMP", "CNT"), "1");
    reloaded.setValue("DELL", "CHK", "OFF");
    reloaded.save(path);
    const QByteArray written = testfiles::readFile(path);
    EXPECT_EQ(written, "[COMP]\r\nCNT=1\r\n\r\n[THREAD]\r\nCNT=1\r\n\r\n[DELL]\r\nCHK=OFF\r\n");
    // One byte more than the default file, as OFF is one letter longer than ON.
    EXPECT_EQ(written.size(), 53);
    // The folder listing would betray a temporary file left behind by either save.
    EXPECT_EQ(testfiles::entriesOf(dir.filePath("new")), QStringList{"config.ini"});
}

// A first start has no settings file, so this is no error, and merely reading must not leave a
// file on disk.
TEST(IniDocumentFile, LoadingAMissingFileGivesAnEmptyDocumentAndCreatesNothing)
{
    const testfiles::ScratchDir dir;
    const QString path = dir.filePath("config.ini");
    const IniDocument document = IniDocument::load(path);
    EXPECT_EQ(readValue(document, "DELL", "CHK"), std::nullopt);
    EXPECT_TRUE(document.toBytes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(IniDocumentFile, LoadingAFolderInPlaceOfTheFileThrows)
{
    // Unreadable even for root, unlike a file without read permission.
    const testfiles::ScratchDir dir;
    // The folder bears the settings file's own name, so the path exists and can't pass for a
    // missing file, which would load as empty.
    const QString path = dir.filePath("config.ini");
    QDir().mkpath(path);
    EXPECT_THROW(IniDocument::load(path), std::runtime_error);
}

TEST(IniDocumentFile, LoadingAnUnreadableFileThrows)
{
    const testfiles::ScratchDir dir;
    const QString path = dir.filePath("config.ini");
    testfiles::writeFile(path, defaultSettings);
    QFile::setPermissions(path, {});
    // Taking the permissions away does not stop every user, root for one. Trying to open the file
    // settles it, and the test is skipped where its premise does not hold.
    if (QFile probe(path); probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this user reads files without read permission (root?)";
    expectFileError([&] { IniDocument::load(path); }, path, "Permission denied");
}

// A failed save must leave the old file complete and no temporary file beside it.
struct BlockedSave
{
    // Becomes the last part of the test's name, so it must be made of letters and digits.
    const char *name;
    const char *readOnlyPath; // made read-only inside the scratch folder
    // Text the error message must contain, next to the path.
    const char *reason;
    // GoogleTest finds this function by the argument's type and uses it to show the parameter;
    // without it the struct would be printed as raw bytes.
    friend void PrintTo(const BlockedSave &blockedSave, std::ostream *out) { *out << blockedSave.name; }
};

class IniDocumentSaveFailure : public testing::TestWithParam<BlockedSave>
{
};

// The old file is written first and then the folder or the file itself is made read-only. After
// the failed save the permissions are put back, and only then are the content and the folder's
// listing checked.
TEST_P(IniDocumentSaveFailure, ThrowsAndKeepsTheOldFile)
{
    const testfiles::ScratchDir dir;
    const QString path = dir.filePath("settings/config.ini");
    testfiles::writeFile(path, "old");
    const QString readOnly = dir.filePath(GetParam().readOnlyPath);
    const QFile::Permissions before = QFile::permissions(readOnly);
    // The execute bit stays because a folder can't be entered without it: the save would then fail
    // for lack of access rather than lack of write permission.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    if (QFileInfo(readOnly).isWritable()) {
        // Skipping leaves the test at once, so the permissions have to be restored here as well.
        QFile::setPermissions(readOnly, before);
        GTEST_SKIP() << "this user writes despite missing write permission (root?)";
    }

    expectFileError([&] { parsed(defaultSettings).save(path); }, path, GetParam().reason);

    QFile::setPermissions(readOnly, before);
    EXPECT_EQ(testfiles::readFile(path), "old");
    EXPECT_EQ(testfiles::entriesOf(dir.filePath("settings")), QStringList{"config.ini"});
}

// With a read-only folder no new file can be made in it. A read-only file in a writable folder is
// the subtler case: POSIX lets a rename replace it, so save has to refuse by itself.
INSTANTIATE_TEST_SUITE_P(ReadOnly, IniDocumentSaveFailure,
                         testing::Values(BlockedSave{"Folder", "settings", "Permission denied"},
                                         BlockedSave{"File", "settings/config.ini", "not writable"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The path needs "blocker" to be a folder, but it is a file. Save must report that instead of
// removing the file to make room, even though it creates missing folders elsewhere.
TEST(IniDocumentFile, SavingBelowAFileThrowsAndLeavesThatFile)
{
    const testfiles::ScratchDir dir;
    const QString blocker = dir.filePath("blocker");
    testfiles::writeFile(blocker, "old");
    const QString path = blocker + "/config.ini";
#ifdef Q_OS_WIN
    const char *const reason = ""; // worded in the system's language
#else
    const char *const reason = "Not a directory";
#endif
    expectFileError([&] { parsed(defaultSettings).save(path); }, path, reason);
    EXPECT_EQ(testfiles::readFile(blocker), "old");
}

} // namespace
