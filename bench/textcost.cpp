// What reading the text of every page costs, the step that compares a compressed file's text
// with its source's: the least CPU time of five readings of each PDF given.
// Usage: tarvelo_textcost FILE.pdf...   (prints file, pages, seconds of CPU)
#include "pdf/qpdffile.h"
#include "text/textextraction.h"

#include <QCoreApplication>
#include <QStringList>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    double total = 0;
    for (const QString &path : QCoreApplication::arguments().mid(1)) {
        double least = 1e9;
        qsizetype pages = 0;
        try {
            for (int run = 0; run < 5; ++run) {
                QPDF pdf;
                tarvelo::openPdf(pdf, path);
                const double start = processCpuSeconds();
                pages = tarvelo::readPageTexts(pdf).size();
                least = std::min(least, processCpuSeconds() - start);
            }
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), error.what());
            continue;
        }
        total += least;
        std::printf("%s\t%lld\t%.3f\n", qPrintable(path), static_cast<long long>(pages), least);
    }
    std::printf("total\t\t%.3f\n", total);
    return 0;
}
