// A batch over real PDFs killed with SIGKILL at random instants, in both modes of keeping the
// sources: after every kill each source is whole (original or a valid smaller result), no backup
// was overwritten, and one more run finishes every file and leaves nothing behind.
#include "qtprinters.h"
#include "testfiles.h"
#include "testpdfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

using testfiles::entriesOf;
using testfiles::readFile;

namespace {

constexpr unsigned seed = 20261215;
constexpr int killsPerMode = 16;
constexpr int fileCount = 6;
constexpr int patience = 120000; // ms; a safety limit against hanging, not a measurement

struct Original
{
    QString name;
    QByteArray bytes;
    int pages;
};

struct Counts
{
    int kills = 0;
    int checked = 0;
    int compressed = 0;
    int original = 0;
    int lost = 0;
};

class KillAnywhereTest : public ::testing::Test
{
protected:
    QString folder() const { return m_scratch.filePath(QStringLiteral("pdfs")); }
    QString at(const QString &name) const { return QDir(folder()).filePath(name); }
    static QString backupOf(const QString &name)
    {
        return QFileInfo(name).completeBaseName() + QStringLiteral("_old.pdf");
    }

    void makeSources()
    {
        for (int i = 0; i < fileCount; ++i) {
            const QString name = QStringLiteral("scan%1.pdf").arg(i + 1);
            testpdfs::makeImagePdf(at(name), 1 + i % 2);
            m_originals.append({name, readFile(at(name)), 1 + i % 2});
        }
    }

    void restoreSources()
    {
        QDir(folder()).removeRecursively();
        for (const Original &original : m_originals)
            testfiles::writeFile(at(original.name), original.bytes);
    }

    // The driver's Ghostscript scratch folders go to a temp folder of the test's own, to be looked at.
    void startBatch(QProcess &batch, bool deleteSource)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), m_scratch.filePath(QStringLiteral("tmp")));
        QDir().mkpath(m_scratch.filePath(QStringLiteral("tmp")));
        batch.setProcessEnvironment(environment);
        batch.start(QStringLiteral(TARVELO_BATCHDRIVER),
                    {QStandardPaths::findExecutable(QStringLiteral("gs")), folder(),
                     deleteSource ? QStringLiteral("delete") : QStringLiteral("keep"), QStringLiteral("2")});
        ASSERT_TRUE(batch.waitForStarted());
    }

    bool isResultOf(const QString &path, const Original &original) const
    {
        const QByteArray bytes = readFile(path);
        return bytes.size() < original.bytes.size() && testpdfs::pageCountOf(path) == original.pages;
    }

    // Adds what became of each source to counts; true when every source is compressed.
    bool checkSources(bool deleteSource, Counts &counts)
    {
        bool allCompressed = true;
        for (const Original &original : m_originals) {
            const QString source = at(original.name);
            const QString backup = at(backupOf(original.name));
            const bool hasSource = QFileInfo::exists(source);
            const bool hasBackup = QFileInfo::exists(backup);
            const bool backupIsOriginal = hasBackup && readFile(backup) == original.bytes;
            const bool sourceIsOriginal = hasSource && readFile(source) == original.bytes;
            const bool sourceIsResult = hasSource && !sourceIsOriginal && isResultOf(source, original);
            bool whole = false;
            if (deleteSource)
                whole = !hasBackup && (sourceIsOriginal || sourceIsResult);
            else
                whole = (!hasBackup || backupIsOriginal) && (sourceIsOriginal || (sourceIsResult && backupIsOriginal)
                                                             || (!hasSource && backupIsOriginal));
            ++counts.checked;
            counts.lost += !whole;
            counts.compressed += whole && sourceIsResult;
            counts.original += whole && !sourceIsResult;
            allCompressed = allCompressed && sourceIsResult;
            EXPECT_TRUE(whole) << original.name.toStdString() << (deleteSource ? " deleting" : " keeping")
                               << (hasSource ? "" : ", source missing") << (hasBackup ? ", backup present" : "");
        }
        return allCompressed;
    }

    QStringList expectedFinalEntries(bool deleteSource) const
    {
        QStringList names;
        for (const Original &original : m_originals) {
            names.append(original.name);
            if (!deleteSource)
                names.append(backupOf(original.name));
        }
        names.sort();
        return names;
    }

    // An uninterrupted run from the original sources; its length spans the kill instants.
    int msOfAWholeBatch(bool deleteSource)
    {
        restoreSources();
        QProcess batch;
        startBatch(batch, deleteSource);
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(batch.waitForFinished(patience));
        return int(clock.elapsed());
    }

    void killAtRandomInstants(bool deleteSource, std::mt19937 &random, Counts &counts)
    {
        const int span = msOfAWholeBatch(deleteSource);
        restoreSources();
        const int kills = counts.kills;
        for (int attempt = 0; attempt < 3 * killsPerMode && counts.kills - kills < killsPerMode; ++attempt) {
            QProcess batch;
            startBatch(batch, deleteSource);
            const int instant = std::uniform_int_distribution<int>(0, span)(random);
            // A batch that ends before its instant is not killed, but its files are checked all the same.
            if (!batch.waitForFinished(instant)) {
                batch.kill();
                batch.waitForFinished(patience);
                ++counts.kills;
            }
            // Once every file is done, a kill could not catch anything: start the batch afresh.
            if (checkSources(deleteSource, counts))
                restoreSources();
        }
    }

    void runToTheEnd(bool deleteSource)
    {
        QProcess batch;
        startBatch(batch, deleteSource);
        ASSERT_TRUE(batch.waitForFinished(patience));
        EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
        Counts afterwards;
        EXPECT_TRUE(checkSources(deleteSource, afterwards)) << "every file is compressed:\n"
                                                       << batch.readAllStandardOutput().toStdString();
        EXPECT_EQ(entriesOf(folder()), expectedFinalEntries(deleteSource)) << "nothing is left behind";
        // Only a run that starts Ghostscript looks at its scratch folders; when originals are kept,
        // the last run may find nothing left to compress. Deleting them, it compresses every file again.
        if (deleteSource) {
            EXPECT_EQ(entriesOf(m_scratch.filePath(QStringLiteral("tmp"))), QStringList())
                << "no Ghostscript scratch folder is left behind, of this run or of any killed one";
        }
    }

    testfiles::ScratchDir m_scratch;
    QList<Original> m_originals;
};

TEST_F(KillAnywhereTest, NoSourceIsLostWhereverTheBatchIsKilled)
{
    std::mt19937 random(seed);
    makeSources();
    qint64 bytes = 0;
    for (const Original &original : m_originals)
        bytes += original.bytes.size();
    std::printf("kill-anywhere: seed %u, %d PDFs, %lld KB in all\n", seed, fileCount,
                static_cast<long long>(bytes / 1024));
    // Keeping originals first: the last run, deleting them, then clears the scratch folders of both.
    for (const bool deleteSource : {false, true}) {
        Counts counts;
        killAtRandomInstants(deleteSource, random, counts);
        runToTheEnd(deleteSource);
        std::printf("kill-anywhere (%s sources): %d kills, %d files checked, %d found compressed, %d found original, "
                    "%d lost\n",
                    deleteSource ? "deleting" : "keeping", counts.kills, counts.checked, counts.compressed,
                    counts.original, counts.lost);
        EXPECT_EQ(counts.kills, killsPerMode);
        EXPECT_EQ(counts.lost, 0);
    }
}

} // namespace
