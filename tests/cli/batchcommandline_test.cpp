// The windowless front end's command line: which front end a start asks for, options and their
// defaults, paths read from standard input.
#include "batchcommandline.h"
#include "pathlist.h"
#include "settings/settings.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::cli;

namespace {

QStringList commandLine(const char *arguments)
{
    QStringList list{QStringLiteral("tarvelo")};
    if (*arguments)
        list += QString::fromUtf8(arguments).split(u' ');
    return list;
}

TEST(WantsCommandLineFrontEnd, OnlyItsOwnOptionsBeforeTheEndOfOptions)
{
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
    for (const auto &c : cases) {
        const BatchDefaults defaults = batchDefaultsFrom(c.settings);
        EXPECT_EQ(defaults.preset, c.expected.preset) << c.settings.presetIndex;
        EXPECT_EQ(defaults.jobs, c.expected.jobs) << c.settings.threadLimitIndex;
        EXPECT_EQ(defaults.keepOriginals, c.expected.keepOriginals);
    }
}

const BatchDefaults defaults{QStringLiteral("ebook"), 4, false};
constexpr int cores = 2; // --jobs then goes up to the window's highest, 10

TEST(ParseCommandLine, Options)
{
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
        {"--preset screen a.pdf", CommandKind::UsageError, {}},
    };
    for (const auto &c : cases) {
        const ParsedCommandLine parsed = parseCommandLine(commandLine(c.arguments), defaults, cores);
        ASSERT_EQ(parsed.kind, c.kind) << c.arguments << ": " << parsed.error.toStdString();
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

TEST(ParseCommandLine, ErrorsNameWhatIsWrong)
{
    const auto errorFor = [](const char *arguments) {
        return parseCommandLine(commandLine(arguments), defaults, cores).error.toStdString();
    };
    EXPECT_EQ(errorFor("--batch --frobnicate a.pdf"), "Unknown option '--frobnicate'.");
    EXPECT_EQ(errorFor("--batch --frobnicate=3 -x a.pdf"), "Unknown options: '--frobnicate', '-x'.");
    EXPECT_NE(errorFor("--batch --jobs 11 a.pdf").find("1 to 10"), std::string::npos);
    EXPECT_NE(errorFor("--batch --preset tiny a.pdf").find("screen|ebook|default|printer|prepress"), std::string::npos);
    EXPECT_NE(errorFor("--batch a.pdf --jobs").find("jobs"), std::string::npos);
}

TEST(SplitPathList, AtLineEndsOrAtNul)
{
    const QByteArray lines("a.pdf\n/x/with space.pdf\n\n\xE6\x97\xA5\xE6\x9C\xAC.pdf\n");
    const QByteArray nulls("a\nb.pdf\0c.pdf\0\0", 15);
    for (const PathSyntax syntax : {PathSyntax::Posix, PathSyntax::Windows}) {
        EXPECT_EQ(splitPathList(lines, false, syntax), QStringList({"a.pdf", "/x/with space.pdf", QStringLiteral("日本.pdf")}));
        EXPECT_EQ(splitPathList(nulls, true, syntax), QStringList({"a\nb.pdf", "c.pdf"}));
        EXPECT_TRUE(splitPathList({}, false, syntax).isEmpty());
    }
    // A list written by a Windows program ends its lines with CR LF.
    EXPECT_EQ(splitPathList("C:\\a.pdf\r\nD:\\b c.pdf\r\n", false, PathSyntax::Windows),
              QStringList({"C:\\a.pdf", "D:\\b c.pdf"}));
}

} // namespace
