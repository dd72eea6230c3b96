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

// Tells from the raw arguments whether a start goes without the window, and turns arguments plus
// saved settings into the options of a batch. batchDefaultsFrom comes first: its result goes both
// to parseCommandLine, which lets typed options override it, and to usageText, which prints it, so
// the help shows the defaults that really apply. Parsing neither prints nor exits; help, version
// and each mistake come back as a ParsedCommandLine for the caller to act on.
const QString endOfOptions = QStringLiteral("--");
const QString standardInput = QStringLiteral("-");

// Relies on presetAt giving a preset for every index below presetCount, as the result is
// dereferenced unchecked. usageText spells the preset names out by hand, so a new preset must be
// added there too.
QStringList presetNames()
{
    QStringList names;
    for (int index = 0; index < presetCount; ++index)
        names.append(QLatin1String(presetAt(index)->itemText));
    return names;
}

// The options as named members, so that parseCommandLine asks for a value with the same object
// that was registered, not with a repeated string.
struct Options
{
    QCommandLineOption batch{QStringLiteral("batch")};
    // The third argument, a value name, is what makes Qt expect a value after the option; the
    // options without one are plain switches. The description stays empty because usageText writes
    // the help.
    QCommandLineOption preset{QStringLiteral("preset"), {}, QStringLiteral("name")};
    QCommandLineOption jobs{QStringLiteral("jobs"), {}, QStringLiteral("n")};
    QCommandLineOption keepOriginals{QStringLiteral("keep-originals")};
    QCommandLineOption replaceOriginals{QStringLiteral("replace-originals")};
    QCommandLineOption alwaysRunGhostscript{QStringLiteral("always-run-ghostscript")};
    QCommandLineOption json{QStringLiteral("json")};
    QCommandLineOption null{QStringLiteral("null")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{QStringLiteral("version")};

    void addTo(QCommandLineParser &parser) const
    {
        // An option missing from this list would be reported as unknown when typed, even though it
        // is a member.
        parser.addOptions({batch, preset, jobs, keepOriginals, replaceOriginals, alwaysRunGhostscript, json, null, help, version});
    }
};

ParsedCommandLine usageError(const QString &error)
{
    return {CommandKind::UsageError, {}, error};
}

// The option names of one argument: "--name" or "--name=value" carries one, "-abc" three.
QStringList optionNamesIn(const QString &argument)
{
    // "--jobs=4" gives "jobs": the value is cut off because Qt reports unknown names without it.
    if (argument.startsWith(QStringLiteral("--")))
        return {argument.mid(2).section(u'=', 0, 0)};
    // Splitting at the empty string yields each character, with an empty part at both ends that
    // must be skipped: "-abc" gives a, b and c.
    return argument.mid(1).split(QString(), Qt::SkipEmptyParts);
}

// Qt names an unknown option without its dashes; the person reading the message typed them.
QString unknownOptionsError(const QStringList &arguments, const QStringList &unknownNames)
{
    // Goes through the arguments again to find those that carry an unknown name, and quotes each
    // as typed but without its value: "--foo=3" is shown as '--foo'. For "-hx", where only x is
    // unknown, the whole '-hx' is shown.
    QStringList typed;
    for (const QString &argument : arguments.mid(1)) {
        // What follows "--" is a path even if it begins with a dash, so it must not be blamed.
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
    // With 8 cores this is 32, unless the window offers a higher limit.
    return std::max(cores * 4, *std::max_element(std::begin(threadLimitChoices), std::end(threadLimitChoices)));
}

// "--preset ebook --jobs 4 --replace-originals": what a batch without options does now.
QString defaultOptionsText(const BatchDefaults &defaults)
{
    return QStringLiteral("--preset %1 --jobs %2 %3")
        .arg(defaults.preset)
        .arg(defaults.jobs)
        .arg(defaults.keepOriginals ? QStringLiteral("--keep-originals") : QStringLiteral("--replace-originals"));
}

} // namespace

bool wantsCommandLineFrontEnd(const QStringList &arguments)
{
    static const QStringList ownOptions = {QStringLiteral("--batch"), QStringLiteral("--help"), QStringLiteral("-h"),
                                           QStringLiteral("--version")};
    // Compares whole arguments without a parser, so "--json" alone or "--batch=1" does not count.
    // The program's name is skipped.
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
    // presetAt gives null for an index without a preset, and threadLimitAt an empty optional; each
    // then falls back to the default. The fallbacks are dereferenced unchecked, so the default
    // indices must stay valid. The settings store whether to delete the source, hence the
    // negation.
    return {QLatin1String((preset ? preset : presetAt(defaultPresetIndex))->itemText),
            threadLimitAt(settings.threadLimitIndex).value_or(*threadLimitAt(WindowSettings().threadLimitIndex)),
            !settings.deleteSource};
}

ParsedCommandLine parseCommandLine(const QStringList &arguments, const BatchDefaults &defaults, int cores)
{
    QCommandLineParser parser;
    const Options options;
    options.addTo(parser);
    // parse, unlike QCommandLineParser::process, returns on an error instead of ending the
    // program. Errors come before everything else, so an unknown option beside --help is still a
    // usage error.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // No unknown names means another mistake, such as "--jobs" without its value, for which
        // Qt's own text serves.
        return usageError(unknown.isEmpty() ? parser.errorText() : unknownOptionsError(arguments, unknown));
    }
    // Asked before --batch is required, so that --help and --version work alone; with both given,
    // help wins.
    if (parser.isSet(options.help))
        return {CommandKind::Help, {}, {}};
    if (parser.isSet(options.version))
        return {CommandKind::Version, {}, {}};
    if (!parser.isSet(options.batch))
        return usageError(QStringLiteral("These options need --batch."));

