// The CPU of the job's own PDF work besides Ghostscript. Step by step, done as the PDF work process
// does it (each file parsed once, the restoring skipped for output that cannot end up smaller) but
// in this process, so that each step's CPU is its own; freeing the documents is a step of its own.
// Then all of it again through a job slot's work process, as the batch asks it (the process kept
// from file to file and replaced after a large document), whose CPU is known once it has ended.
// Usage: tarvelo_owncpu SOURCE GHOSTSCRIPT_OUTPUT [SOURCE GHOSTSCRIPT_OUTPUT]...
//   prints a header, then per source its CPU seconds for each step, the outcome and the bytes of
//   the restored file (0 when none was written); last "work_process <seconds>" for all the files
#include "resourceuse.h"

#include "batch/compressjob.h"
#include "pdf/pdfcheck.h"
#include "pdf/restoration.h"
#include "workprocess/pdfworker.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>

#ifdef __GLIBC__
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace tarvelo;

double processCpuSeconds()
{
    return bench::CpuSeconds::now().self;
}

// The columns, in the order the work runs them.
enum Step { SourceCheck, OutputCheck, CompareText, Assemble, Write, ReadBack, Release, StepCount };
constexpr std::array<const char *, StepCount> stepNames{"source_check", "output_check", "text_compare", "restore",
                                                        "write",        "read_back",    "release"};

Step stepOf(RestoreStep step)
{
    switch (step) {
    case RestoreStep::CompareText:
        return CompareText;
    case RestoreStep::Assemble:
        return Assemble;
    case RestoreStep::Write:
        return Write;
    case RestoreStep::ReadBack:
        break;
    }
    return ReadBack;
}

// Charges the CPU used since the last switch to the step that ran, and starts the next.
class StepClock
{
public:
    void switchTo(Step step)
    {
        stop();
        m_running = step;
        m_since = processCpuSeconds();
    }

    void stop()
    {
        if (m_running != StepCount)
            m_seconds[m_running] += processCpuSeconds() - m_since;
        m_running = StepCount;
    }

    const std::array<double, StepCount> &seconds() const { return m_seconds; }

private:
    std::array<double, StepCount> m_seconds{};
    Step m_running = StepCount;
    double m_since = 0;
};

const char *outcomeOf(const PdfCheck &source, const PdfCheck &output, bool restoring, const Restoration &restoration)
{
    static constexpr std::array<const char *, 5> results{"restored", "lost", "text-changed", "impossible", "stopped"};
    if (source.problem != PdfProblem::None || source.hazard != RewriteHazard::None)
        return "source-kept";
    if (!restoring)
        return "not-smaller";
    if (output.problem != PdfProblem::None || output.pageCount != source.pageCount)
        return "bad-output";
    return results[std::size_t(restoration.result)];
}

// As a job asks its slot's work process: the source's check, and the restoring of output that
// might end up smaller. The CPU of the processes, all ended when the slot is.
double workProcessSeconds(const QStringList &files, const QString &restored)
{
    const QString program = pdfWorkerBesideProgram();
    const qint64 memoryBytes = PdfWorkLimits{}.memoryBytes;
    {
        PdfWorkerSlot slot;
        for (qsizetype i = 0; i + 1 < files.size(); i += 2) {
            PdfWorker &worker = slot.workerFor(program, memoryBytes);
            const PdfWorkAnswer checked = worker.ask({PdfWorkCommand::CheckSource, files[i], {}}, QDeadlineTimer::Forever, {});
            const std::optional<PdfCheck> check = checked.end == PdfWorkEnd::Answered ? parseCheckReply(checked.body) : std::nullopt;
            if (!check || check->problem != PdfProblem::None || check->hazard != RewriteHazard::None)
                continue;
            const qint64 bytes = QFileInfo(files[i]).size();
            const bool large = isLargeDocument(bytes, check->pageCount);
            if (large)
                slot.replaceAfterThisJob();
            if (mightSaveEnough(bytes, files[i + 1]))
                worker.ask({PdfWorkCommand::Restore, files[i + 1], restored, {}, large}, QDeadlineTimer::Forever, {});
            QFile::remove(restored);
        }
    }
    return bench::CpuSeconds::now().children;
}

#ifdef __GLIBC__
// glibc reads its heap settings only at a process's start: this process starts itself again with
// those of the work process, so that each step costs here what it costs there.
void runWithTheWorkProcessHeap(char *argv[])
{
    const QByteArray inherited = qgetenv("GLIBC_TUNABLES");
    const QByteArray wanted = heapTunablesForPdfWork(QString::fromLocal8Bit(inherited)).toLocal8Bit();
    if (wanted == inherited)
        return;
    qputenv("GLIBC_TUNABLES", wanted);
    ::execv("/proc/self/exe", argv);
    // Figures taken with another heap than the work process's would pass for its own.
    std::perror("tarvelo_owncpu: cannot start again with the work process's heap settings");
    std::exit(EXIT_FAILURE);
}
#endif

} // namespace

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    runWithTheWorkProcessHeap(argv);
#endif
    const QCoreApplication app(argc, argv);
    const QStringList files = QCoreApplication::arguments().mid(1);
    const QTemporaryDir scratch;
    const QString restored = scratch.filePath(QStringLiteral("restored.pdf"));
    std::printf("file");
    for (const char *name : stepNames)
        std::printf("\t%s", name);
    std::printf("\toutcome\trestored_bytes\n");
    for (qsizetype i = 0; i + 1 < files.size(); i += 2) {
        const QString &sourcePath = files[i];
        const QString &outputPath = files[i + 1];
        StepClock clock;
        clock.switchTo(SourceCheck);
        auto source = std::make_unique<QPDF>();
        const PdfCheck sourceCheck = openAndCheckPdf(*source, sourcePath, PdfCheckDepth::WithTraits);
        const bool restoring = sourceCheck.problem == PdfProblem::None && sourceCheck.hazard == RewriteHazard::None
            && mightSaveEnough(QFileInfo(sourcePath).size(), outputPath);
        PdfCheck outputCheck;
        Restoration restoration;
        auto compressed = std::make_unique<QPDF>();
        if (restoring) {
            clock.switchTo(OutputCheck);
            outputCheck = openAndCheckPdf(*compressed, outputPath, PdfCheckDepth::Soundness);
            if (outputCheck.problem == PdfProblem::None && outputCheck.pageCount == sourceCheck.pageCount)
                restoration = restoreReaderFeatures(*source, *compressed, restored, {},
                                                    [&clock](RestoreStep step) { clock.switchTo(stepOf(step)); });
        }
        clock.switchTo(Release);
        compressed.reset();
        source.reset();
        clock.stop();
        std::printf("%s", qPrintable(sourcePath));
        for (const double seconds : clock.seconds())
            std::printf("\t%.3f", seconds);
        std::printf("\t%s\t%lld\n", outcomeOf(sourceCheck, outputCheck, restoring, restoration),
                    static_cast<long long>(QFileInfo(restored).size()));
        QFile::remove(restored);
    }
    std::printf("work_process\t%.3f\n", workProcessSeconds(files, restored));
    return 0;
}
