// One Ghostscript run: started by absolute path, awaited without polling, ended on request.
#include "ghostscriptrun.h"

#include <QEventLoop>
#include <QProcess>

#ifdef Q_OS_WIN
#include "ghostscript.h"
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
    const QString commandLine = windowsCommandLine(executable, arguments);
    process.setCreateProcessArgumentsModifier([commandLine](QProcess::CreateProcessArguments *launch) {
        launch->arguments = commandLine;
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
    // Nothing Ghostscript prints is read; unread output must not pile up in memory.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

} // namespace

GhostscriptRun runGhostscript(const QString &executable, const QStringList &arguments,
                              const QString &scratchFolder, std::stop_token stop)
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
    // The request comes from another thread; the kill is queued to this one, whose loop runs it.
    const std::stop_callback killOnStop(stop, [&process] {
        QMetaObject::invokeMethod(&process, [&process] { process.kill(); }, Qt::QueuedConnection);
    });
    process.start(QIODevice::NotOpen);
    if (process.state() != QProcess::NotRunning)
        waiting.exec();
    if (failedToStart)
        return {RunEnd::FailedToStart};
    if (stop.stop_requested())
        return {RunEnd::Cancelled};
    if (process.exitStatus() == QProcess::CrashExit)
        return {RunEnd::Crashed};
    return {RunEnd::Exited, process.exitCode()};
}

} // namespace tarvelo
