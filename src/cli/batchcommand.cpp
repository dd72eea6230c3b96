// The windowless front end: lists the paths as a drop would, compresses them with the core's batch,
// and reports each file as it ends.
#include "batchcommand.h"

#include "batch/compressionbatch.h"
#include "batch/compressjob.h"
#include "batchcommandline.h"
#include "batchreport.h"
#include "console.h"
#include "files/pathrules.h"
#include "files/sourcefiles.h"
#include "files/sourcefolder.h"
#include "ghostscript/ghostscript.h"
#include "intake/droppedfiles.h"
#include "pathlist.h"
#include "process/stopsignals.h"
#include "settings/inifile.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace tarvelo::cli {

namespace {

constexpr int exitSomeFailed = 1;
constexpr int exitUsage = 2;
#ifdef SIGPIPE
constexpr int readerGoneSignal = SIGPIPE;
#else
constexpr int readerGoneSignal = 13; // Windows has no SIGPIPE; its number gives the status a shell would show
#endif

// An unreadable settings file must not stop a batch, as it does not stop the window: the defaults apply.
WindowSettings settingsOrDefaults()
{
    try {
        return readWindowSettings(IniDocument::load(processSettingsFilePath()));
    } catch (const std::exception &) {
        return {};
    }
}

// The arguments as given. Qt reads a Linux argument's bytes that are no UTF-8 as U+FFFD, which
// would name no file; Windows hands them over as UTF-16, which Qt keeps.
QStringList commandLineArguments(int argc, char **argv)
{
#ifdef Q_OS_WIN
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    return QCoreApplication::arguments();
#else
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(pathFromBytes(argv[i], PathSyntax::Posix));
    return arguments;
#endif
}

QByteArray readStandardInput()
{
    QFile input;
    return input.open(stdin, QIODevice::ReadOnly) ? input.readAll() : QByteArray();
}

struct ListedFiles
{
    QList<BatchJob> jobs;          // id = index; paths made absolute
    QList<QStringList> shownPaths; // by job: the paths that lead to its file, as given, for the report
    QList<FileEnd> passedOver;     // paths given that name no PDF file nor folder, answered at once
};

// A path the window's drop would pass over in silence is answered here, so that a mistyped
// folder does not look like a folder without PDF files.
FileEnd passedOverPath(const QString &path)
{
    const qint64 size = fileSizeOrUnknown(path);
    return {path, size, {JobStatus::Failed, 0, size < 0 ? JobReason::NotFound : JobReason::NotPdf}};
}

// The files as the window would list them: folders searched, each path once, and paths that
// lead to one file (links) compressed once.
ListedFiles listFiles(const QStringList &paths)
{
    QStringList given;
    QStringList absolutes;
    QList<qint64> sizes;
    QSet<QString> listed;
    ListedFiles files;
    const auto firstTime = [&listed](const QString &path) {
        const QString compared = comparedPathForm(path, platformPathCase());
        if (listed.contains(compared))
            return false;
        listed.insert(compared);
        return true;
    };
    const auto take = [&](const QString &path, qint64 size) {
        if (!firstTime(path))
            return;
        given.append(path);
        // Ghostscript would take a name beginning with "-" or "@" for an option; an absolute path it never does.
        absolutes.append(QDir::toNativeSeparators(absolutePathOf(path)));
        sizes.append(size);
    };
    forEachDroppedPdf(paths, take, [&](const QString &path) {
        if (firstTime(path))
            files.passedOver.append(passedOverPath(path));
    });
    for (const SameFileRows &file : groupBySameFile(absolutes)) {
        const int first = file.rows.first();
        files.jobs.append({quint64(files.jobs.size()), absolutes[first], sizes[first]});
        QStringList shown;
        for (const int row : file.rows)
            shown.append(given[row]);
        files.shownPaths.append(shown);
    }
    return files;
}


// Whether a stop signal has arrived, or arrives within a moment: a signal sent to the process
// group reaches Ghostscript first as often as not.
bool stopSignalArrivesSoon()
{
    const QDeadlineTimer moment(250);
    while (!StopSignals::arrived() && !moment.hasExpired())
        QThread::msleep(5);
    return StopSignals::arrived();
}

class BatchRun : public QObject
{
public:
    BatchRun(ListedFiles files, const BatchOptions &options, const QString &ghostscript)
        : m_files(std::move(files)),
          m_options(options),
          m_ghostscript(ghostscript),
          m_pdfSettings(QStringLiteral("/") + options.preset),
          m_deleteSource(!options.keepOriginals),
          m_reported(std::size_t(m_files.jobs.size()), false),
          m_fileCount(int(m_files.jobs.size() + m_files.passedOver.size())),
          m_showProgress(isTerminal(stderr))
    {
    }

