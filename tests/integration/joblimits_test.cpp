// A job whose PDF work process crashes, hangs or runs out of memory, and a Ghostscript run that
// does not end: each costs only its own file, which stays as it was, and leaves nothing behind;
// the jobs that share a work process each hear only of their own file.
#include "batch/compressionbatch.h"
#include "batch/compressjob.h"
#include "workprocess/pdfworker.h"
#include "qtprinters.h"
#include "testfiles.h"
#include "testpdfs.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

using namespace tarvelo;
using testfiles::entriesOf;
using testfiles::readFile;

namespace {

constexpr int patience = 60000; // ms; a safety limit against hanging, not a measurement

std::vector<std::optional<int>> pageCountsOf(const std::vector<std::optional<SourceSurvey>> &surveys)
{
    std::vector<std::optional<int>> counts;
    for (const std::optional<SourceSurvey> &survey : surveys)
        counts.push_back(survey ? std::optional(survey->pages) : std::nullopt);
    return counts;
}

class JobLimitsTest : public ::testing::Test
{
protected:
    // The program's private scratch folders go to a temp folder of the test's own, to be seen empty.
    JobLimitsTest() : m_savedTemp(qgetenv("TMPDIR"))
    {
        QDir().mkpath(temp());
        qputenv("TMPDIR", QFile::encodeName(temp()));
    }
    ~JobLimitsTest() override { qputenv("TMPDIR", m_savedTemp); }

    QString file(const QString &name) const { return m_scratch.filePath(name); }
    QString temp() const { return file(QStringLiteral("temp")); }

    // The stand-in work process, misbehaving with fault on request ("check", "restore" or "survey")
    // of every job, or only of its onlyJob-th one.
    QString standIn(const char *fault, const char *request, const char *onlyJob = "") const
    {
        const QString script = file(QStringLiteral("bin/%1-%2").arg(QLatin1String(fault), QLatin1String(request)));
        testfiles::writeFile(script, "#!/bin/sh\nexec '" TARVELO_PDFWORK_STANDIN "' " + QByteArray(fault) + ' '
                                         + QByteArray(request) + ' ' + QByteArray(onlyJob) + '\n');
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
        return script;
    }

    static CompressionRequest requestFor(const QString &source)
    {
        return {QStandardPaths::findExecutable(QStringLiteral("gs")), QStringLiteral("/ebook"), source};
    }

    // Runs the requests as one batch of limit threads; their outcomes by source path.
    QMap<QString, JobOutcome> runBatch(const QList<CompressionRequest> &requests, int limit)
    {
        QList<BatchJob> jobs;
        for (const CompressionRequest &request : requests)
            jobs.append({quint64(jobs.size()), request.sourcePath, QFileInfo(request.sourcePath).size()});
        const std::atomic<bool> deleteSource{true};
        CompressionBatch batch(jobs, limit, [&](const BatchJob &job, std::stop_token stop, JobSlot &slot) {
            return compressFile(requests[qsizetype(job.id)], deleteSource, stop, slot);
        });
        QMutex lock;
        QMap<QString, JobOutcome> outcomes;
        QObject::connect(&batch, &CompressionBatch::jobFinished, [&](quint64 id, JobOutcome outcome) {
            const QMutexLocker locker(&lock);
            outcomes.insert(requests[qsizetype(id)].sourcePath, outcome);
        });
        bool finished = false;
        QObject::connect(&batch, &CompressionBatch::finished, [&] { finished = true; });
        batch.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, patience));
        return outcomes;
    }

    testfiles::ScratchDir m_scratch;
    QByteArray m_savedTemp;
};

