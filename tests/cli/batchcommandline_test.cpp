// The windowless front end's command line: which front end a start asks for, options and their
// defaults, paths read from standard input.
#include "batchcommandline.h"
#include "files/filenames.h"
#include "pathlist.h"
#include "settings/settings.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::cli;

namespace {

// Builds an argument list as a program receives it, with the program's name first. It splits at
// every single space and knows no quoting, so an argument cannot contain a space, and two spaces
// in a row would produce an empty argument.
QStringList commandLine(const char *arguments)
{
    QStringList list{QStringLiteral("tarvelo")};
    // Splitting an empty text gives one empty string, not an empty list; without this check a
    // start without arguments would seem to have one.
    if (*arguments)
        list += QString::fromUtf8(arguments).split(u' ');
    return list;
}

TEST(WantsCommandLineFrontEnd, OnlyItsOwnOptionsBeforeTheEndOfOptions)
{
    // The position of an option does not matter, so --batch counts after a path too. It must match
    // whole, and everything behind a bare -- is a path.
    const struct
    {
        const char *arguments;
        bool wanted;
    } cases[] = {
        {"", false},
        {"a.pdf /home/u/scans", false},
        {"--batch a.pdf", true},
        {"a.pdf --batch", true},
        {"--help", true},
        {"-h", true},
        {"--version", true},
        {"-- --batch", false}, // a file named --batch, for the window
        {"--batchx", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wantsCommandLineFrontEnd(commandLine(c.arguments)), c.wanted) << c.arguments;
}

TEST(BatchDefaults, FollowTheSettingsAsTheWindowShowsThem)
{
    // The third setting is the tick for deleting the originals, and keepOriginals is its opposite:
    // false there becomes true here. Indexes turn into values, so {0, 4, false} gives screen, 10
    // jobs and originals kept.
    const struct
    {
        WindowSettings settings;
        BatchDefaults expected;
    } cases[] = {
        {{}, {"ebook", 4, false}},
        {{0, 4, false}, {"screen", 10, true}},
        {{4, 0, true}, {"prepress", 2, false}},
        // Indexes the boxes would not show fall back to the boxes' design state.
        {{-1, -1, true}, {"ebook", 4, false}},
        {{9, 7, true}, {"ebook", 4, false}},
    };
    // An index of -1 leaves the window's box blank, but a batch cannot run without a preset and a
    // limit, so here it gives ebook and 4, just like an index that is too high.
    for (const auto &c : cases) {
        const BatchDefaults defaults = batchDefaultsFrom(c.settings);
        EXPECT_EQ(defaults.preset, c.expected.preset) << c.settings.presetIndex;
        EXPECT_EQ(defaults.jobs, c.expected.jobs) << c.settings.threadLimitIndex;
        EXPECT_EQ(defaults.keepOriginals, c.expected.keepOriginals);
    }
}

// What parsing falls back to for options not given. In the tables below ebook, 4 and false in the
// first three places therefore mean that the command line left them alone.
const BatchDefaults defaults{QStringLiteral("ebook"), 4, false};
constexpr int cores = 2; // --jobs then goes up to the window's highest, 10

TEST(ParseCommandLine, Options)
{
    // The expected values stand in the order preset, jobs, keepOriginals, json, nullSeparated,
    // readStandardInput, paths. A lone - sets readStandardInput and is not kept as a path; it may
    // stand among named files. --null without it is an error, as is a batch with no input at all.
    // Help wins even over a bad --jobs value.
    const struct
    {
        const char *arguments;
        CommandKind kind;
        BatchOptions expected;
    } cases[] = {
        {"--batch a.pdf", CommandKind::Batch, {"ebook", 4, false, false, false, false, {"a.pdf"}}},
        {"--batch --preset screen --jobs 10 --keep-originals --json a.pdf dir",
         CommandKind::Batch,
         {"screen", 10, true, true, false, false, {"a.pdf", "dir"}}},
        {"--batch --preset=prepress --jobs=1 a.pdf", CommandKind::Batch, {"prepress", 1, false, false, false, false, {"a.pdf"}}},
        {"a.pdf --jobs 2 --batch", CommandKind::Batch, {"ebook", 2, false, false, false, false, {"a.pdf"}}},
        {"--batch -", CommandKind::Batch, {"ebook", 4, false, false, false, true, {}}},
        {"--batch --null -", CommandKind::Batch, {"ebook", 4, false, false, true, true, {}}},
        {"--batch a.pdf - b.pdf", CommandKind::Batch, {"ebook", 4, false, false, false, true, {"a.pdf", "b.pdf"}}},
        {"--batch -- --jobs.pdf", CommandKind::Batch, {"ebook", 4, false, false, false, false, {"--jobs.pdf"}}},
        {"--help", CommandKind::Help, {}},
        {"--batch --jobs 0 -h", CommandKind::Help, {}},
        {"--version", CommandKind::Version, {}},
        // Usage errors
        {"--batch", CommandKind::UsageError, {}},
        {"--batch --json", CommandKind::UsageError, {}},
        {"--batch --frobnicate a.pdf", CommandKind::UsageError, {}},
        {"--batch --preset a.pdf", CommandKind::UsageError, {}}, // "a.pdf" taken as the preset
        {"--batch --preset tiny a.pdf", CommandKind::UsageError, {}},
        {"--batch --preset Screen a.pdf", CommandKind::UsageError, {}},
        {"--batch a.pdf --jobs", CommandKind::UsageError, {}},
        {"--batch --jobs 0 a.pdf", CommandKind::UsageError, {}},
        {"--batch --jobs 11 a.pdf", CommandKind::UsageError, {}},
        {"--batch --jobs two a.pdf", CommandKind::UsageError, {}},
        {"--batch --jobs -3 a.pdf", CommandKind::UsageError, {}},
        {"--batch --null a.pdf", CommandKind::UsageError, {}},
        {"--batch --keep-originals --replace-originals a.pdf", CommandKind::UsageError, {}},
        {"--preset screen a.pdf", CommandKind::UsageError, {}},
    };
    for (const auto &c : cases) {
        const ParsedCommandLine parsed = parseCommandLine(commandLine(c.arguments), defaults, cores);
        // Ends the test at the first wrong kind, because the options mean nothing then; the
        // parser's own error is printed to show why.
        ASSERT_EQ(parsed.kind, c.kind) << c.arguments << ": " << parsed.error.toStdString();
        // The error text is filled for usage errors and empty for every other kind, so either can
        // be relied on to tell them apart.
        EXPECT_EQ(parsed.error.isEmpty(), c.kind != CommandKind::UsageError) << c.arguments;
        if (c.kind != CommandKind::Batch)
            continue;
        const BatchOptions &options = parsed.options;
        EXPECT_EQ(options.preset, c.expected.preset) << c.arguments;
        EXPECT_EQ(options.jobs, c.expected.jobs) << c.arguments;
        EXPECT_EQ(options.keepOriginals, c.expected.keepOriginals) << c.arguments;
        EXPECT_EQ(options.json, c.expected.json) << c.arguments;
        EXPECT_EQ(options.nullSeparated, c.expected.nullSeparated) << c.arguments;
        EXPECT_EQ(options.readStandardInput, c.expected.readStandardInput) << c.arguments;
        EXPECT_EQ(options.paths, c.expected.paths) << c.arguments;
    }
}

// The window's saved box decides only when neither option is given; each option wins over it.
TEST(ParseCommandLine, KeepingOrReplacingTheOriginalsIsChosenEitherWay)
{
    // Every pairing of saved choice and option is listed, so an option that merely flipped the
    // saved value, or repeated it, would fail in some row.
    const struct
    {
        bool savedKeep; // the window's 圧縮元ファイル削除 saved unticked
        const char *option;
        bool keeps;
    } cases[] = {
        {false, "", false},
        {false, "--keep-originals", true},
        {false, "--replace-originals", false},
        {true, "", true},
        {true, "--keep-originals", true},
        {true, "--replace-originals", false},
    };
    for (const auto &c : cases) {
        // With no option the pattern leaves two spaces between --batch and a.pdf. simplified()
        // folds them into one, since commandLine would otherwise make an empty argument of the
        // gap.
        const QString arguments = QStringLiteral("--batch %1 a.pdf").arg(QLatin1StringView(c.option)).simplified();
        const ParsedCommandLine parsed =
            parseCommandLine(commandLine(arguments.toUtf8().constData()), {QStringLiteral("ebook"), 4, c.savedKeep}, cores);
        ASSERT_EQ(parsed.kind, CommandKind::Batch) << c.option;
        EXPECT_EQ(parsed.options.keepOriginals, c.keeps) << c.savedKeep << ' ' << c.option;
    }
    // The contradiction is an error whatever the window saved; neither the later option nor the
    // saved choice settles it. The message names --keep-originals first although it was given
    // second here.
    for (const bool savedKeep : {false, true}) {
        const ParsedCommandLine both = parseCommandLine(
            commandLine("--batch --replace-originals --keep-originals a.pdf"), {QStringLiteral("ebook"), 4, savedKeep}, cores);
        EXPECT_EQ(both.kind, CommandKind::UsageError);
        EXPECT_EQ(both.error.toStdString(),
                  "--keep-originals and --replace-originals contradict each other; give one of them.");
    }
}

// The help names both choices and says what a batch does without options, now.
TEST(UsageText, SaysWhatTheDefaultsAreNow)
{
    // Two sets of defaults that differ in every value, so a help text with fixed words could not
    // match both.
    const QString keeping = usageText({QStringLiteral("screen"), 2, true});
    const QString replacing = usageText({QStringLiteral("ebook"), 4, false});
    for (const QString &text : {keeping, replacing}) {
        // The space at the end matters: the line with the current defaults ends in a line break
        // right after the option, so it cannot satisfy this check. Both options must be named
        // elsewhere in the help, whichever is the default.
        EXPECT_TRUE(text.contains(QStringLiteral("--keep-originals "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("--replace-originals "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("圧縮元ファイル削除"))) << text.toStdString();
    }
    // The closing line break makes sure that nothing follows the last default.
    EXPECT_TRUE(keeping.contains(QStringLiteral("Now the defaults are: --preset screen --jobs 2 --keep-originals\n")))
        << keeping.toStdString();
    EXPECT_TRUE(replacing.contains(QStringLiteral("Now the defaults are: --preset ebook --jobs 4 --replace-originals\n")))
        << replacing.toStdString();
}

TEST(ParseCommandLine, ErrorsNameWhatIsWrong)
{
    // Returns only the message. A command line that parses gives an empty text, which fails each
    // of the comparisons below.
    const auto errorFor = [](const char *arguments) {
        return parseCommandLine(commandLine(arguments), defaults, cores).error.toStdString();
    };
    EXPECT_EQ(errorFor("--batch --frobnicate a.pdf"), "Unknown option '--frobnicate'.");
    // Several unknown options are reported together, in the order given, and a value attached with
    // = is left out of the name.
    EXPECT_EQ(errorFor("--batch --frobnicate=3 -x a.pdf"), "Unknown options: '--frobnicate', '-x'.");
    // The upper bound follows from the two cores set above. Only the range is looked for, which
    // leaves the rest of the sentence free to change.
    EXPECT_NE(errorFor("--batch --jobs 11 a.pdf").find("1 to 10"), std::string::npos);
    EXPECT_NE(errorFor("--batch --preset tiny a.pdf").find("screen|ebook|default|printer|prepress"), std::string::npos);
    EXPECT_NE(errorFor("--batch a.pdf --jobs").find("jobs"), std::string::npos);
}

// A blank line in a hand-made list is no file, while spaces that begin or end a real name stay.
TEST(SplitPathList, LinesOfNothingButWhiteSpaceAreSkipped)
{
    // Blank entries hold spaces, tabs, vertical tabs, form feeds or U+3000. The last row has bytes
    // that are not UTF-8 after a space: they must neither count as white space nor be lost, so
    // nameFromBytes supplies the expected name.
    const struct
    {
        QByteArray list;
        QStringList lineNames;
        QStringList nulNames; // the same bytes read with NUL for the line ends
    } cases[] = {
        {"a.pdf\n\nb.pdf\n", {"a.pdf", "b.pdf"}, {"a.pdf", "b.pdf"}},
        {"a.pdf\n   \n\t\nb.pdf\n", {"a.pdf", "b.pdf"}, {"a.pdf", "b.pdf"}},
        {"a.pdf\n \t \x0b\x0c\n", {"a.pdf"}, {"a.pdf"}},
        {"\xe3\x80\x80\n", {}, {}}, // U+3000, the ideographic space
        {" lead.pdf\ntrail.pdf \n  both.pdf  \n", {" lead.pdf", "trail.pdf ", "  both.pdf  "},
         {" lead.pdf", "trail.pdf ", "  both.pdf  "}},
        {" \x8c\xa9.pdf\n", {nameFromBytes(" \x8c\xa9.pdf")}, {nameFromBytes(" \x8c\xa9.pdf")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        // The NUL form is derived from the line form, because a QByteArray made from a plain
        // literal would stop at the first NUL.
        QByteArray nulList = c.list;
        nulList.replace('\n', '\0');
        EXPECT_EQ(splitPathList(c.list, false, PathSyntax::Posix), c.lineNames);
        EXPECT_EQ(splitPathList(nulList, true, PathSyntax::Posix), c.nulNames);
        // Only the number of names is compared for Windows: the same entries must be skipped,
        // while the spelling of the names is left open.
        EXPECT_EQ(splitPathList(c.list, false, PathSyntax::Windows).size(), c.lineNames.size());
    }
    // A Windows list's blank line is a lone CR.
    EXPECT_EQ(splitPathList("C:\\a.pdf\r\n \r\n\r\n", false, PathSyntax::Windows), QStringList{"C:\\a.pdf"});
}

// Bytes that are no UTF-8 in a Linux path from standard input reach the batch exactly.
TEST(SplitPathList, KeepsEveryByteOfALinuxPath)
{
    // The byte 8C cannot begin a UTF-8 character, so ordinary decoding would replace it and the
    // file could no longer be found under its name.
    const QByteArray shiftJis("/scans/\x8c\xa9\x90\xcf\x8f\x91.pdf");
    const QStringList paths = splitPathList(shiftJis + '\n', false, PathSyntax::Posix);
    ASSERT_EQ(paths.size(), 1);
    // The way back through pathBytes is what counts: the string may hold the odd bytes in any form
    // as long as the same bytes come out.
    EXPECT_EQ(pathBytes(paths.first(), PathSyntax::Posix), shiftJis);
}

TEST(SplitPathList, AtLineEndsOrAtNul)
{
    const QByteArray lines("a.pdf\n/x/with space.pdf\n\n\xE6\x97\xA5\xE6\x9C\xAC.pdf\n");
    // The length is given because the data contains NULs: 7 bytes for the first name, a NUL, 5 for
    // c.pdf and two more NULs make 15. Without it the array would end after b.pdf.
    const QByteArray nulls("a\nb.pdf\0c.pdf\0\0", 15);
    for (const PathSyntax syntax : {PathSyntax::Posix, PathSyntax::Windows}) {
        EXPECT_EQ(splitPathList(lines, false, syntax), QStringList({"a.pdf", "/x/with space.pdf", QStringLiteral("日本.pdf")}));
        // Between NULs a line break is part of the name, so a\nb.pdf stays one path. The doubled
        // NUL at the end adds no empty one.
        EXPECT_EQ(splitPathList(nulls, true, syntax), QStringList({"a\nb.pdf", "c.pdf"}));
        // Empty input must give no paths, not a single empty one.
        EXPECT_TRUE(splitPathList({}, false, syntax).isEmpty());
    }
    // A list written by a Windows program ends its lines with CR LF.
    EXPECT_EQ(splitPathList("C:\\a.pdf\r\nD:\\b c.pdf\r\n", false, PathSyntax::Windows),
              QStringList({"C:\\a.pdf", "D:\\b c.pdf"}));
}

} // namespace
