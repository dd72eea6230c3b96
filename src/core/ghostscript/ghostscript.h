// What the program says to Ghostscript: where its console program is, the quality
// presets, and the argument list of one run.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <functional>

namespace tarvelo {

// How a platform names and finds Ghostscript's console program.
struct GhostscriptPlatform
{
    QString executableName;   // "gs" or "gswin64c.exe"
    QChar pathListSeparator;  // ':' or ';'
    QChar directorySeparator; // '/' or '\\'
    bool triesCurrentDirectory; // Windows runs a bare name from the current folder; Linux never does
    // Where a Ghostscript shipped with the program lies below the program's folder: Windows has
    // no system copy to rely on; Linux uses its distribution's package and ships none.
    QString shippedFolder;
};

GhostscriptPlatform linuxGhostscriptPlatform();
GhostscriptPlatform windowsGhostscriptPlatform();
GhostscriptPlatform currentGhostscriptPlatform();

using FileTest = std::function<bool(const QString &path)>;

// Looks for the executable first in the current folder (where the platform does that),
// then along the PATH value, entry by entry, and last in the folder shipped with the program
// (where the platform ships one). Returns the first path at which fileExists holds, made
// absolute against currentDirectory, or an empty text when nothing matches.
// Quoted entries are taken literally and so never match; empty entries are skipped.
QString findGhostscript(const QString &pathVariable, const QString &currentDirectory, const QString &programFolder,
                        const GhostscriptPlatform &platform, const FileTest &fileExists);

// True for an existing regular file (a link counts by its target); directories do not count.
bool isExistingFile(const QString &path);

struct QualityPreset
{
    const char *itemText;        // as listed in the preset box
    const char *pdfSettings;     // the -dPDFSETTINGS value
    const char16_t *expectedRatio; // shown beside the preset box
    int blackAndWhiteResolution; // dpi Ghostscript reduces 1-bit images to; 0 when it keeps them
    int imageResolution;         // dpi it reduces colour and grey images to; 0 when it keeps them
    // The IJG quality of its JPEG tables: its QFactor q scales libjpeg's quality-50 tables, as
    // quality 100 - 50q does (50 / q above 1).
    int jpegQuality;
};

// Ghostscript reduces an image only when it is placed at more than this many times the preset's
// resolution.
inline constexpr double imageReductionThreshold = 1.5;

// The preset whose -dPDFSETTINGS value is pdfSettings, or nullptr.
const QualityPreset *presetWithSettings(const QString &pdfSettings);

inline constexpr int presetCount = 5;
inline constexpr int defaultPresetIndex = 1;

// The preset at a box index, or nullptr for an index outside the table (no selection).
const QualityPreset *presetAt(int index);

// The -dPDFSETTINGS value for a box index; empty for an index outside the table.
QString pdfSettingsFor(int presetIndex);

// The nine arguments of one run. A "%" in the output path is doubled, since Ghostscript
// reads that value as a page-number template (and as a pipe when it starts with "%pipe%").
// Pages keep their orientation and annotations stay out of the page contents, because the
// source's own annotations and form fields are put back over Ghostscript's pages.
// Ghostscript reduces two-colour palette images as colour ones; for a source that has them, a
// tenth argument reduces colour images no further than the preset's black-and-white images.
QStringList ghostscriptArguments(const QString &pdfSettings, const QString &outputPath, const QString &sourcePath,
                                 bool hasTwoColourPaletteImages = false);

// The single command line Windows takes: the items separated by spaces, an item that holds a
// space and no double quote enclosed in double quotes, any other item as it is.
QString windowsCommandLine(const QString &executable, const QStringList &arguments);

} // namespace tarvelo
