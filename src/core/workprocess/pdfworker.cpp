// Starting, asking and ending the PDF work process.
#include "workprocess/pdfworker.h"

#include "process/physicalmemory.h"
#include "process/stoprequestwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace tarvelo {

namespace {

#ifdef Q_OS_WIN
// Windows has no limit a child sets on itself: the process is put in a job object whose memory
// limit makes its allocations fail, and which ends the process when the program lets go of it.
// The process is placed just after its start, before it is sent anything to parse.
std::shared_ptr<void> memoryLimitedJob(qint64 processId, qint64 memoryBytes)
{
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return {};
    std::shared_ptr<void> owned(job, ::CloseHandle);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    limits.ProcessMemoryLimit = SIZE_T(memoryBytes);
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    if (const HANDLE process = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(processId))) {
        ::AssignProcessToJobObject(job, process);
        ::CloseHandle(process);
    }
    return owned;
}
#endif

void prepareProcess(QProcess &process, const QString &program, qint64 memoryBytes)
{
    process.setProgram(program);
#ifdef __GLIBC__
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                       heapTunablesForPdfWork(environment.value(QStringLiteral("GLIBC_TUNABLES"))));
    process.setProcessEnvironment(environment);
#endif
    // What qpdf might print is not read; only the answers on the standard output are.
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    Q_UNUSED(memoryBytes)
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *launch) { launch->flags |= CREATE_NO_WINDOW; });
#else
    process.setChildProcessModifier([memoryBytes] {
        // Address space rather than resident memory: the limit that refuses an allocation instead
        // of letting the system's out-of-memory killer pick a process.
        const rlimit bound{rlim_t(memoryBytes), rlim_t(memoryBytes)};
        ::setrlimit(RLIMIT_AS, &bound);
#ifdef Q_OS_LINUX
        // A program killed mid-job must not leave the process parsing for no one.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    });
#endif
}

} // namespace

QString heapTunablesForPdfWork(const QString &inherited)
{
    static const std::pair<const char *, const char *> ours[] = {{"glibc.malloc.hugetlb=", "1"},
                                                                 {"glibc.malloc.mxfast=", "0"}};
    QStringList tunables = inherited.split(u':', Qt::SkipEmptyParts);
    for (const auto &[setting, value] : ours) {
        if (!inherited.contains(QLatin1StringView(setting)))
            tunables.append(QString::fromLatin1(setting) + QLatin1StringView(value));
    }
    return tunables.join(u':');
}

QDeadlineTimer TimeAllowance::deadlineFor(qint64 bytes, int pages) const
{
    const qint64 mebibytes = (bytes + (1 << 20) - 1) >> 20;
    return QDeadlineTimer(base + perPage * pages + perMebibyte * mebibytes);
}

QString pdfWorkerBesideProgram()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("tarvelo-pdfwork.exe");
#else
    const QString name = QStringLiteral("tarvelo-pdfwork");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

PdfWorker::PdfWorker(const QString &program, qint64 memoryBytes) : m_program(program), m_memoryBytes(memoryBytes)
{
}

PdfWorker::~PdfWorker()
{
    end();
}

void PdfWorker::end()
{
    m_broken = true;
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(-1);
    }
}

bool PdfWorker::start()
{
    m_process = std::make_unique<QProcess>();
    prepareProcess(*m_process, m_program, m_memoryBytes);
    m_process->start(QIODevice::ReadWrite);
    if (!m_process->waitForStarted(-1))
        return false;
#ifdef Q_OS_WIN
    m_windowsJob = memoryLimitedJob(m_process->processId(), m_memoryBytes);
#endif
    return true;
}

PdfWorkAnswer PdfWorker::ask(const PdfWorkRequest &request, QDeadlineTimer deadline, std::stop_token stop)
{
    if (stop.stop_requested())
        return {PdfWorkEnd::Stopped};
    if (m_broken || (!m_process && !start())) {
        end();
        return {PdfWorkEnd::Crashed};
    }
    // Until the answer is read, so that a worker left by an exception meanwhile is never asked again.
    m_broken = true;
    m_process->write(framed(requestBody(request)));
    PdfWorkAnswer answer = awaitAnswer(deadline, stop);
    if (answer.end != PdfWorkEnd::Answered)
        end();
    else if (!request.endsTheProcess) // otherwise the process is ending, and never asked again
        m_broken = false;
    return answer;
}

