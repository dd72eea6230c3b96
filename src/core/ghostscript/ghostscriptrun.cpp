// One Ghostscript run: started by absolute path, awaited without polling the process, ended on request.
#include "ghostscript/ghostscriptrun.h"

#include "process/stoprequestwatch.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <optional>

#ifdef Q_OS_WIN
#include "ghostscript/ghostscript.h"
#include <string>
#include <windows.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace tarvelo {

namespace {

void prepareProcess(QProcess &process, const QString &executable, const QStringList &arguments,
                    const QString &scratchFolder)
{
    process.setProgram(executable);
#ifdef Q_OS_WIN
    // Windows takes one command line; ours follows our own quoting rule, and the console
    // program gets no window of its own.
    // CreateProcessW may write into the command line it is given, so the lambda owns a copy.
    std::wstring commandLine = windowsCommandLine(executable, arguments).toStdWString();
    process.setCreateProcessArgumentsModifier([commandLine](QProcess::CreateProcessArguments *launch) mutable {
        launch->arguments = commandLine.data();
        launch->flags |= CREATE_NO_WINDOW;
    });
#else
    process.setArguments(arguments);
#endif
#ifdef Q_OS_LINUX
    // A program killed mid-run must not leave Ghostscript writing files that no one will claim.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"TMPDIR", "TEMP", "TMP"})
        environment.insert(QString::fromLatin1(variable), scratchFolder);
    process.setProcessEnvironment(environment);
    // Only the page lines of the standard output are read; its messages are not kept.
    process.setStandardErrorFile(QProcess::nullDevice());
}

// A page count and a page number as Ghostscript prints them: decimal, no sign.
std::optional<int> pageNumber(QByteArrayView digits)
{
    bool isNumber = false;
    const int number = digits.toInt(&isNumber);
    return isNumber && number > 0 && digits.front() != '+' ? std::optional(number) : std::nullopt;
}

} // namespace

bool PageProgressReader::read(QByteArrayView output)
{
    // No line of interest is long; a run that prints endless text without a line break must
    // not grow the buffer.
    constexpr qsizetype longestLine = 256;
    bool advanced = false;
    while (!output.isEmpty()) {
        const qsizetype end = output.indexOf('\n');
        const QByteArrayView piece = end < 0 ? output : output.first(end);
        if (m_partialLine.size() + piece.size() <= longestLine)
            m_partialLine.append(piece);
        else
            m_partialLine = QByteArray(1, '\0'); // matches no line: the rest of this line is ignored
        if (end < 0)
            break;
        advanced = readLine(QByteArrayView(m_partialLine).trimmed()) || advanced;
        m_partialLine.clear();
        output = output.sliced(end + 1);
    }
    return advanced;
}

bool PageProgressReader::readLine(QByteArrayView line)
{
    constexpr QByteArrayView pagePrefix = "Page ";
    constexpr QByteArrayView rangePrefix = "Processing pages ";
    constexpr QByteArrayView rangeMiddle = " through ";
    if (line.startsWith(pagePrefix)) {
        const std::optional<int> page = pageNumber(line.sliced(pagePrefix.size()));
        if (!page || *page <= m_progress.page)
            return false;
        m_progress.page = m_progress.pageCount > 0 ? std::min(*page, m_progress.pageCount) : *page;
        return true;
    }
    if (line.startsWith(rangePrefix) && line.endsWith('.')) {
        const QByteArrayView range = line.sliced(rangePrefix.size()).chopped(1);
        const qsizetype middle = range.indexOf(rangeMiddle);
        const std::optional<int> first = middle < 0 ? std::nullopt : pageNumber(range.first(middle));
        const std::optional<int> last = middle < 0 ? std::nullopt : pageNumber(range.sliced(middle + rangeMiddle.size()));
        if (!first || !last || *last < *first)
            return false;
        m_progress.pageCount = *last - *first + 1;
        return true;
    }
    return false;
}

GhostscriptRun runGhostscript(const QString &executable, const QStringList &arguments,
                              const QString &scratchFolder, std::stop_token stop, const PageProgressHandler &onPage,
                              QDeadlineTimer deadline)
{
    if (stop.stop_requested())
        return {RunEnd::Cancelled};
    QProcess process;
    prepareProcess(process, executable, arguments, scratchFolder);
    QEventLoop waiting;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, &waiting, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &waiting, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            waiting.quit();
        }
    });
    PageProgressReader pages;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &waiting, [&] {
        if (pages.read(process.readAllStandardOutput()) && onPage)
            onPage(pages.progress());
    });
    const StopRequestWatch killOnStop(stop, [&process] { process.kill(); });
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &process, [&] {
        timedOut = true;
        process.kill();
    });
    process.start(QIODevice::ReadOnly);
    if (!deadline.isForever())
        timer.start(std::max<qint64>(deadline.remainingTime(), 0));
    if (process.state() != QProcess::NotRunning)
        waiting.exec();
    if (failedToStart)
        return {RunEnd::FailedToStart};
    if (stop.stop_requested())
        return {RunEnd::Cancelled};
    if (timedOut)
        return {RunEnd::TimedOut};
    if (process.exitStatus() == QProcess::CrashExit)
        return {RunEnd::Crashed};
    return {RunEnd::Exited, process.exitCode()};
}

} // namespace tarvelo