    const bool keep = parser.isSet(options.keepOriginals);
    const bool replace = parser.isSet(options.replaceOriginals);
    if (keep && replace)
        return usageError(QStringLiteral("--keep-originals and --replace-originals contradict each other; give one of them."));
    // Filled by position, so the order must match the fields of BatchOptions; swapped bools would
    // compile unnoticed. For the originals, a typed option beats the default: with a default of
    // keeping, --replace-originals gives false || (true && false), which is false.
    BatchOptions batch{defaults.preset, defaults.jobs, keep || (defaults.keepOriginals && !replace),
                       parser.isSet(options.json), parser.isSet(options.null), false, {},
                       parser.isSet(options.alwaysRunGhostscript)};
    if (parser.isSet(options.preset)) {
        batch.preset = parser.value(options.preset);
        // The comparison is exact, so "Ebook" is refused.
        if (!presetNames().contains(batch.preset))
            return usageError(QStringLiteral("--preset takes one of %1.").arg(presetNames().join(u'|')));
    }
    if (parser.isSet(options.jobs)) {
        bool isNumber = false;
        const int maxJobs = highestJobs(cores);
        // toInt clears isNumber for text such as "4x" and for numbers too large for an int, so
        // these are refused along with 0 and anything above maxJobs.
        batch.jobs = parser.value(options.jobs).toInt(&isNumber);
        if (!isNumber || batch.jobs < 1 || batch.jobs > maxJobs)
            return usageError(QStringLiteral("--jobs takes a whole number from 1 to %1.").arg(maxJobs));
    }
    for (const QString &path : parser.positionalArguments()) {
        // Qt counts a lone "-" as positional, also after "--", so a file of that name has to be
        // given as "./-".
        if (path == standardInput)
            batch.readStandardInput = true;
        else
            batch.paths.append(path);
    }
    // Can only be checked after the loop above, which finds out whether "-" was given.
    if (batch.nullSeparated && !batch.readStandardInput)
        return usageError(QStringLiteral("--null applies to paths read from standard input (-)."));
    // "-" alone is enough here, even if standard input later turns out to hold no paths.
    if (batch.paths.isEmpty() && !batch.readStandardInput)
        return usageError(QStringLiteral("No paths given."));
    return {CommandKind::Batch, batch, {}};
}

QString usageText(const BatchDefaults &defaults)
{
    // The first arg fills every %1, here the least saving in two places, and the second fills %2.
    // A literal percent sign followed by a digit would be taken for another placeholder.
    return QStringLiteral(
        "Usage: tarvelo [PATH...]\n"
        "       tarvelo --batch [OPTION...] PATH...\n"
        "       tarvelo --batch [OPTION...] -       (paths from standard input, one a line)\n"
        "\n"
        "Without --batch the window opens and lists the PDF files among the paths and in the folders\n"
        "among them; a window already open takes them instead.\n"
        "With --batch the files are compressed without a window: one line per file on standard output,\n"
        "the totals on standard error:\n"
        "  OUTCOME BEFORE AFTER ORIGINAL PATH          or, with the original kept:\n"
        "  OUTCOME BEFORE AFTER backup PATH<TAB>BACKUP\n"
        "OUTCOME is replaced, kept, failed or stopped; BEFORE and AFTER are bytes (-1 when unknown).\n"
        "ORIGINAL tells what became of the original file: deleted (its compressed file took its place),\n"
        "backup (kept as BACKUP, beside the compressed file), untouched (the file is as it was) or\n"
        "moved-away (moved or deleted by someone else during the run). In PATH and BACKUP, control\n"
        "characters, backslashes and bytes that are no UTF-8 are written \\n, \\t, \\xHH and \\\\.\n"
        "\n"
        "  --preset NAME         screen, ebook, default, printer or prepress\n"
        "  --jobs N              files compressed at the same time\n"
        "  --keep-originals      keep each original as NAME_old.pdf beside its compressed file\n"
        "  --replace-originals   replace each original by its compressed file: the original is deleted\n"
        "  --always-run-ghostscript\n"
        "                        run Ghostscript on every file, also where what the file is made of\n"
        "                        predicts less than %1% saved (kept as nothing-to-gain without it)\n"
        "                        and where an earlier run settled the file (tried-before)\n"
        "  --json                JSON Lines on standard output, with each outcome's reason, and what\n"
        "                        the file is made of and the saving predicted from it\n"
        "  --null                paths on standard input end at NUL (as find -print0 writes them)\n"
        "  --help                this text\n"
        "  --version             the program's version\n"
        "\n"
        "Defaults come from the window's settings file, which --batch never writes. Without\n"
        "--keep-originals or --replace-originals the originals are kept if the window's box\n"
        "圧縮元ファイル削除 (delete source file) was saved unticked, and replaced if it was saved\n"
        "ticked or never saved. Now the defaults are: %2\n"
        "A file is replaced only by a result at least %1% smaller; otherwise it is kept (not-smaller).\n"
        "With originals kept, a file whose NAME_old.pdf exists was compressed by an earlier run and is\n"
        "kept (already-compressed), so running the same paths again changes nothing.\n"
        "A path that does not exist, or a named file that is not a PDF, fails (not-found, not-pdf).\n"
        "Exit status: 0 nothing failed, 1 some file failed, 2 usage error, 130/143 stopped by\n"
        "SIGINT/SIGTERM, 141 stopped because standard output was closed.\n")
        .arg(leastSavingPercent)
        .arg(defaultOptionsText(defaults));
}

} // namespace tarvelo::cli
