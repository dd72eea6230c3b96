// The cost of a durable replacement: every PDF of a folder is written out as a fresh result is,
// then put in its source's place twice, once by a bare rename (the step before results were
// flushed) and once as the program does it (copied beside the source through a descriptor, owner,
// mode, data flushed, rename, folder flushed); prints the time of each. The results are the PDFs themselves, larger than real
// results, so the figure errs high. Usage: tarvelo_durability PDF_FOLDER SCRATCH_FOLDER
// (the scratch folder on the file system whose cost is wanted).
#include "files/replacement.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

using namespace tarvelo;

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A settled source and a result just written, its data still in memory as Ghostscript leaves it;
// returns the seconds that step took to put the result in place.
double timeReplacement(const QString &scratch, const QByteArray &pdf, bool (*step)(const QString &, const QString &))
{
    const QString source = scratch + QStringLiteral("/source.pdf");
    const QString result = scratch + QStringLiteral("/.source.pdf.result.part");
    write(source, pdf + QByteArray(4096, ' '));
    ::sync();
    write(result, pdf);
    QElapsedTimer clock;
    clock.start();
    if (!step(source, result))
        qFatal("replacement failed");
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    ::sync(); // the next measurement pays for nothing of this one
    return seconds;
}

bool bareRename(const QString &source, const QString &result)
{
    QFile::setPermissions(result, QFile::permissions(source));
    const QFileInfo sourceFile(source);
    return SourceFolder(sourceFile.absolutePath()).renameReplacing(QFileInfo(result).fileName(), sourceFile.fileName());
}

bool asTheProgramDoes(const QString &source, const QString &result)
{
    OpenedSource opened(source);
    ScratchFile beside(opened.folder(), opened.name());
    return replaceSource(opened, beside, result, opened.name() + QStringLiteral(".old"), true).result
        == ReplacementResult::Replaced;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarvelo_durability PDF_FOLDER SCRATCH_FOLDER\n");
        return 2;
    }
    const QString scratch = QString::fromLocal8Bit(argv[2]);
    double bare = 0;
    double durable = 0;
    qint64 bytes = 0;
    int files = 0;
    QDirIterator pdfs(QString::fromLocal8Bit(argv[1]), {QStringLiteral("*.pdf")}, QDir::Files,
                      QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (pdfs.hasNext()) {
        QFile file(pdfs.next());
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(file.fileName()));
        const QByteArray pdf = file.readAll();
        // Alternated, so a drift of the machine's speed favours neither.
        bare += timeReplacement(scratch, pdf, bareRename);
        durable += timeReplacement(scratch, pdf, asTheProgramDoes);
        bytes += pdf.size();
        ++files;
    }
    std::printf("files %d\nbytes %lld\nbare_rename_s %.3f\ndurable_s %.3f\ncost_s %.3f\n", files,
                static_cast<long long>(bytes), bare, durable, durable - bare);
    return 0;
}
