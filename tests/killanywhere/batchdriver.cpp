// Compresses every PDF in a folder as a batch of the program does and prints each outcome: the
// process that the kill-anywhere test kills. Usage: batchdriver GS FOLDER delete|keep THREADS
#include "batch/compressionbatch.h"
#include "batch/compressjob.h"
#include "files/sourcefiles.h"
#include "intake/foldersearch.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

using namespace tarvelo;

// Paths found in the folder are grouped into one job per file, and the batch passes each job to
// compressFile while the event loop runs. Outcomes come back by job id, and the batch's finished
// signal ends the loop.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: batchdriver GS FOLDER delete|keep THREADS\n");
        return 2;
    }
    const QString ghostscript = arguments[1];
    // Any word other than "delete" counts as keep.
    const std::atomic<bool> deleteSource{arguments[3] == QStringLiteral("delete")};

    QStringList paths;
    QList<qint64> sizes;
    for (const FoundPdf &found : findPdfFiles(arguments[2], platformFolderSearchOptions())) {
        paths.append(found.path);
        sizes.append(found.size);
    }
    QList<BatchJob> jobs;
    // The id is the job's index in jobs, which the outcome printer relies on. If rows 0 and 1 are
    // the same file, they give one job with sizes[0].
    for (const SameFileRows &file : groupBySameFile(paths))
        jobs.append({quint64(jobs.size()), file.path, sizes[file.rows.first()]});

    CompressionBatch batch(jobs, arguments[4].toInt(), [&](const BatchJob &job, std::stop_token stop, JobSlot &slot) {
        return compressFile({ghostscript, QStringLiteral("/ebook"), job.sourcePath}, deleteSource, stop, slot);
    });
    QObject::connect(&batch, &CompressionBatch::jobFinished, [&jobs](quint64 id, const JobOutcome &outcome) {
        std::printf("%s %s %s\n", qPrintable(statusWord(outcome.status)), qPrintable(reasonKeyword(outcome.reason)),
                    qPrintable(jobs[qsizetype(id)].sourcePath));
        // Into a pipe or file, stdout is buffered in blocks, so a kill would lose outcomes not yet
        // flushed.
        std::fflush(stdout);
    });
    QObject::connect(&batch, &CompressionBatch::finished, &application, &QCoreApplication::quit);
    batch.start();
    return application.exec();
}
