// The command line of the windowless front end: whether a start asks for it, and the batch's options.
#pragma once

#include <QString>
#include <QStringList>

namespace tarvelo {
struct WindowSettings;
}

namespace tarvelo::cli {

// True when the arguments (the program's name first) ask for the windowless front end rather
// than the window: --batch, --help or --version before any "--".
bool wantsCommandLineFrontEnd(const QStringList &arguments);

// What a batch does unless its options say otherwise: what the window would do.
struct BatchDefaults
{
    QString preset;     // a preset box item, e.g. "ebook"
    int jobs;           // files at a time
    bool keepOriginals;
};

// The settings file's choices; a stored index the window would not show falls back to its design state.
BatchDefaults batchDefaultsFrom(const WindowSettings &settings);

struct BatchOptions
{
    QString preset;
    int jobs = 1;
    bool keepOriginals = false; // --keep-originals, --replace-originals, or else the default
    bool json = false;
    bool nullSeparated = false;   // paths on standard input end at NUL rather than at a line end
    bool readStandardInput = false; // "-" was among the paths
    QStringList paths;            // as given, "-" left out
    bool alwaysRunGhostscript = false; // also where a file's survey predicts too small a saving
};

enum class CommandKind { Batch, Help, Version, UsageError };

struct ParsedCommandLine
{
    CommandKind kind = CommandKind::UsageError;
    BatchOptions options; // for Batch
    QString error;        // for UsageError: one short sentence
};

// Parses the arguments (the program's name first). --jobs goes up to four times the cores, or to
// the window's highest thread limit where that is more, so that any settings file can be followed.
ParsedCommandLine parseCommandLine(const QStringList &arguments, const BatchDefaults &defaults, int cores);

// What --help prints, and what follows a usage error; it tells what the defaults are now.
QString usageText(const BatchDefaults &defaults);

} // namespace tarvelo::cli