bool PdfWorker::isIdle() const
{
    return !m_broken && m_received.isEmpty() && (!m_process || m_process->state() == QProcess::Running);
}

bool PdfWorker::runs(const QString &program, qint64 memoryBytes) const
{
    return m_program == program && m_memoryBytes == memoryBytes;
}

PdfWorkAnswer PdfWorker::awaitAnswer(QDeadlineTimer deadline, std::stop_token stop)
{
    QProcess &process = *m_process;
    QEventLoop waiting;
    Frame frame;
    const auto takeOutput = [&] {
        m_received.append(process.readAllStandardOutput());
        frame = frameAt(m_received);
        if (frame.state != FrameState::Incomplete)
            waiting.quit();
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &waiting, takeOutput);
    QObject::connect(&process, &QProcess::finished, &waiting, &QEventLoop::quit);
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &waiting, [&] {
        timedOut = true;
        waiting.quit();
    });
    if (!deadline.isForever())
        timer.start(std::max<qint64>(deadline.remainingTime(), 0));
    const StopRequestWatch endOnStop(stop, [&waiting] { waiting.quit(); });
    takeOutput();
    if (frame.state == FrameState::Incomplete && process.state() != QProcess::NotRunning)
        waiting.exec();
    takeOutput(); // what came with the process's end

    if (stop.stop_requested())
        return {PdfWorkEnd::Stopped};
    if (frame.state == FrameState::Complete) {
        m_received.remove(0, frame.size);
        return {PdfWorkEnd::Answered, frame.body};
    }
    if (frame.state == FrameState::Incomplete && timedOut)
        return {PdfWorkEnd::TimedOut};
    return {howItEnded()};
}

PdfWorkEnd PdfWorker::howItEnded() const
{
    const bool outOfMemory = m_process->state() == QProcess::NotRunning && m_process->exitStatus() == QProcess::NormalExit
        && m_process->exitCode() == pdfWorkOutOfMemoryExit;
    return outOfMemory ? PdfWorkEnd::TooLarge : PdfWorkEnd::Crashed;
}

qint64 pdfWorkMemoryLimit(qint64 ownLimit, int processes, std::optional<qint64> physicalMemory)
{
    if (!physicalMemory || processes < 1)
        return ownLimit;
    const qint64 evenPart = qint64(double(*physicalMemory) * pdfWorkMemoryShare) / processes;
    return std::min(ownLimit, std::max(evenPart, pdfWorkMemoryFloor));
}

PdfWorker &PdfWorkerSlot::workerFor(const QString &program, qint64 memoryBytes)
{
    // Read once: the machine's memory does not change while the program runs.
    static const std::optional<qint64> machineMemory = physicalMemory();
    const qint64 limit = pdfWorkMemoryLimit(memoryBytes, m_processesAtOnce, machineMemory);
    if (!m_worker || m_replace || !m_worker->isIdle() || !m_worker->runs(program, limit)) {
        m_worker.reset(); // ends the old process before the new one starts
        m_worker = std::make_unique<PdfWorker>(program, limit);
        m_replace = false;
    }
    return *m_worker;
}

std::vector<std::optional<SourceSurvey>> objectSurveysOf(const QStringList &paths, PdfWorkerSlot &slot,
                                                         std::stop_token stop, const QString &program,
                                                         const PdfWorkLimits &limits)
{
    std::vector<std::optional<SourceSurvey>> surveys(std::size_t(paths.size()));
    // A file that ends its process costs only its own survey: the slot starts another for the next.
    for (qsizetype index = 0; index < paths.size() && !stop.stop_requested(); ++index) {
        const QString &path = paths[index];
        const PdfWorkRequest request{PdfWorkCommand::SurveyObjects, path, {}};
        const PdfWorkAnswer answer = slot.workerFor(program, limits.memoryBytes)
                                         .ask(request, limits.time.deadlineFor(QFileInfo(path).size(), 0), stop);
        std::optional<PdfCheck> check = answer.end == PdfWorkEnd::Answered ? parseCheckReply(answer.body) : std::nullopt;
        if (check && check->problem == PdfProblem::None)
            surveys[std::size_t(index)] = std::move(check->survey);
    }
    return surveys;
}

} // namespace tarvelo
