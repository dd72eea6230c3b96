// The three choices that survive from one run to the next, and where they are kept.
#include "settings/settings.h"

#include "settings/inifile.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <iterator>

namespace tarvelo {

namespace {

// Maps the window's choices to entries of an IniDocument and works out where the file lies.
// Reading and writing walk the same table of integer entries and share the flag's names and texts,
// so what one writes the other finds. Neither touches the disk: the caller loads and saves the
// document.
struct IntegerEntry
{
    const char *section;
    const char *key;
    int WindowSettings::*field;
};

// A further whole-number setting needs only a row here to be both read and written.
constexpr IntegerEntry integerEntries[] = {
    {"COMP", "CNT", &WindowSettings::presetIndex},
    {"THREAD", "CNT", &WindowSettings::threadLimitIndex},
};

constexpr const char *flagSection = "DELL";
constexpr const char *flagKey = "CHK";
const QString flagOn = QStringLiteral("ON");
const QString flagOff = QStringLiteral("OFF");

} // namespace

std::optional<int> threadLimitAt(int index)
{
    // Index 1 gives 4; -1, the box without a selection, and 5 or more give nothing.
    if (index < 0 || index >= int(std::size(threadLimitChoices)))
        return std::nullopt;
    return threadLimitChoices[index];
}

WindowSettings readWindowSettings(const IniDocument &document)
{
    // Starts from the defaults, so an entry that is skipped below keeps its own.
    WindowSettings settings;
    for (const IntegerEntry &entry : integerEntries) {
        // An absent entry becomes an empty string, which toInt() refuses just as it does "abc".
        // The range is not checked here: "99" is taken over as 99, and threadLimitAt() then
        // answers with nothing.
        bool isNumber = false;
        const int value = document.value(QLatin1String(entry.section), QLatin1String(entry.key))
                              .value_or(QString())
                              .toInt(&isNumber);
        if (isNumber)
            settings.*entry.field = value;
    }
    // Only the exact text "ON" ticks the box; "on", "1" or an empty value do not.
    if (const auto flag = document.value(QLatin1String(flagSection), QLatin1String(flagKey)))
        settings.deleteSource = *flag == flagOn;
    return settings;
}

void writeWindowSettings(IniDocument &document, const WindowSettings &settings)
{
    for (const IntegerEntry &entry : integerEntries)
        document.setValue(QLatin1String(entry.section), QLatin1String(entry.key),
                          QString::number(settings.*entry.field));
    document.setValue(QLatin1String(flagSection), QLatin1String(flagKey),
                      settings.deleteSource ? flagOn : flagOff);
}

QString settingsFilePath(SettingsHome home, const QString &executablePath, const QString &configFolder)
{
    if (home == SettingsHome::BesideExecutable) {
        // Everything up to and including the last separator is the program's folder.
        const qsizetype lastSeparator = std::max(executablePath.lastIndexOf(u'\\'), executablePath.lastIndexOf(u'/'));
        // For "C:/apps/x.exe" the last separator is at 7, so the first 8 characters, "C:/apps/",
        // are kept. Without a separator the index is -1 and the bare file name remains.
        return executablePath.left(lastSeparator + 1) + QStringLiteral("config.ini");
    }
    const QString folder = configFolder.endsWith(u'/') ? configFolder : configFolder + u'/';
    return folder + QStringLiteral("tarvelo/config.ini");
}

QString processSettingsFilePath()
{
    // applicationFilePath() needs an existing QCoreApplication, and it is asked on either
    // platform, even where the path goes unused.
    return settingsFilePath(platformSettingsHome(), QCoreApplication::applicationFilePath(),
                            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

} // namespace tarvelo
