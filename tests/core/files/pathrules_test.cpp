// Path rules: the PDF extension, path identity on both kinds of file system, backup names.
#include "files/pathrules.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarvelo;

namespace {

// Checks the rules for paths and file names on plain strings, without touching a disk, so the
// Windows and the Linux rules are both tested on either system. Tables of examples cover the PDF
// extension, when two paths are the same, the name of a backup and the way back to its original,
// and the splitting of Windows paths. Where letter case matters, the rule is passed in as a
// PathCase. Cutting a long name is tested by properties instead, since the result depends on how
// the system measures a name.
TEST(PdfExtension, TakesOnlyNamesEndingInDotPdfInAnyCase)
{
    // The extension must belong to the last name in the path: a folder ending in .pdf does not
    // count, with either separator. A name that is nothing but .pdf does.
    const struct
    {
        const char16_t *path;
        bool isPdf;
    } cases[] = {
        {u"/scans/a.pdf", true},         {u"/scans/Report.PDF", true},    {u"/scans/x.Pdf", true},
        {u"/scans/.pdf", true},          {u"C:\\Docs\\A.PDF", true},      {u"/scans/a.pdfx", false},
        {u"/scans/a.pdf.txt", false},    {u"/scans/a.lnk", false},        {u"/scans/pdf", false},
        {u"/scans.pdf/readme", false},   {u"C:\\x.pdf\\readme", false},   {u"/scans/a.p\u0130f", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hasPdfExtension(QString::fromUtf16(c.path)), c.isPdf) << QString::fromUtf16(c.path).toStdString();
}

TEST(PathIdentity, WindowsIgnoresLetterCaseLinuxDoesNot)
{
    const QString first = QStringLiteral("C:\\Docs\\a.pdf");
    const QString second = QStringLiteral("C:\\DOCS\\A.PDF");
    EXPECT_EQ(comparedPathForm(first, PathCase::Insensitive), comparedPathForm(second, PathCase::Insensitive));
    EXPECT_NE(comparedPathForm(first, PathCase::Sensitive), comparedPathForm(second, PathCase::Sensitive));
    EXPECT_NE(comparedPathForm(QStringLiteral("/s/Scan.pdf"), PathCase::Sensitive),
              comparedPathForm(QStringLiteral("/s/scan.pdf"), PathCase::Sensitive));
}

TEST(PathIdentity, NothingButCaseIsNormalised)
{
    // Two spellings of one file, with other slashes or a needless dot folder, stay two different
    // paths under both rules.
    for (PathCase pathCase : {PathCase::Insensitive, PathCase::Sensitive}) {
        EXPECT_NE(comparedPathForm(QStringLiteral("C:/Docs/a.pdf"), pathCase),
                  comparedPathForm(QStringLiteral("C:\\Docs\\a.pdf"), pathCase));
        EXPECT_NE(comparedPathForm(QStringLiteral("/s/./a.pdf"), pathCase),
                  comparedPathForm(QStringLiteral("/s/a.pdf"), pathCase));
    }
}

// The backup ends in _old.pdf in small letters however the source spelt its extension. Just the
// last extension goes, so my.scan.pdf keeps its first dot, and a dot in a folder's name is not
// taken for one.
TEST(BackupName, ReplacesTheExtensionWithOldPdf)
{
    const struct
    {
        const char *source;
        const char *backup;
    } cases[] = {
        {"C:\\docs\\Report.PDF", "C:\\docs\\Report_old.pdf"},
        {"/scans/a.pdf", "/scans/a_old.pdf"},
        {"/scans/my.scan.pdf", "/scans/my.scan_old.pdf"},
        {"/scan.d/noext", "/scan.d/noext_old.pdf"},
        {"/scans/.pdf", "/scans/_old.pdf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(backupNameFor(QString::fromUtf8(c.source)).toStdString(), c.backup);
}

TEST(FileNameLength, ANameMadeFromALongOneIsCutAtACharacterToFitTheFileSystem)
{
    // Twelve characters that must survive whole. Where names are limited to 255 bytes, 243 remain
    // for the stem: 81 of the kanji at 3 bytes each, or 60 of the emoji at 4, as 61 would need
    // 244.
    const QString ending = QStringLiteral(".Ab12Cd.part");
    const QString kanji = QString(83, QChar(u'書')) + QStringLiteral(".pdf"); // 253 bytes, 87 units
    const QString emoji = QString::fromUtf16(u"\U0001F4C4").repeated(63) + QStringLiteral(".pdf"); // 256 bytes
    const QString shortName = QStringLiteral("Report.pdf");
    for (const QString &stem : {shortName, kanji, emoji, QString(255, u'a')}) {
        const QString fitted = fittedFileName(stem, ending);
        SCOPED_TRACE(stem.toStdString());
        EXPECT_LE(fileNameLength(fitted), longestFileName);
        EXPECT_TRUE(fitted.endsWith(ending));
        const QString kept = fitted.chopped(ending.size());
        EXPECT_TRUE(stem.startsWith(kept)) << "only the end is left out";
        EXPECT_FALSE(kept.isEmpty());
        // An emoji is two UTF-16 units, so a cut between them would leave the first half at the
        // end.
        EXPECT_FALSE(kept.back().isHighSurrogate()) << "no character is split";
        // A name that fits must come back whole. Going on would also look up the character after
        // the kept part, which does not exist when nothing was cut.
        if (fileNameLength(stem + ending) <= longestFileName) {
            EXPECT_EQ(kept, stem);
            continue;
        }
        // Puts back the next whole character, two units for a surrogate pair. If the name still
        // fitted with it, too much would have been cut.
        const QString oneMore = kept + stem.mid(kept.size(), stem.at(kept.size()).isHighSurrogate() ? 2 : 1);
        EXPECT_GT(fileNameLength(oneMore + ending), longestFileName) << "no more is cut than must be";
    }
}

// Whether name is the backup of one of neighbours, looked up as the file system would: by exact
// name where names differ by case, by case-folded name elsewhere.
bool isBackupOfAny(const QString &name, const QStringList &neighbours, PathCase pathCase)
{
    // The backup's name does not tell how the original spelt its extension. Where case counts, the
    // candidates must therefore include other spellings, or Mixed_old.pdf would not lead to
    // Mixed.pDf.
    const QStringList originals = originalNamesFor(name, pathCase);
    return std::any_of(neighbours.begin(), neighbours.end(), [&](const QString &neighbour) {
        return std::any_of(originals.begin(), originals.end(), [&](const QString &original) {
            return comparedPathForm(original, pathCase) == comparedPathForm(neighbour, pathCase);
        });
    });
}

TEST(BackupName, TellsABackupOfAPdfBesideItOnBothKindsOfFileSystem)
{
    // Some of these are here to be refused: notes.txt and x.pdfx are no PDFs, so notes_old.pdf and
    // x_old.pdf are no backups. A backup can itself be a source, so draft_old_old.pdf belongs to
    // draft_old.pdf. Being listed is not enough either: scan.pdf lacks the _old ending.
    const QStringList neighbours{"Report.PDF", "scan.pdf", "notes.txt", "draft_old.pdf", "見積書.pdf", "x.pdfx", "Mixed.pDf"};
    const struct
    {
        const char *name;
        bool sensitive;   // on Linux
        bool insensitive; // on Windows
    } cases[] = {
        {"Report_old.pdf", true, true},     {"scan_old.pdf", true, true},     {"見積書_old.pdf", true, true},
        {"SCAN_OLD.PDF", false, true},      {"report_old.pdf", false, true},  {"notes_old.pdf", false, false},
        {"draft_old_old.pdf", true, true}, {"x_old.pdf", false, false},     {"other_old.pdf", false, false},
        {"scan.pdf", false, false},         {"Mixed_old.pdf", true, true},    {"Mixed_OLD.pdf", false, true},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(isBackupOfAny(name, neighbours, PathCase::Sensitive), c.sensitive) << c.name;
        EXPECT_EQ(isBackupOfAny(name, neighbours, PathCase::Insensitive), c.insensitive) << c.name;
    }
}

// Windows paths are opened one folder at a time from where they start: a drive, a share, a volume.
TEST(WindowsPaths, SplitIntoWhereTheyStartAndTheNamesBelow)
{
    const struct
    {
        const char *path;
        // A drive counts as a start just with a separator after it, and a server just with a
        // share.
        bool absolute;
        // Written with forward slashes and without one at the end, whichever the path used; empty
        // when the path is not absolute.
        const char *root;
        // Separators at the start or end give no empty names, so C:/ has none at all. The step up,
        // \"..\", is kept as a name and not resolved.
        QStringList names;
    } cases[] = {
        {"C:/Scans/2024", true, "C:", {"Scans", "2024"}},
        {"C:\\Scans\\見積書.pdf", true, "C:", {"Scans", "見積書.pdf"}},
        {"C:/", true, "C:", {}},
        {"//server/share/Scans", true, "//server/share", {"Scans"}},
        {"\\\\server\\share", true, "//server/share", {}},
        {"//?/Volume{6a5b}/Scans", true, "//?/Volume{6a5b}", {"Scans"}},
        {"../Scans/a.pdf", false, "", {"..", "Scans", "a.pdf"}},
        {"C:Scans", false, "", {"C:Scans"}}, // relative to the drive's current folder
        {"//server", false, "", {"server"}},
    };
    for (const auto &c : cases) {
        const PathSteps steps = windowsPathSteps(QString::fromUtf8(c.path));
        EXPECT_EQ(steps.absolute, c.absolute) << c.path;
        EXPECT_EQ(steps.root, QString::fromUtf8(c.root)) << c.path;
        EXPECT_EQ(steps.names, c.names) << c.path;
    }
}

// What links store and what the system reports: NT names, Win32 long names, relative names.
TEST(WindowsPaths, NamesTheSystemGivesBecomePaths)
{
    // The prefix goes where a drive or a share remains to start from: UNC\\server becomes
    // //server. A volume without a drive letter keeps //?/, a form that windowsPathSteps takes as
    // a root. Relative names just have their separators turned.
    const struct
    {
        const char *name;
        const char *path;
    } cases[] = {
        {"\\??\\C:\\Users\\Public\\Scans", "C:/Users/Public/Scans"},
        {"\\\\?\\C:\\Scans", "C:/Scans"},
        {"\\??\\UNC\\server\\share\\Scans", "//server/share/Scans"},
        {"\\\\?\\UNC\\server\\share", "//server/share"},
        {"\\??\\Volume{6a5b}\\Scans", "//?/Volume{6a5b}/Scans"},
        {"..\\Shared\\Scans", "../Shared/Scans"},
        {"Scans", "Scans"},
        {"C:\\Scans", "C:/Scans"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pathOfWindowsName(QString::fromUtf8(c.name)), QString::fromUtf8(c.path)) << c.name;
}

} // namespace
