// Finding Ghostscript along PATH in both platform forms, and the quality presets.
#include "ghostscript/ghostscript.h"
#include "qtprinters.h"
#include "testfiles.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// The Windows form runs against a made-up file system, since its paths cannot exist here.
QString findOnWindows(const QString &pathVariable, const QSet<QString> &files)
{
    // The existence check is an exact, case-sensitive lookup in the set, so a case passes only if
    // the search builds a path spelled character for character like the listed one, with single
    // backslashes. The working folder and the program folder are fixed here, which is why the
    // cases place their files below C:\work and C:\Programs\Tarvelo.
    return findGhostscript(pathVariable, QStringLiteral("C:\\work"), QStringLiteral("C:\\Programs\\Tarvelo"),
                           windowsGhostscriptPlatform(),
                           [&](const QString &path) { return files.contains(path); });
}

// Together the cases fix the order of the search: the current folder, then the PATH entries from
// left to right, then the copy below the program folder. The first place holding the file wins,
// and later ones no longer matter.
TEST(FindGhostscriptOnWindows, FollowsTheSearchRules)
{
    const QString inBin = QStringLiteral("C:\\gs\\bin\\gswin64c.exe");
    const QString inCurrent = QStringLiteral("C:\\work\\gswin64c.exe");
    // It must lie below the program folder that findOnWindows passes, in ghostscript\bin; the
    // search adds that part itself.
    const QString shipped = QStringLiteral("C:\\Programs\\Tarvelo\\ghostscript\\bin\\gswin64c.exe");
    const struct
    {
        const char *pathVariable;
        QSet<QString> files;
        // An empty expected path means that nothing is found, since a null and an empty QString
        // compare equal.
        QString expected;
    } cases[] = {
        {"C:\\gs\\bin", {inBin}, inBin},
        {"C:\\gs\\bin\\", {inBin}, inBin},
        {"C:/gs/bin", {inBin}, inBin},                  // forward slashes become backslashes
        {"C:\\x;;C:\\gs\\bin", {inBin}, inBin},          // a doubled separator is skipped
        {"\"C:\\gs\\bin\"", {inBin}, {}},               // quotes are not stripped, so no match
        {"", {inCurrent}, inCurrent},                   // the current folder is tried first
        {"C:\\gs\\bin", {inBin, inCurrent}, inCurrent},
        {"C:\\a;C:\\b", {"C:\\a\\gswin64c.exe", "C:\\b\\gswin64c.exe"}, "C:\\a\\gswin64c.exe"},
        {"bin", {"C:\\work\\bin\\gswin64c.exe"}, "C:\\work\\bin\\gswin64c.exe"}, // relative entries made absolute
        {"C:\\x;D:\\y", {}, {}},
        {"C:\\x", {shipped}, shipped},                 // the program's own copy comes last
        {"C:\\gs\\bin", {inBin, shipped}, inBin},
    };
    // The PATH text is added to a failure message to point at the case. C:\gs\bin stands in three
    // cases, so there the expected path is needed as well to tell them apart.
    for (const auto &c : cases)
        EXPECT_EQ(findOnWindows(QString::fromUtf8(c.pathVariable), c.files), c.expected) << c.pathVariable;
}

// Unlike the Windows form, this one runs against real files: each test gets its own fixture object
// and with it its own scratch folder, so a gs placed by one test is not seen by another.
class FindGhostscriptOnLinux : public ::testing::Test
{
protected:
#ifdef Q_OS_WIN
    // Skipping in SetUp keeps the test bodies from running at all, so no test needs a check of its
    // own.
    void SetUp() override { GTEST_SKIP() << "Linux's PATH is split at ':', which a Windows folder holds after its drive"; }
#endif
    // The current folder and the program folder are named but not created. They exist only in a
    // test that places something below them.
    QString find(const QString &pathVariable) const
    {
        return findGhostscript(pathVariable, m_scratch.filePath("cwd"), m_scratch.filePath("program"),
                               linuxGhostscriptPlatform(), isExistingFile);
    }
    // Puts a stand-alone gs into the folder and returns the full path that a search should report
    // for it. The folders above it are not made here, so writeFile has to create them, even for a
    // nested one such as program/ghostscript/bin.
    QString placeGs(const QString &folder) const
    {
        const QString path = m_scratch.filePath(folder + "/gs");
        testfiles::writeFile(path, "#!/bin/sh\n");
        return path;
    }
    QString dir(const QString &name) const { return m_scratch.filePath(name); }

