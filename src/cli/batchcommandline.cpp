// The command line of the windowless front end.
#include "batchcommandline.h"

#include "files/replacement.h"
#include "ghostscript/ghostscript.h"
#include "settings/settings.h"

#include <QCommandLineParser>

#include <algorithm>
#include <iterator>

namespace tarvelo::cli {

namespace {

const QString endOfOptions = QStringLiteral("--");
const QString standardInput = QStringLiteral("-");

QStringList presetNames()
{
    QStringList names;
    for (int index = 0; index < presetCount; ++index)
        names.append(QLatin1String(presetAt(index)->itemText));
    return names;
}

struct Options
{
    QCommandLineOption batch{QStringLiteral("batch")};
    QCommandLineOption preset{QStringLiteral("preset"), {}, QStringLiteral("name")};
    QCommandLineOption jobs{QStringLiteral("jobs"), {}, QStringLiteral("n")};
    QCommandLineOption keepOriginals{QStringLiteral("keep-originals")};
    QCommandLineOption alwaysRunGhostscript{QStringLiteral("always-run-ghostscript")};
    QCommandLineOption json{QStringLiteral("json")};
    QCommandLineOption null{QStringLiteral("null")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{QStringLiteral("version")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.addOptions({batch, preset, jobs, keepOriginals, alwaysRunGhostscript, json, null, help, version});
    }
};

ParsedCommandLine usageError(const QString &error)
{
    return {CommandKind::UsageError, {}, error};
}

// The option names of one argument: "--name" or "--name=value" carries one, "-abc" three.
QStringList optionNamesIn(const QString &argument)
{
    if (argument.startsWith(QStringLiteral("--")))
        return {argument.mid(2).section(u'=', 0, 0)};
    return argument.mid(1).split(QString(), Qt::SkipEmptyParts);
}

// Qt names an unknown option without its dashes; the person reading the message typed them.
QString unknownOptionsError(const QStringList &arguments, const QStringList &unknownNames)
{
    QStringList typed;
    for (const QString &argument : arguments.mid(1)) {
        if (argument == endOfOptions)
            break;
        if (!argument.startsWith(u'-') || argument == standardInput)
            continue;
        const QStringList names = optionNamesIn(argument);
        if (std::any_of(names.begin(), names.end(), [&](const QString &name) { return unknownNames.contains(name); }))
            typed.append(u'\'' + argument.section(u'=', 0, 0) + u'\'');
    }
    return typed.size() == 1 ? QStringLiteral("Unknown option %1.").arg(typed.first())
                             : QStringLiteral("Unknown options: %1.").arg(typed.join(QStringLiteral(", ")));
}

int highestJobs(int cores)
{
    return std::max(cores * 4, *std::max_element(std::begin(threadLimitChoices), std::end(threadLimitChoices)));
}

} // namespace

bool wantsCommandLineFrontEnd(const QStringList &arguments)
{
    static const QStringList ownOptions = {QStringLiteral("--batch"), QStringLiteral("--help"), QStringLiteral("-h"),
                                           QStringLiteral("--version")};
    for (const QString &argument : arguments.mid(1)) {
        if (argument == endOfOptions)
            return false;
        if (ownOptions.contains(argument))
            return true;
    }
    return false;
}

BatchDefaults batchDefaultsFrom(const WindowSettings &settings)
{
    const QualityPreset *preset = presetAt(settings.presetIndex);
    return {QLatin1String((preset ? preset : presetAt(defaultPresetIndex))->itemText),
            threadLimitAt(settings.threadLimitIndex).value_or(*threadLimitAt(WindowSettings().threadLimitIndex)),
            !settings.deleteSource};
}

ParsedCommandLine parseCommandLine(const QStringList &arguments, const BatchDefaults &defaults, int cores)
{
    QCommandLineParser parser;
    const Options options;
    options.addTo(parser);
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        return usageError(unknown.isEmpty() ? parser.errorText() : unknownOptionsError(arguments, unknown));
    }
    if (parser.isSet(options.help))
        return {CommandKind::Help, {}, {}};
    if (parser.isSet(options.version))
        return {CommandKind::Version, {}, {}};
    if (!parser.isSet(options.batch))
        return usageError(QStringLiteral("These options need --batch."));

