// The three window settings as read from and written to config.ini, and where it lives.
#include "settings/inifile.h"
#include "settings/settings.h"

#include "qtprinters.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// Checks the step between the settings file and the window's three values: two indexes and a flag.
// Reading goes from text through IniDocument to readWindowSettings, which falls back entry by
// entry; writing goes through writeWindowSettings into a document that may already hold other
// content. The last test covers the choice of the file's path, which works on plain strings and
// touches no disk.
WindowSettings readFrom(const char *fileText)
{
    return readWindowSettings(IniDocument::fromBytes(QByteArray(fileText)));
}

TEST(ReadWindowSettings, AbsentFileGivesTheDesignDefaults)
{
    const WindowSettings settings = readFrom("");
    EXPECT_EQ(settings.presetIndex, 1);
    EXPECT_EQ(settings.threadLimitIndex, 1);
    EXPECT_TRUE(settings.deleteSource);
}

TEST(ReadWindowSettings, HandEditedEntries)
{
    // Lower-case names, spaces around the equals sign and quotes are what a person may leave
    // behind; none of it may change the values.
    const WindowSettings settings = readFrom("[comp]\ncnt=0\n[THREAD]\nCNT = 3\n[DELL]\nCHK = \"ON\"\n");
    EXPECT_EQ(settings.presetIndex, 0);
    EXPECT_EQ(settings.threadLimitIndex, 3);
    EXPECT_TRUE(settings.deleteSource);
    // Out-of-range indexes are passed on as they stand; the window decides what to do with them.
    EXPECT_EQ(readFrom("[THREAD]\nCNT=7\n").threadLimitIndex, 7);
    EXPECT_EQ(readFrom("[COMP]\nCNT=-1\n").presetIndex, -1);
}

// The README's example must mean what it says when a person copies it into config.ini.
TEST(ReadWindowSettings, TheReadmeExampleGivesWhatItDescribes)
{
    QFile readme(QStringLiteral(TARVELO_README));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QByteArray text = readme.readAll();
    const qsizetype section = text.indexOf("### Where the settings live");
    // The search starts at the heading so that an earlier ini block in the README isn't taken
    // instead.
    const qsizetype start = text.indexOf("```ini\n", section);
    // The opening fence "```ini\n" is 7 characters long; without skipping it, this search would
    // find the opening fence again.
    const qsizetype end = text.indexOf("```", start + 7);
    ASSERT_TRUE(section >= 0 && start >= 0 && end >= 0) << "the README's settings example is gone";
    const WindowSettings settings = readFrom(text.mid(start + 7, end - start - 7).constData());
    EXPECT_EQ(settings.presetIndex, 0) << "screen";
    EXPECT_EQ(settings.threadLimitIndex, 4) << "ten files at a time";
    EXPECT_FALSE(settings.deleteSource) << "originals kept";
}

// An entry that is present but empty means no, whereas a missing entry gives the default, yes.
TEST(ReadWindowSettings, OnlyTheExactTextOnTicksTheFlag)
{
    for (const char *value : {"on", "On", "1", "", "ON!"})
        EXPECT_FALSE(readFrom((std::string("[DELL]\nCHK=") + value + "\n").c_str()).deleteSource) << value;
    EXPECT_TRUE(readFrom("[DELL]\nCHK=ON\n").deleteSource);
}

TEST(ReadWindowSettings, ANonNumberFallsBackForThatEntryAlone)
{
    // The last value is a number but too large for a 32-bit int, so it counts as unreadable too.
    for (const char *bad : {"abc", "", "2.5", "99999999999"}) {
        const WindowSettings settings =
            readFrom((std::string("[COMP]\nCNT=") + bad + "\n[THREAD]\nCNT=4\n[DELL]\nCHK=OFF\n").c_str());
        // The thread limit and the flag differ from their defaults, 1 and true, which proves that
        // they were really read.
        EXPECT_EQ(settings.presetIndex, 1) << bad;
        EXPECT_EQ(settings.threadLimitIndex, 4) << bad;
        EXPECT_FALSE(settings.deleteSource) << bad;
    }
}

TEST(WriteWindowSettings, FreshFileIsTheExactFiftyTwoBytes)
{
    IniDocument document;
    // Default-constructed settings must equal what an absent file gives.
    writeWindowSettings(document, {});
    EXPECT_EQ(document.toBytes(), QByteArray("[COMP]\r\nCNT=1\r\n\r\n[THREAD]\r\nCNT=1\r\n\r\n[DELL]\r\nCHK=ON\r\n"));
    // Writing again into the same document replaces the three values in place and adds no second
    // section; -1 is written as it stands.
    writeWindowSettings(document, {-1, 4, false});
    EXPECT_EQ(document.toBytes(), QByteArray("[COMP]\r\nCNT=-1\r\n\r\n[THREAD]\r\nCNT=4\r\n\r\n[DELL]\r\nCHK=OFF\r\n"));
}

// [comp] is matched without regard to case and keeps its spelling, while the sections not found
// are added after [MISC].
TEST(WriteWindowSettings, KeepsOtherContentAndTheFilesLetterCase)
{
    IniDocument document = IniDocument::fromBytes("; mine\r\n[comp]\r\ncnt = 0\r\n\r\n\r\n[MISC]\r\nA=1\r\n");
    writeWindowSettings(document, {2, 1, true});
    EXPECT_EQ(document.toBytes(),
              QByteArray("; mine\r\n[comp]\r\ncnt=2\r\n\r\n[MISC]\r\nA=1\r\n\r\n[THREAD]\r\nCNT=1\r\n\r\n[DELL]\r\nCHK=ON\r\n"));
}

// Both choices run on each platform, so the folder of a Windows path must be found even where a
// backslash is no separator.
TEST(SettingsFilePath, BesideTheProgramOnWindowsInTheUserConfigFolderOnLinux)
{
    EXPECT_EQ(settingsFilePath(SettingsHome::BesideExecutable, QStringLiteral("C:\\Tools\\tarvelo.exe"), {}),
              QStringLiteral("C:\\Tools\\config.ini"));
    EXPECT_EQ(settingsFilePath(SettingsHome::UserConfigFolder, QStringLiteral("/usr/bin/tarvelo"),
                               QStringLiteral("/home/kei/.config")),
              QStringLiteral("/home/kei/.config/tarvelo/config.ini"));
}

} // namespace
