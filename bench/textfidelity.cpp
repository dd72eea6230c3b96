// Whether compressed files read as their sources: the text Ghostscript alone changes, what the
// restoring makes of it, and where the text still differs (the first difference on a page).
// Usage: tarvelo_textfidelity CACHE SOURCE...
// Ghostscript's output for each source is made with the program's own arguments (preset ebook)
// and kept in CACHE, named by the source's contents, so that a later run compares again at once.
// Prints per source: "file <source> pages <n> hazard <h> gs_changed <pages> outcome <o>
// compat_only <pages> still_changed <pages>" followed by up to three lines
// "  page <n>: «source text» ≠ «result text»". Texts compare by code point; compat_only counts the
// pages that the restoring accepted with a difference in compatibility forms alone ("ﬁ" for "fi").
// With --cost first, only the job's own steps after Ghostscript's (the checks of source and
// output, the restoring and the comparing) are run, on the outputs already kept in CACHE, and
// their CPU seconds printed per file: "cost <source> <seconds>".
// With --same SOURCE RESULT, prints "yes" when every page of RESULT reads as SOURCE's, else "no".
// With --keep DIR first, each replaced result is kept as DIR/<source's name>, for other tools to
// compare (bench/text_fidelity.sh --pdftotext).
#include "ghostscript/ghostscript.h"
#include "pdf/pdfcheck.h"
#include "pdf/qpdffile.h"
#include "pdf/restoration.h"
#include "text/textextraction.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

namespace {

using namespace tarvelo;

const char *hazardName(RewriteHazard hazard)
{
    switch (hazard) {
    case RewriteHazard::Signed:
        return "signed";
    case RewriteHazard::Layers:
        return "layers";
    case RewriteHazard::Conformance:
        return "conformance";
    case RewriteHazard::None:
        break;
    }
    return "none";
}

const char *outcomeName(RestoreResult result)
{
    switch (result) {
    case RestoreResult::Restored:
        return "restored";
    case RestoreResult::Lost:
        return "lost";
    case RestoreResult::TextChanged:
        return "text-changed";
    case RestoreResult::Stopped:
        return "stopped";
    case RestoreResult::Impossible:
        break;
    }
    return "impossible";
}

QStringList textsOf(const QString &path)
{
    QPDF pdf;
    openPdf(pdf, path);
    return readPageTexts(pdf);
}

// The text around the first character in which the two texts part (TeX writes no spaces, so
// words would run to the page's end).
void printFirstDifference(qsizetype page, const QString &source, const QString &result)
{
    qsizetype at = 0;
    while (at < source.size() && at < result.size() && source[at] == result[at])
        ++at;
    const qsizetype from = std::max<qsizetype>(0, at - 20);
    std::printf("  page %lld: «%s» ≠ «%s»\n", static_cast<long long>(page + 1), qPrintable(source.mid(from, 40)),
                qPrintable(result.mid(from, 40)));
}

QString cachedOutputOf(const QString &cache, const QString &sourcePath)
{
    QFile source(sourcePath);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!source.open(QIODevice::ReadOnly) || !hash.addData(&source))
        throw std::runtime_error("the source cannot be read");
    return QDir(cache).filePath(QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".pdf"));
}

void runGhostscriptOnce(const QString &sourcePath, const QString &outputPath, const PdfCheck &check)
{
    if (QFileInfo::exists(outputPath))
        return;
    const QString partial = outputPath + QStringLiteral(".part");
    const QStringList arguments =
        ghostscriptArguments(pdfSettingsFor(defaultPresetIndex), partial, sourcePath, check.hasTwoColourPaletteImages);
    QProcess ghostscript;
    ghostscript.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ghostscript.setStandardOutputFile(QProcess::nullDevice());
    ghostscript.start(QStringLiteral("gs"), arguments);
    if (!ghostscript.waitForFinished(-1) || ghostscript.exitCode() != 0 || !QFile::rename(partial, outputPath))
        throw std::runtime_error("Ghostscript failed");
}

