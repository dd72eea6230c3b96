// What running a job's PDF work in a process of its own costs against running it in the program:
// for each SOURCE and OUTPUT (Ghostscript's output of SOURCE), the wall and CPU seconds of the
// source's check, the output's check and the restoring, once in this process (each file parsed
// for each step, as before the work process) and once through a work process (each file parsed
// once, plus the process's start and the messages). CPU in the work process counts as its
// parent's once it has ended. The last line gives the largest peak resident memory of the work
// processes. With --memory-limit MiB the work process runs under that limit, to find what the
// files need.
// Usage: tarvelo_pdfworkcost [--memory-limit MiB] SCRATCH SOURCE OUTPUT [SOURCE OUTPUT]...
#include "pdf/pdfcheck.h"
#include "pdf/restoration.h"
#include "workprocess/pdfworker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <sys/resource.h>

#include <cstdio>

namespace {

using namespace tarvelo;

struct Cost
{
    double wall = 0;
    double cpu = 0; // this process's and its ended children's
};

double cpuSeconds()
{
    const auto seconds = [](const timeval &time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

template <typename Work>
Cost costOf(Work work)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu = cpuSeconds();
    const bool done = work();
    if (!done)
        std::fprintf(stderr, "the work failed\n");
    return {double(wall.nsecsElapsed()) / 1e9, cpuSeconds() - cpu};
}

bool inThisProcess(const QString &source, const QString &output, const QString &restored)
{
    const PdfCheck original = checkSourcePdf(source);
    const PdfCheck result = checkPdf(output);
    const Restoration restoration = restoreReaderFeatures(source, output, restored);
    return original.problem == PdfProblem::None && result.pageCount == original.pageCount
        && restoration.result != RestoreResult::Impossible;
}

bool inAWorkProcess(const QString &source, const QString &output, const QString &restored, qint64 memoryBytes)
{
    PdfWorker worker(pdfWorkerBesideProgram(), memoryBytes);
    const PdfWorkAnswer checked = worker.ask({PdfWorkCommand::CheckSource, source, {}}, QDeadlineTimer::Forever, {});
    const PdfWorkAnswer answer = worker.ask({PdfWorkCommand::Restore, output, restored}, QDeadlineTimer::Forever, {});
    const std::optional<RestoreReply> reply = answer.end == PdfWorkEnd::Answered ? parseRestoreReply(answer.body) : std::nullopt;
    return checked.end == PdfWorkEnd::Answered && reply && reply->restoration.result != RestoreResult::Impossible;
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    qint64 memoryBytes = PdfWorkLimits{}.memoryBytes;
    if (arguments.size() > 1 && arguments.first() == QStringLiteral("--memory-limit")) {
        memoryBytes = arguments.at(1).toLongLong() << 20;
        arguments = arguments.mid(2);
    }
    if (arguments.size() < 3 || arguments.size() % 2 == 0) {
        std::fprintf(stderr, "usage: tarvelo_pdfworkcost [--memory-limit MiB] SCRATCH SOURCE OUTPUT...\n");
        return 2;
    }
    const QString restored = QDir(arguments.takeFirst()).filePath(QStringLiteral("restored.pdf"));
    std::printf("file\tMB\tin-process wall\tCPU\twork process wall\tCPU\n");
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        const QString &source = arguments.at(i);
        const QString &output = arguments.at(i + 1);
        const Cost before = costOf([&] { return inThisProcess(source, output, restored); });
        const Cost after = costOf([&] { return inAWorkProcess(source, output, restored, memoryBytes); });
        std::printf("%s\t%.1f\t%.3f\t%.3f\t%.3f\t%.3f\n", qPrintable(QFileInfo(source).fileName()),
                    double(QFileInfo(source).size()) / 1e6, before.wall, before.cpu, after.wall, after.cpu);
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("largest peak resident memory of a work process: %ld MB\n", children.ru_maxrss / 1024);
    return 0;
}