    testfiles::ScratchDir m_scratch;
};

TEST_F(FindGhostscriptOnLinux, FindsTheFirstEntryHoldingItAsAnAbsolutePath)
{
    const QString first = placeGs("a");
    placeGs("b");
    QDir().mkpath(dir("empty"));
    // The first folder exists but holds no gs, so the search has to go on. The second entry ends
    // in a slash, yet the result must equal the plain path of a/gs, without a doubled slash. The
    // gs in b is there to show that the search stops at the first match.
    EXPECT_EQ(find(dir("empty") + ":" + dir("a") + "/:" + dir("b")), first);
    // The two leading separators give empty entries, which must not end the search before it gets
    // to the folder behind them.
    EXPECT_EQ(find("::" + dir("a")), first);
}

// The distribution's Ghostscript is the one its updates keep safe.
TEST_F(FindGhostscriptOnLinux, NeverTakesOneFromTheCurrentFolderOrBesideTheProgram)
{
    // These are the places that the Windows form would accept, the last one being its
    // ghostscript/bin folder. With an empty PATH, and with a PATH naming a folder that does not
    // exist, none of them may be returned.
    placeGs("cwd");
    placeGs("program");
    placeGs("program/ghostscript/bin");
    EXPECT_EQ(find(QString()), QString());
    EXPECT_EQ(find(dir("nowhere")), QString());
}

TEST_F(FindGhostscriptOnLinux, ADirectoryNamedGsDoesNotCount)
{
    // The path a/gs does exist, so a check for mere existence would return it. The search must see
    // that it is no file and go on to b.
    QDir().mkpath(dir("a/gs"));
    const QString real = placeGs("b");
    EXPECT_EQ(find(dir("a") + ":" + dir("b")), real);
}

TEST(QualityPresets, MapIndexesToSettingsAndExpectedRatios)
{
    const char *settings[] = {"/screen", "/ebook", "/default", "/printer", "/prepress"};
    // Both arrays run parallel to the preset index and must have at least presetCount entries, as
    // the loop below has no other bound. The ratios are turned into QStrings before they are
    // compared, since comparing the char16_t pointers would compare addresses.
    const char16_t *ratios[] = {u"60\u301C95%", u"40\u301C80%", u"20\u301C50%", u"10\u301C30%", u"0\u301C10%"};
    for (int index = 0; index < presetCount; ++index) {
        EXPECT_EQ(pdfSettingsFor(index), QLatin1String(settings[index]));
        EXPECT_EQ(QString::fromUtf16(presetAt(index)->expectedRatio), QString::fromUtf16(ratios[index]));
    }
    // The wave dash is U+301C exactly (UTF-8 E3 80 9C), not a full-width tilde.
    EXPECT_EQ(QString::fromUtf16(presetAt(1)->expectedRatio).toUtf8(), QByteArray("40\xE3\x80\x9C" "80%"));
    // The values are one below the first index, one past the last of the five presets, and one far
    // off. presetAt answers with a null pointer, so a caller with an unchecked index must test the
    // result before using it.
    for (int outside : {-1, 5, 100}) {
        EXPECT_EQ(presetAt(outside), nullptr);
        EXPECT_TRUE(pdfSettingsFor(outside).isEmpty());
    }
}