void compare(const QString &sourcePath, const QString &cache, const QString &restoredPath, const QString &keep)
{
    const PdfCheck check = checkSourcePdf(sourcePath);
    std::printf("file %s pages %d hazard %s", qPrintable(sourcePath), check.pageCount, hazardName(check.hazard));
    if (check.hazard != RewriteHazard::None) {
        std::printf("\n");
        return;
    }
    const QString compressedPath = cachedOutputOf(cache, sourcePath);
    runGhostscriptOnce(sourcePath, compressedPath, check);
    const QStringList sourceTexts = textsOf(sourcePath);
    const std::size_t changedByGhostscript = pagesReadingOtherwise(sourceTexts, textsOf(compressedPath)).size();
    const Restoration restoration = restoreReaderFeatures(sourcePath, compressedPath, restoredPath);
    std::printf(" gs_changed %zu outcome %s compat_only %zu", changedByGhostscript, outcomeName(restoration.result),
                restoration.pagesInCompatibilityForms);
    if (restoration.result == RestoreResult::Impossible) {
        std::printf(" still_changed - (%s)\n", restoration.error.c_str());
        return;
    }
    const QStringList restoredTexts = textsOf(restoredPath);
    const std::vector<qsizetype> still = pagesReadingOtherwise(sourceTexts, restoredTexts);
    std::printf(" still_changed %zu\n", still.size());
    if (!keep.isEmpty() && restoration.result == RestoreResult::Restored) {
        const QString kept = QDir(keep).filePath(QFileInfo(sourcePath).fileName());
        QFile::remove(kept);
        QFile::copy(restoredPath, kept);
    }
    if (sourceTexts.size() != restoredTexts.size())
        return;
    for (std::size_t shown = 0; shown < std::min<std::size_t>(3, still.size()); ++shown)
        printFirstDifference(still[shown], sourceTexts[still[shown]], restoredTexts[still[shown]]);
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void measureCost(const QString &sourcePath, const QString &cache, const QString &restoredPath)
{
    const QString compressedPath = cachedOutputOf(cache, sourcePath);
    if (!QFileInfo::exists(compressedPath))
        return;
    const double start = processCpuSeconds();
    if (checkSourcePdf(sourcePath).hazard == RewriteHazard::None && checkPdf(compressedPath).problem == PdfProblem::None)
        restoreReaderFeatures(sourcePath, compressedPath, restoredPath);
    std::printf("cost %s %.3f\n", qPrintable(sourcePath), processCpuSeconds() - start);
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 3 && arguments.front() == QStringLiteral("--same")) {
        try {
            std::printf("%s\n", pagesReadingOtherwise(textsOf(arguments[1]), textsOf(arguments[2])).empty() ? "yes" : "no");
            return 0;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    const bool costOnly = !arguments.isEmpty() && arguments.front() == QStringLiteral("--cost");
    if (costOnly)
        arguments.removeFirst();
    QString keep;
    if (arguments.size() > 1 && arguments.front() == QStringLiteral("--keep")) {
        keep = arguments[1];
        arguments = arguments.mid(2);
    }
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: %s [--cost | --keep DIR] CACHE SOURCE... | --same SOURCE RESULT\n", argv[0]);
        return 2;
    }
    QDir().mkpath(arguments[0]);
    const QTemporaryDir scratch;
    const QString restoredPath = QDir(scratch.path()).filePath(QStringLiteral("restored.pdf"));
    for (const QString &source : arguments.mid(1)) {
        try {
            if (costOnly)
                measureCost(source, arguments[0], restoredPath);
            else
                compare(source, arguments[0], restoredPath, keep);
        } catch (const std::exception &error) {
            std::printf(" error %s\n", error.what());
        }
        std::fflush(stdout);
    }
    return 0;
}