TEST_F(JobLimitsTest, AWorkProcessThatFailsEndsOnlyItsJob)
{
    const struct
    {
        const char *fault;
        const char *request;
        JobReason reason;
    } cases[] = {
        {"crash", "check", JobReason::PdfCrashed},   {"abort", "restore", JobReason::PdfCrashed},
        {"throw", "restore", JobReason::PdfCrashed}, {"garbage", "check", JobReason::PdfCrashed},
        {"hang", "restore", JobReason::TimedOut},    {"allocate", "check", JobReason::TooLarge},
    };
    for (const auto &fault : cases) {
        SCOPED_TRACE(std::string(fault.fault) + " on " + fault.request);
        const QString folder = file(QStringLiteral("%1-%2").arg(QLatin1String(fault.fault), QLatin1String(fault.request)));
        // One thread, so that the jobs pass through one slot in this order: the bad one is the
        // second job of the slot's work process, and the job after it meets what it left.
        QList<CompressionRequest> requests;
        for (const char *name : {"before.pdf", "bad.pdf", "after.pdf"}) {
            const QString source = folder + u'/' + QLatin1String(name);
            testpdfs::makeImagePdf(source, 1);
            CompressionRequest &request = requests.emplace_back(requestFor(source));
            request.pdfWorker = standIn(fault.fault, fault.request, "2");
            request.pdfWorkLimits.memoryBytes = qint64(512) << 20;
            request.pdfWorkLimits.time = {std::chrono::seconds(3), {}, {}};
        }
        const CompressionRequest &bad = requests[1];
        const QByteArray original = readFile(bad.sourcePath);

        const QMap<QString, JobOutcome> outcomes = runBatch(requests, 1);

        EXPECT_EQ(outcomes.value(bad.sourcePath).status, JobStatus::Failed);
        EXPECT_EQ(reasonKeyword(outcomes.value(bad.sourcePath).reason), reasonKeyword(fault.reason));
        EXPECT_EQ(readFile(bad.sourcePath), original);
        EXPECT_EQ(outcomes.value(requests[0].sourcePath).status, JobStatus::Replaced);
        EXPECT_EQ(outcomes.value(requests[2].sourcePath).status, JobStatus::Replaced);
        EXPECT_EQ(entriesOf(folder), (QStringList{"after.pdf", "bad.pdf", "before.pdf"})) << "no scratch file is left";
        EXPECT_EQ(entriesOf(temp()), QStringList()) << "no private folder is left";
    }
}

// A slot's work process serves one job after another; what it parsed for one must never answer
// for the next. The two sources differ only in their title, which restoring carries over.
TEST_F(JobLimitsTest, JobsSharingAWorkProcessEachHearOnlyOfTheirOwnFile)
{
    QList<CompressionRequest> requests;
    for (const std::string title : {"First", "Second"}) {
        const QString source = file(QStringLiteral("in/%1.pdf").arg(QString::fromStdString(title)));
        testpdfs::makeImagePdf(source, 1);
        testpdfs::rewriteWithQpdf(source, [&](QPDF &pdf, QPDFWriter &) {
            pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (" + title + ") >>")));
        });
        requests.append(requestFor(source));
    }

    const QMap<QString, JobOutcome> outcomes = runBatch(requests, 1);

    for (const CompressionRequest &request : requests) {
        const JobOutcome outcome = outcomes.value(request.sourcePath);
        EXPECT_EQ(outcome.status, JobStatus::Replaced) << reasonKeyword(outcome.reason).toStdString();
        QPDF result;
        result.processFile(QFile::encodeName(request.sourcePath).constData());
        EXPECT_EQ(result.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(),
                  QFileInfo(request.sourcePath).baseName().toStdString());
    }
}

TEST_F(JobLimitsTest, StoppingEndsAWorkProcessAtOnce)
{
    const QString source = file(QStringLiteral("in/a.pdf"));
    testpdfs::makeImagePdf(source, 1);
    CompressionRequest request = requestFor(source);
    request.pdfWorker = standIn("hang", "check"); // the default time limit is far off

    std::stop_source stopper;
    JobOutcome outcome;
    const std::atomic<bool> deleteSource{true};
    QThread *worker = QThread::create([&] { outcome = compressFile(request, deleteSource, stopper.get_token()); });
    worker->start();
    QTest::qWait(500);
    stopper.request_stop();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;

    EXPECT_EQ(outcome.status, JobStatus::Cancelled);
    EXPECT_EQ(entriesOf(file(QStringLiteral("in"))), QStringList{QStringLiteral("a.pdf")});
}

TEST_F(JobLimitsTest, AGhostscriptRunPastItsTimeIsEnded)
{
    const QString source = file(QStringLiteral("in/a.pdf"));
    testpdfs::makeImagePdf(source, 1);
    const QByteArray original = readFile(source);
    CompressionRequest request = requestFor(source);
    request.ghostscript = testfiles::writeStandInGhostscript(file(QStringLiteral("bin")), "exec sleep 60");
    request.ghostscriptTime = {std::chrono::seconds(1), {}, {}};
    const std::atomic<bool> deleteSource{true};

    const JobOutcome outcome = compressFile(request, deleteSource, {});

    EXPECT_EQ(outcome.status, JobStatus::Failed);
    EXPECT_EQ(outcome.reason, JobReason::TimedOut);
    EXPECT_EQ(readFile(source), original);
    EXPECT_EQ(entriesOf(file(QStringLiteral("in"))), QStringList{QStringLiteral("a.pdf")});
    EXPECT_EQ(entriesOf(temp()), QStringList());
}