// The order counts as well as the content: the lists are compared item by item, and the input path
// comes last, after the options.
TEST(GhostscriptArguments, AreTheNineOfOneRunWithPercentDoubledInTheOutput)
{
    EXPECT_EQ(ghostscriptArguments(QStringLiteral("/ebook"), QStringLiteral("/s/.a.pdf.x1.part"), QStringLiteral("/s/a.pdf")),
              QStringList({"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.4", "-dPDFSETTINGS=/ebook",
                           "-dAutoRotatePages=/None", "-dShowAnnots=false", "-dNOPAUSE", "-dBATCH",
                           "-sOutputFile=/s/.a.pdf.x1.part", "/s/a.pdf"}));
    // An empty preset must still leave its argument in place, with nothing after the equals sign.
    // That keeps the positions used below: 2 for the preset, 7 for the output and 8 for the input.
    const QStringList withPercent =
        ghostscriptArguments(QString(), QStringLiteral("/s/100%d.part"), QStringLiteral("/s/100%d.pdf"));
    EXPECT_EQ(withPercent[2], QStringLiteral("-dPDFSETTINGS="));
    // Ghostscript reads a percent sign in the output name as the start of a page number format, so
    // 100%d.part would be written under another name. Doubled to 100%%d.part, it stands for the
    // literal sign.
    EXPECT_EQ(withPercent[7], QStringLiteral("-sOutputFile=/s/100%%d.part"));
    EXPECT_EQ(withPercent[8], QStringLiteral("/s/100%d.pdf")) << "the input path is not a template";
}

// The README's preset table promises each preset's black-and-white resolution for them too.
TEST(GhostscriptArguments, TwoColourPaletteImagesKeepTheBlackAndWhiteResolution)
{
    const struct
    {
        const char *pdfSettings;
        const char *extra; // before the source path; nullptr for none
    } cases[] = {
        {"/screen", "-dColorImageResolution=300"},
        {"/ebook", "-dColorImageResolution=300"},
        {"/default", nullptr},
        {"/printer", "-dColorImageResolution=1200"},
        {"/prepress", "-dColorImageResolution=1200"},
        {"", nullptr},
    };
    const QString output = QStringLiteral("/s/.a.pdf.x1.part");
    const QString source = QStringLiteral("/s/a.pdf");
    for (const auto &c : cases) {
        // Names the preset in a failure message, as the expected lists differ in few items.
        SCOPED_TRACE(c.pdfSettings);
        const QString pdfSettings = QString::fromLatin1(c.pdfSettings);
        // The expected list starts from the call without the fourth argument, whose items are
        // checked in the test above. This test therefore pins only what the flag changes.
        QStringList expected = ghostscriptArguments(pdfSettings, output, source);
        // Of the nine arguments the source path is at index 8, so inserting at size() - 1 puts the
        // extra one just before it and makes ten. Without an extra, the flag must leave the list
        // as it was.
        if (c.extra)
            expected.insert(expected.size() - 1, QString::fromLatin1(c.extra));
        EXPECT_EQ(ghostscriptArguments(pdfSettings, output, source, true), expected);
    }
}

TEST(WindowsCommandLine, QuotesItemsWithSpacesAndNoQuote)
{
    // A space makes the whole item quoted, option name included, as in "-sOutputFile=C:\My
    // Files\a_old.pdf", and the executable follows the same rule. An item that already holds a
    // quote goes in unchanged even if it has spaces, as the case with say "hi" there shows. An
    // option ending in an equals sign needs no quotes.
    const struct
    {
        const char *executable;
        QStringList arguments;
        const char *line;
    } cases[] = {
        {"gswin64c.exe", {"-dBATCH", "-sOutputFile=C:\\a_old.pdf", "C:\\a.pdf"},
         "gswin64c.exe -dBATCH -sOutputFile=C:\\a_old.pdf C:\\a.pdf"},
        {"gswin64c.exe", {"-sOutputFile=C:\\My Files\\a_old.pdf", "C:\\My Files\\a.pdf"},
         "gswin64c.exe \"-sOutputFile=C:\\My Files\\a_old.pdf\" \"C:\\My Files\\a.pdf\""},
        {"C:\\Program Files\\gs\\bin\\gswin64c.exe", {"-dPDFSETTINGS="},
         "\"C:\\Program Files\\gs\\bin\\gswin64c.exe\" -dPDFSETTINGS="},
        {"gswin64c.exe", {"say \"hi\" there", "C:\\x.pdf"}, "gswin64c.exe say \"hi\" there C:\\x.pdf"},
        {"gswin64c.exe", {"C:\\資料 2024\\見積.pdf"}, "gswin64c.exe \"C:\\資料 2024\\見積.pdf\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(windowsCommandLine(QString::fromUtf8(c.executable), c.arguments), QString::fromUtf8(c.line));
}

} // namespace
