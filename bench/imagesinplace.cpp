// What making a file's images smaller in place gives, on the PDFs given, for setting it against
// what Ghostscript's rewrite gives on the same files; with --pack, what packing the objects into
// object streams adds.
// Usage: tarvelo_imagesinplace [--pack] PRESET FILE...   (PRESET as -dPDFSETTINGS takes it: /ebook)
//   prints a line a file: bytes before, bytes after (0 when nothing was written), images reduced,
//   the check of the written file, seconds of CPU, and the file; then the totals
#include "pdf/imagesinplace.h"
#include "pdf/pdfcheck.h"
#include "pdf/qpdffile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>

#include <cstdio>
#include <ctime>

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

const char *resultName(const tarvelo::InPlaceResult &result)
{
    static const char *const names[] = {"restored", "lost", "text-changed", "impossible", "stopped"};
    return !result.written ? "nothing-reduced" : names[int(result.check.result)];
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool pack = !arguments.isEmpty() && arguments.front() == QLatin1String("--pack");
    if (pack)
        arguments.removeFirst();
    const tarvelo::InPlaceScope scope = pack ? tarvelo::InPlaceScope::ImagesAndObjects : tarvelo::InPlaceScope::Images;
    const std::optional<tarvelo::ImageTargets> targets =
        arguments.isEmpty() ? std::nullopt : tarvelo::imageTargetsFor(arguments.front());
    if (!targets && !pack) {
        std::fprintf(stderr, "usage: tarvelo_imagesinplace [--pack] /screen|/ebook|/printer|/prepress FILE...\n");
        return 2;
    }
    const QTemporaryDir scratch;
    const QString written = scratch.filePath(QStringLiteral("in-place.pdf"));
    qint64 before = 0, after = 0;
    double cpu = 0;
    for (const QString &file : arguments.mid(1)) {
        QFile::remove(written);
        const double start = processCpuSeconds();
        tarvelo::InPlaceResult result;
        try {
            QPDF pdf;
            tarvelo::openPdf(pdf, file);
            const tarvelo::SurveyedSource surveyed = tarvelo::surveySource(pdf, QFileInfo(file).size());
            result = tarvelo::shrinkInPlace(pdf, surveyed.placements, targets, written, {}, surveyed.pageTexts, scope);
        } catch (const std::exception &error) {
            result.check.error = error.what();
        }
        const double seconds = processCpuSeconds() - start;
        const qint64 bytes = QFileInfo(file).size();
        const bool kept = result.written && result.check.result == tarvelo::RestoreResult::Restored;
        const qint64 writtenBytes = kept ? QFileInfo(written).size() : 0;
        before += bytes;
        after += kept && writtenBytes < bytes ? writtenBytes : bytes;
        cpu += seconds;
        std::printf("%lld\t%lld\t%d\t%s\t%.3f\t%s\n", bytes, writtenBytes, result.imagesReduced, resultName(result),
                    seconds, qPrintable(file));
    }
    std::printf("total\t%lld\t%lld\t\t\t%.3f\n", before, after, cpu);
    return 0;
}