// qpdf parses no object nested more than 500 deep: it reads such an object as null, and a result
// written from it would lose the note.
TEST_F(JobLimitsTest, ASourcePartlyUnreadableToQpdfIsKept)
{
    const QString source = file(QStringLiteral("in/note.pdf"));
    const QByteArray deep = QByteArray("<< /Next ").repeated(600) + "1" + QByteArray(" >>").repeated(600);
    testpdfs::makeTinyPdfWith(source, {}, "/Annots [5 0 R]",
                              {"<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Check) /Data 6 0 R >>", deep});
    const QByteArray original = readFile(source);
    const std::atomic<bool> deleteSource{true};
    CompressionRequest request = requestFor(source);
    request.alwaysRunGhostscript = true; // the loss shows when the result is restored

    const JobOutcome outcome = compressFile(request, deleteSource, {});

    EXPECT_EQ(outcome.status, JobStatus::KeptAsItWas);
    EXPECT_EQ(outcome.reason, JobReason::CannotRestore);
    EXPECT_EQ(readFile(source), original);
}

// A large document's work process ends once it has answered the restoring, rather than free the
// documents: the job still gets its answer, and the slot's next job a process of its own.
TEST_F(JobLimitsTest, ALargeDocumentsWorkProcessEndsAfterItsRestoring)
{
    const QString large = file(QStringLiteral("in/large.pdf"));
    testpdfs::makeImagePdf(large, 1);
    testpdfs::rewriteWithQpdf(large, [](QPDF &pdf, QPDFWriter &) {
        QPDFPageDocumentHelper pages(pdf);
        for (int page = 0; page < pagesOfALargeDocument; ++page)
            pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(
                              QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"))),
                          false);
    });
    const QString after = file(QStringLiteral("in/after.pdf"));
    testpdfs::makeImagePdf(after, 1);

    const QMap<QString, JobOutcome> outcomes = runBatch({requestFor(large), requestFor(after)}, 1);

    EXPECT_EQ(outcomes.value(large).status, JobStatus::Replaced) << reasonKeyword(outcomes.value(large).reason).toStdString();
    EXPECT_EQ(testpdfs::pageCountOf(large), pagesOfALargeDocument + 1);
    EXPECT_EQ(outcomes.value(after).status, JobStatus::Replaced) << reasonKeyword(outcomes.value(after).reason).toStdString();
}

TEST_F(JobLimitsTest, SurveysOfManyFilesComeFromOneWorkProcess)
{
    const QString pages = file(QStringLiteral("three.pdf"));
    testpdfs::makeTextPdf(pages, 3);
    const QString images = file(QStringLiteral("images.pdf"));
    testpdfs::makeImagePdf(images, 2);
    const QString notPdf = file(QStringLiteral("notes.pdf"));
    testfiles::writeFile(notPdf, "not a PDF");

    PdfWorkerSlot slot;
    const std::vector<std::optional<SourceSurvey>> surveys =
        objectSurveysOf({pages, notPdf, file(QStringLiteral("gone.pdf")), images}, slot);

    EXPECT_EQ(pageCountsOf(surveys), (std::vector<std::optional<int>>{3, std::nullopt, std::nullopt, 2}));
    ASSERT_TRUE(surveys[0] && surveys[3]);
    EXPECT_EQ(surveys[0]->fileBytes, QFileInfo(pages).size());
    EXPECT_FALSE(surveys[0]->fonts.empty());
    EXPECT_EQ(surveys[3]->images.size(), 2u);
    EXPECT_FALSE(surveys[3]->contentRead) << "no page's content is read before the runs";
}

// The survey asks in parts; a stand-in that crashes on its process's second survey shows whether
// the second part was asked of the first part's process, and that the crash costs only that file.
TEST_F(JobLimitsTest, PartsOfASurveyShareTheSlotsWorkProcess)
{
    const QString pages = file(QStringLiteral("three.pdf"));
    testpdfs::makeTextPdf(pages, 3);
    const QString crashesOnSecond = standIn("crash", "survey", "2");
    PdfWorkerSlot slot;

    const auto first = objectSurveysOf({pages}, slot, {}, crashesOnSecond);
    const auto second = objectSurveysOf({pages, pages}, slot, {}, crashesOnSecond);

    EXPECT_EQ(pageCountsOf(first), (std::vector<std::optional<int>>{3}));
    EXPECT_EQ(pageCountsOf(second), (std::vector<std::optional<int>>{std::nullopt, 3}));
}

// The batch's end waits for its survey of the files, so a file that hangs the survey must not
// hold it up.
TEST_F(JobLimitsTest, StoppingEndsASurveyAtOnce)
{
    const QString pages = file(QStringLiteral("three.pdf"));
    testpdfs::makeTextPdf(pages, 3);
    std::stop_source stopper;
    std::vector<std::optional<int>> counts;
    QThread *survey = QThread::create([&] {
        PdfWorkerSlot slot;
        counts = pageCountsOf(objectSurveysOf({pages, pages}, slot, stopper.get_token(), standIn("hang", "survey")));
    });
    survey->start();
    QTest::qWait(500);
    stopper.request_stop();
    ASSERT_TRUE(survey->wait(10000));
    delete survey;

    EXPECT_EQ(counts, (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
}

} // namespace