    int exec()
    {
        // SIGPIPE: standard output's reader is gone (`tarvelo --batch … | head`); the batch stops as
        // it does for SIGTERM rather than dying with jobs half done.
        StopSignals stopSignals(StopSignal::Interrupt | StopSignal::Terminate | StopSignal::ReaderGone);
        connect(&stopSignals, &StopSignals::received, this, &BatchRun::stopOn);
        m_batch = std::make_unique<CompressionBatch>(
            m_files.jobs, m_options.jobs, [this](const BatchJob &job, std::stop_token stop, JobSlot &slot) { return runJob(job, stop, slot); });
        connect(m_batch.get(), &CompressionBatch::jobStarted, this, &BatchRun::jobStarted);
        connect(m_batch.get(), &CompressionBatch::jobFinished, this, &BatchRun::jobEnded);
        connect(m_batch.get(), &CompressionBatch::finished, this, [] { QCoreApplication::quit(); });
        reportPassedOver();
        drawProgress();
        m_batch->start();
        QCoreApplication::exec();
        m_batch.reset();
        reportTheUnstartedAsStopped();
        stopDrawingProgress();
        writeTo(stderr, summaryLine(m_totals));
        if (m_stopSignal != 0)
            return exitStatusForSignal(m_stopSignal);
        return m_totals.failed > 0 ? exitSomeFailed : 0;
    }

private:
    // On a worker thread.
    JobOutcome runJob(const BatchJob &job, std::stop_token stop, JobSlot &slot) const
    {
        CompressionRequest request{m_ghostscript, m_pdfSettings, job.sourcePath};
        request.alwaysRunGhostscript = m_options.alwaysRunGhostscript;
        request.earlierRuns = &RunMemory::ofThisUser();
        const JobOutcome outcome = compressFile(request, m_deleteSource, stop, slot);
        // Ctrl-C in a terminal reaches Ghostscript too, which then ends with an error of its own,
        // and may end before this process hears of the signal.
        if (outcome.reason == JobReason::GhostscriptFailed && stopSignalArrivesSoon())
            return {JobStatus::Cancelled, 0, JobReason::None};
        return outcome;
    }

    void jobStarted()
    {
        ++m_running;
        drawProgress();
    }

    void jobEnded(quint64 id, const JobOutcome &outcome)
    {
        --m_running;
        report(id, outcome);
    }

    void report(quint64 id, const JobOutcome &outcome)
    {
        m_reported[id] = true;
        const qsizetype index = qsizetype(id);
        m_totals.count(outcome, m_files.jobs[index].size);
        for (const QString &path : m_files.shownPaths[index])
            writeEnd({path, m_files.jobs[index].size, outcome});
    }

    void reportPassedOver()
    {
        for (const FileEnd &end : m_files.passedOver) {
            m_totals.count(end.outcome, end.bytesBefore);
            writeEnd(end);
        }
    }

    void writeEnd(const FileEnd &end)
    {
        write(stdout, m_options.json ? resultJsonLine(end) : resultLine(end));
        if (!m_options.json)
            write(stderr, reasonNote(end));
    }