    BatchOptions batch{defaults.preset, defaults.jobs, defaults.keepOriginals || parser.isSet(options.keepOriginals),
                       parser.isSet(options.json), parser.isSet(options.null), false, {},
                       parser.isSet(options.alwaysRunGhostscript)};
    if (parser.isSet(options.preset)) {
        batch.preset = parser.value(options.preset);
        if (!presetNames().contains(batch.preset))
            return usageError(QStringLiteral("--preset takes one of %1.").arg(presetNames().join(u'|')));
    }
    if (parser.isSet(options.jobs)) {
        bool isNumber = false;
        const int maxJobs = highestJobs(cores);
        batch.jobs = parser.value(options.jobs).toInt(&isNumber);
        if (!isNumber || batch.jobs < 1 || batch.jobs > maxJobs)
            return usageError(QStringLiteral("--jobs takes a whole number from 1 to %1.").arg(maxJobs));
    }
    for (const QString &path : parser.positionalArguments()) {
        if (path == standardInput)
            batch.readStandardInput = true;
        else
            batch.paths.append(path);
    }
    if (batch.nullSeparated && !batch.readStandardInput)
        return usageError(QStringLiteral("--null applies to paths read from standard input (-)."));
    if (batch.paths.isEmpty() && !batch.readStandardInput)
        return usageError(QStringLiteral("No paths given."));
    return {CommandKind::Batch, batch, {}};
}

QString usageText()
{
    return QStringLiteral(
        "Usage: tarvelo [PATH...]\n"
        "       tarvelo --batch [OPTION...] PATH...\n"
        "       tarvelo --batch [OPTION...] -       (paths from standard input, one a line)\n"
        "\n"
        "Without --batch the window opens and lists the PDF files among the paths and in the folders\n"
        "among them; a window already open takes them instead.\n"
        "With --batch the files are compressed without a window: one line per file on standard output\n"
        "(outcome, bytes before, bytes after, path), the totals on standard error. A path's control\n"
        "characters and backslashes are written \\n, \\t, \\xHH and \\\\.\n"
        "\n"
        "  --preset NAME      screen, ebook, default, printer or prepress\n"
        "  --jobs N           files compressed at the same time\n"
        "  --keep-originals   keep each original as name_old.pdf; without it (and unless the\n"
        "                     window's settings keep them) each original is replaced\n"
        "  --always-run-ghostscript\n"
        "                     run Ghostscript on every file, also where what the file is made of\n"
        "                     predicts less than %1% saved (kept as nothing-to-gain without it)\n"
        "  --json             JSON Lines on standard output, with each outcome's reason, and what\n"
        "                     the file is made of and the saving predicted from it\n"
        "  --null             paths on standard input end at NUL (as find -print0 writes them)\n"
        "  --help             this text\n"
        "  --version          the program's version\n"
        "\n"
        "Defaults come from the window's settings file, which --batch never writes.\n"
        "A file is replaced only by a result at least %1% smaller; otherwise it is kept (not-smaller).\n"
        "With originals kept, a file whose name_old.pdf exists was compressed by an earlier run and is\n"
        "kept (already-compressed), so running the same paths again changes nothing.\n"
        "A path that does not exist, or a named file that is not a PDF, fails (not-found, not-pdf).\n"
        "Exit status: 0 nothing failed, 1 some file failed, 2 usage error, 130/143 stopped by\n"
        "SIGINT/SIGTERM, 141 stopped because standard output was closed.\n")
        .arg(leastSavingPercent);
}

} // namespace tarvelo::cli
