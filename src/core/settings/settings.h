// The three choices that survive from one run to the next, and where they are kept.
#pragma once

#include <QString>

#include <optional>

namespace tarvelo {

class IniDocument;

// Item indexes as the boxes show them; -1 stands for a box without a selection.
struct WindowSettings
{
    int presetIndex = 1;       // "ebook"
    int threadLimitIndex = 1;  // "4"
    bool deleteSource = true;
};

// The thread-limit box's items, in order: the stored index picks one of them.
inline constexpr int threadLimitChoices[] = {2, 4, 6, 8, 10};

// The number of files at a time that a stored index stands for; empty outside the list.
std::optional<int> threadLimitAt(int index);

// Reads the three entries; an absent entry, or one that is not a whole number, takes its
// default, and the others are read regardless.
WindowSettings readWindowSettings(const IniDocument &document);

// Sets the three entries, keeping everything else the document holds.
void writeWindowSettings(IniDocument &document, const WindowSettings &settings);

enum class SettingsHome {
    BesideExecutable, // Windows: the program's own folder
    UserConfigFolder, // Linux: the program's folder is rarely writable by its user
};

constexpr SettingsHome platformSettingsHome()
{
#ifdef Q_OS_WIN
    return SettingsHome::BesideExecutable;
#else
    return SettingsHome::UserConfigFolder;
#endif
}

// The full path of config.ini: beside executablePath, or in "tarvelo" under configFolder.
QString settingsFilePath(SettingsHome home, const QString &executablePath, const QString &configFolder);

// The settings file this process uses, by the platform's rule.
QString processSettingsFilePath();

} // namespace tarvelo