    // Ends running Ghostscript processes (their scratch files go with them) and leaves every
    // file not yet finished as it was. Running jobs still report, so a file that was being put
    // in place at that moment is reported with what really became of it; the batch then ends.
    void stopOn(int signalNumber)
    {
        if (m_stopSignal != 0)
            return;
        m_stopSignal = signalNumber;
        m_batch->requestStop();
    }

    // Files a stop kept from starting are as they were.
    void reportTheUnstartedAsStopped()
    {
        for (std::size_t id = 0; id < m_reported.size(); ++id) {
            if (!m_reported[id])
                report(id, {JobStatus::Cancelled, 0, JobReason::None});
        }
    }

    // A line on either stream first wipes the progress line, which is then drawn again below it.
    void write(std::FILE *stream, const QByteArray &line)
    {
        if (line.isEmpty() || (stream == stdout && standardOutputIsGone()))
            return;
        if (m_showProgress)
            writeTo(stderr, "\r\x1b[K");
        if (!writeTo(stream, line) && stream == stdout)
            noticeStandardOutputGone();
        drawProgress();
    }

    // Writing to a PDF work process's pipe makes Qt ignore SIGPIPE in the whole program, so a
    // reader that is gone shows as a write that fails.
    void noticeStandardOutputGone()
    {
        if (errno == EPIPE)
            stopOn(readerGoneSignal);
    }

    bool standardOutputIsGone() const { return m_stopSignal == readerGoneSignal; }

    void drawProgress()
    {
        if (m_showProgress && m_stopSignal == 0)
            writeTo(stderr, '\r' + progressLine(m_totals.files(), m_fileCount, m_running) + "\x1b[K");
    }

    void stopDrawingProgress()
    {
        if (m_showProgress)
            writeTo(stderr, "\r\x1b[K");
        m_showProgress = false;
    }

    const ListedFiles m_files;
    const BatchOptions m_options;
    const QString m_ghostscript;
    const QString m_pdfSettings;
    std::atomic<bool> m_deleteSource;
    std::vector<bool> m_reported;
    const int m_fileCount;
    bool m_showProgress;
    BatchTally m_totals;
    int m_running = 0;
    int m_stopSignal = 0;
    std::unique_ptr<CompressionBatch> m_batch;
};

int runBatch(const BatchOptions &options)
{
    const QString ghostscript = findGhostscript(
        qEnvironmentVariable("PATH"), QDir::toNativeSeparators(QDir::currentPath()),
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath()), currentGhostscriptPlatform(), isExistingFile);
    if (ghostscript.isEmpty()) {
        writeTo(stderr, "tarvelo: Ghostscript (" + currentGhostscriptPlatform().executableName.toLatin1()
                            + ") was not found along PATH; nothing was changed.\n");
        return exitSomeFailed;
    }
    QStringList paths = options.paths;
    if (options.readStandardInput)
        paths += splitPathList(readStandardInput(), options.nullSeparated);
    BatchRun run(listFiles(paths), options, ghostscript);
    return run.exec();
}

} // namespace

int runCommandLine(int &argc, char **argv)
{
    useParentConsoleIfNone();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVELO_VERSION));
    const BatchDefaults defaults = batchDefaultsFrom(settingsOrDefaults());
    const ParsedCommandLine parsed = parseCommandLine(commandLineArguments(argc, argv), defaults, QThread::idealThreadCount());
    switch (parsed.kind) {
    case CommandKind::Help:
        writeTo(stdout, usageText(defaults).toUtf8());
        return 0;
    case CommandKind::Version:
        writeTo(stdout, "tarvelo " TARVELO_VERSION "\n");
        return 0;
    case CommandKind::UsageError:
        writeTo(stderr, "tarvelo: " + parsed.error.toUtf8() + "\n\n" + usageText(defaults).toUtf8());
        return exitUsage;
    case CommandKind::Batch:
        break;
    }
    return runBatch(parsed.options);
}

} // namespace tarvelo::cli
