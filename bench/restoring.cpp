// What the program's own work on one file costs after Ghostscript (the checks of source and output,
// restoring and comparing), and how much smaller restoring makes Ghostscript's output.
// Usage: tarvelo_restoring SOURCE GHOSTSCRIPT_OUTPUT [SOURCE GHOSTSCRIPT_OUTPUT]...
//   prints: source bytes, output bytes, restored bytes (0 when nothing was written), restored /
//   output, the outcome of restoring and seconds of CPU; then the totals
#include "pdf/pdfcheck.h"
#include "pdf/restoration.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

const char *resultName(tarvelo::RestoreResult result)
{
    static const char *const names[] = {"restored", "lost", "text-changed", "impossible", "stopped"};
    return names[int(result)];
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    const QStringList files = QCoreApplication::arguments().mid(1);
    const QTemporaryDir scratch;
    double total = 0;
    for (qsizetype i = 0; i + 1 < files.size(); i += 2) {
        const QString &source = files[i];
        const QString &output = files[i + 1];
        const QString restored = scratch.filePath(QStringLiteral("restored.pdf"));
        const double start = processCpuSeconds();
        tarvelo::checkSourcePdf(source);
        tarvelo::checkPdf(output);
        const tarvelo::Restoration restoration = tarvelo::restoreReaderFeatures(source, output, restored);
        const double seconds = processCpuSeconds() - start;
        total += seconds;
        const qint64 outputBytes = QFileInfo(output).size();
        const qint64 restoredBytes = QFileInfo(restored).size();
        std::printf("%s\t%lld\t%lld\t%lld\t%.3f\t%s\t%.3f\n", qPrintable(source), static_cast<long long>(QFileInfo(source).size()),
                    static_cast<long long>(outputBytes), static_cast<long long>(restoredBytes),
                    outputBytes > 0 ? double(restoredBytes) / double(outputBytes) : 0.0, resultName(restoration.result), seconds);
        QFile::remove(restored);
    }
    std::printf("total\t\t\t\t\t\t%.3f\n", total);
    return 0;
}
