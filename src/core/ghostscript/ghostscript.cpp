// What the program says to Ghostscript: where its console program is and the presets.
#include "ghostscript/ghostscript.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>

namespace tarvelo {

// Finds Ghostscript's console program and builds what is passed to it. A GhostscriptPlatform value
// carries the system's file name, separators and search habits into findGhostscript, which looks
// at the disk only through the fileExists it is given, so either system's rules can run on any
// system. The second half rests on one constant table of presets: a box index or a -dPDFSETTINGS
// value picks a row, and ghostscriptArguments turns the settings and paths into an argument list.
// windowsCommandLine joins such a list into one text. Nothing here starts a process or keeps state
// between calls.
GhostscriptPlatform linuxGhostscriptPlatform()
{
    return {QStringLiteral("gs"), u':', u'/', false, {}};
}

// The shipped folder must be written with backslashes, because findGhostscript joins it as it
// stands and converts only the PATH value and the program folder.
GhostscriptPlatform windowsGhostscriptPlatform()
{
    return {QStringLiteral("gswin64c.exe"), u';', u'\\', true, QStringLiteral("ghostscript\\bin")};
}

GhostscriptPlatform currentGhostscriptPlatform()
{
#ifdef Q_OS_WIN
    return windowsGhostscriptPlatform();
#else
    return linuxGhostscriptPlatform();
#endif
}

namespace {

// A folder that already ends in the separator, such as "C:\", gets no second one.
QString joinPath(const QString &folder, const QString &name, QChar separator)
{
    return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

bool isAbsoluteFor(const QString &path, QChar separator)
{
    // The separator alone tells the two path styles apart. On Windows "C:tools" counts as
    // relative, and the size test keeps path[2] within the text.
    if (separator == u'/')
        return path.startsWith(u'/');
    // A drive ("C:\") or a network share ("\\server\share").
    return (path.size() >= 3 && path[1] == u':' && path[2] == u'\\') || path.startsWith(u"\\\\");
}

QString madeAbsolute(const QString &path, const QString &currentDirectory, QChar separator)
{
    return isAbsoluteFor(path, separator) ? path : joinPath(currentDirectory, path, separator);
}

} // namespace

QString findGhostscript(const QString &pathVariable, const QString &currentDirectory, const QString &programFolder,
                        const GhostscriptPlatform &platform, const FileTest &fileExists)
{
    const QString name = platform.executableName;
    const QChar separator = platform.directorySeparator;
    if (platform.triesCurrentDirectory) {
        const QString candidate = joinPath(currentDirectory, name, separator);
        if (fileExists(candidate))
            return candidate;
    }
    QString entries = pathVariable;
    // Must come before the joins: isAbsoluteFor knows only backslashes on Windows, so "C:/gs" left
    // as it is would be taken as relative and put below the current folder.
    entries.replace(u'/', separator);
    for (const QString &entry : entries.split(platform.pathListSeparator, Qt::SkipEmptyParts)) {
        // With the current folder "/home/u", the entry "tools" gives "tools/gs" and then
        // "/home/u/tools/gs".
        const QString candidate = madeAbsolute(joinPath(entry, name, separator), currentDirectory, separator);
        if (fileExists(candidate))
            return candidate;
    }
    if (!platform.shippedFolder.isEmpty() && !programFolder.isEmpty()) {
        QString folder = programFolder;
        folder.replace(u'/', separator);
        const QString candidate = joinPath(joinPath(folder, platform.shippedFolder, separator), name, separator);
        if (fileExists(candidate))
            return candidate;
    }
    return {};
}

bool isExistingFile(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link gives false.
    return info.exists() && !info.isDir();
}

namespace {

// The row order is the box index, so index 1 is "/ebook". A row fewer than presetCount would still
// compile and leave null texts at the end.
constexpr std::array<QualityPreset, presetCount> presets{{
    {"screen", "/screen", u"60\u301C95%", 300, 72, 62},
    {"ebook", "/ebook", u"40\u301C80%", 300, 150, 62},
    {"default", "/default", u"20\u301C50%", 0, 0, 55},
    {"printer", "/printer", u"10\u301C30%", 1200, 300, 80},
    {"prepress", "/prepress", u"0\u301C10%", 1200, 300, 92},
}};

// Ghostscript tells black-and-white images from colour ones by their colour space alone, and
// counts a palette as colour whatever its depth.
QStringList twoColourImageArguments(const QString &pdfSettings)
{
    const QualityPreset *preset = presetWithSettings(pdfSettings);
    if (!preset || preset->blackAndWhiteResolution == 0)
        return {};
    // This holds for every colour image of the run, not just the palette ones: with "/ebook" they
    // are reduced to 300 dpi instead of 150. "/default" has 0 and adds nothing.
    return {QStringLiteral("-dColorImageResolution=%1").arg(preset->blackAndWhiteResolution)};
}

} // namespace

const QualityPreset *presetWithSettings(const QString &pdfSettings)
{
    const auto found = std::find_if(presets.begin(), presets.end(), [&](const QualityPreset &preset) {
        return pdfSettings == QLatin1StringView(preset.pdfSettings);
    });
    // The pointer leads into the constant table, so it stays valid and nobody frees it.
    return found == presets.end() ? nullptr : &*found;
}

const QualityPreset *presetAt(int index)
{
    return index >= 0 && index < presetCount ? &presets[index] : nullptr;
}

QString pdfSettingsFor(int presetIndex)
{
    const QualityPreset *preset = presetAt(presetIndex);
    return preset ? QString::fromLatin1(preset->pdfSettings) : QString();
}

QStringList ghostscriptArguments(const QString &pdfSettings, const QString &outputPath, const QString &sourcePath,
                                 bool hasTwoColourPaletteImages)
{
    QString escapedOutput = outputPath;
    // "50%.pdf" becomes "50%%.pdf". The source path is no template and stays unescaped.
    escapedOutput.replace(u'%', QStringLiteral("%%"));
    QStringList arguments{QStringLiteral("-sDEVICE=pdfwrite"),
                          QStringLiteral("-dCompatibilityLevel=1.4"),
                          QStringLiteral("-dPDFSETTINGS=") + pdfSettings,
                          // The presets would turn pages by their text direction, after which nothing
                          // tells how Ghostscript's page lies on the source's.
                          QStringLiteral("-dAutoRotatePages=/None"),
                          // Ghostscript would paint form fields into the page, where they would show twice.
                          QStringLiteral("-dShowAnnots=false"),
                          QStringLiteral("-dNOPAUSE"),
                          // Not quiet: the page lines on standard output tell how far a run has got.
                          QStringLiteral("-dBATCH"),
                          QStringLiteral("-sOutputFile=") + escapedOutput};
    if (hasTwoColourPaletteImages)
        arguments += twoColourImageArguments(pdfSettings);
    // The source goes last, since Ghostscript works through its arguments in order and a switch
    // after the file would come too late for it.
    arguments.append(sourcePath);
    return arguments;
}

QString windowsCommandLine(const QString &executable, const QStringList &arguments)
{
    const auto quoted = [](const QString &item) {
        // The whole item is enclosed, switch included, as in "-sOutputFile=C:\My Files\a.pdf".
        return item.contains(u' ') && !item.contains(u'"') ? u'"' + item + u'"' : item;
    };
    QStringList items{quoted(executable)};
    for (const QString &argument : arguments)
        items.append(quoted(argument));
    return items.join(u' ');
}

} // namespace tarvelo
