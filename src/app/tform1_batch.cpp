// The main window's batch: "圧縮実行" starts one job per listed file that is not done yet, the
// rows and the progress bar follow each job page by page, "中止" stops the batch, and its end is
// announced with what it achieved.
#include "tform1.h"

#include "batch/compressjob.h"
#include "desktop.h"
#include "files/sourcefiles.h"
#include "ghostscript/ghostscript.h"
#include "list/sizetext.h"

#include <QCloseEvent>

#include <algorithm>

using namespace tarvelo;

namespace {

const QString startText = QStringLiteral("圧縮実行");
const QString stopText = QStringLiteral("中止");
const QString compressingText = QStringLiteral("圧縮中…");
const QString readingText = QStringLiteral("読込中…");
const QString stoppedText = QStringLiteral("中止");
const QString allDoneText = QStringLiteral("すべての圧縮処理が完了しました");
const QString batchStoppedText = QStringLiteral("圧縮を中止しました");
const QString stopToExitText = QStringLiteral("圧縮中です。中止して終了しますか？");

// The progress bar counts each file in this many steps, so that pages move it.
constexpr int progressStepsPerFile = 100;
// Often enough to look live, rarely enough that 10 busy workers cost the window nothing.
constexpr int pageProgressIntervalMs = 100;

// Ghostscript reads the whole document before its first page, which for a long file takes long
// enough to be taken for a hang without a word of its own.
QString runningText(PageProgress pages)
{
    if (pages.page == 0)
        return readingText;
    if (pages.pageCount == 0)
        return compressingText;
    return compressingText + QStringLiteral(" %1/%2").arg(pages.page).arg(pages.pageCount);
}

// The share of a file that its pages done stand for: a page counts once Ghostscript moves on.
double shareDone(PageProgress pages)
{
    return pages.pageCount > 0 && pages.page > 0 ? double(pages.page - 1) / pages.pageCount : 0.0;
}

} // namespace

// Ends a running batch before the window goes: waiting jobs are dropped, running Ghostscript
// processes are ended and their scratch files removed, and no worker outlives the window.
void TForm1::FormDestroy()
{
    FBatch.reset();
}

void TForm1::Button2Click()
{
    if (FBatch)
        stopBatch();
    else
        startBatch();
}

void TForm1::startBatch()
{
    if (RowCount() == 1)
        return;
    Panel1->hide();
    bool isNumber = false;
    const int MaxThreads = ComboBox2->currentText().toInt(&isNumber);
    if (!isNumber || MaxThreads < 1)
        throw std::runtime_error("スレッド数が選択されていません。");
    const QString Setting = pdfSettingsFor(ComboBox1->currentIndex());
    const QList<BatchJob> jobs = jobsForListedFiles();
    if (jobs.isEmpty())
        return;
    FTotalJobs = static_cast<int>(jobs.size());
    FCompletedJobs = 0;
    FRunningJobsShare = 0;
    FStopRequested = false;
    FTally = {};
    ProgressBar1->setMinimum(0);
    ProgressBar1->setMaximum(FTotalJobs * progressStepsPerFile);
    ProgressBar1->setValue(0);

    const QString ghostscript = FGhostscriptPath;
    const std::atomic<bool> &deleteSource = FDeleteSource;
    JobProgressBoard &pageBoard = FPageBoard;
    FBatch = std::make_unique<CompressionBatch>(
        jobs, MaxThreads,
        [ghostscript, Setting, &deleteSource, &pageBoard](const BatchJob &job, std::stop_token stop, JobSlot &slot) {
            CompressionRequest request{ghostscript, Setting, job.sourcePath};
            request.earlierRuns = &RunMemory::ofThisUser();
            return compressFile(request, deleteSource, stop, slot,
                                [&pageBoard, id = job.id](PageProgress pages) { pageBoard.post(id, pages); });
        });
    connect(FBatch.get(), &CompressionBatch::jobStarted, this, &TForm1::UpdateGridStart);
    connect(FBatch.get(), &CompressionBatch::jobFinished, this, &TForm1::UpdateGridDone);
    connect(FBatch.get(), &CompressionBatch::finished, this, &TForm1::endBatch);
    FBatchClock.start();
    FProgressTimer.start(pageProgressIntervalMs);
    FBatch->start();
    updateStartButton();
}

// Running jobs end within moments; one that is already putting its result in place finishes
// that step, so no source is ever left half-replaced.
void TForm1::stopBatch()
{
    FStopRequested = true;
    FBatch->requestStop();
    updateStartButton();
}

// Nothing is announced: the program is ending. Every Ghostscript run is over and every scratch file
// gone when this returns, and a job that was putting its result in the source's place finished
// that first.
void TForm1::stopBatchAndWait()
{
    if (!FBatch)
        return;
    stopBatch();
    FBatch.reset();
}

// Closing the window ends a running batch; the person says first whether that is meant.
bool TForm1::mayEndBatchToExit()
{
    return !FBatch || FStopRequested || FDesktop.askYesNo(this, QStringLiteral("確認"), stopToExitText);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (mayEndBatchToExit())
        event->accept();
    else
        event->ignore();
}

// Rows whose files are done are left out: a finished list is not compressed twice, and a stopped
// one goes on with the files it did not reach. Rows that lead to one file (through links) make
// one job, and each of them shows its outcome.
QList<BatchJob> TForm1::jobsForListedFiles()
{
    FJobRows.clear();
    QList<int> listRows;
    QStringList paths;
    for (int listRow = 0; listRow < FFileList.rowCount(); ++listRow) {
        if (!FFileList.isDoneAt(listRow)) {
            listRows.append(listRow);
            paths.append(FFileList.pathAt(listRow));
        }
    }
    QList<BatchJob> jobs;
    for (const SameFileRows &file : groupBySameFile(paths)) {
        const quint64 id = static_cast<quint64>(jobs.size());
        JobRow &job = FJobRows[id];
        for (const int index : file.rows)
            job.resultCells.append(QPersistentModelIndex(FFileList.index(listRows[index], FileListModel::ResultColumn)));
        job.sizeBefore = FFileList.sizeAt(listRows[file.rows.first()]);
        jobs.append({id, file.path, job.sizeBefore});
    }
    return jobs;
}

bool TForm1::JobRow::isListed() const
{
    return std::any_of(resultCells.begin(), resultCells.end(), [](const QPersistentModelIndex &cell) { return cell.isValid(); });
}

void TForm1::showOnRows(const JobRow &job, void (FileListModel::*show)(int, const QString &), const QString &text)
{
    for (const QPersistentModelIndex &cell : job.resultCells) {
        if (cell.isValid())
            (FFileList.*show)(cell.row(), text);
    }
}

void TForm1::UpdateGridStart(quint64 jobId)
{
    const auto job = FJobRows.constFind(jobId);
    if (job != FJobRows.cend())
        showOnRows(*job, &FileListModel::setResultAt, runningText(job->pages));
}

void TForm1::UpdateGridDone(quint64 jobId, const JobOutcome &outcome)
{
    const JobRow job = FJobRows.take(jobId);
    FTally.count(outcome, job.sizeBefore);
    FRunningJobsShare -= shareDone(job.pages);
    // A stopped job is not progress: the bar shows the files that were done.
    if (outcome.status == JobStatus::Cancelled) {
        showOnRows(job, &FileListModel::setResultAt, stoppedText);
        return;
    }
    showOnRows(job, &FileListModel::setOutcomeAt,
               outcome.status == JobStatus::Replaced ? formatSizeText(outcome.newSize, FThousandsSeparator)
                                                     : reasonText(outcome.reason));
    showOnRows(job, &FileListModel::setNoteAt, reasonExplanation(outcome.reason));
    ++FCompletedJobs;
}

void TForm1::showPageProgress()
{
    const QHash<quint64, PageProgress> posted = FPageBoard.collect();
    for (auto report = posted.cbegin(); report != posted.cend(); ++report) {
        // A report may come after its job has ended; the outcome stands.
        const auto job = FJobRows.find(report.key());
        if (job == FJobRows.end())
            continue;
        FRunningJobsShare += shareDone(report.value()) - shareDone(job->pages);
        job->pages = report.value();
        showOnRows(*job, &FileListModel::setResultAt, runningText(job->pages));
    }
    showBatchProgress();
}

void TForm1::showBatchProgress()
{
    ProgressBar1->setValue(qRound((FCompletedJobs + FRunningJobsShare) * progressStepsPerFile));
}

void TForm1::dropJobsOfRemovedRows()
{
    if (!FBatch)
        return;
    for (auto job = FJobRows.begin(); job != FJobRows.end();) {
        // A job already running still reports, and its report still counts.
        if (!job->isListed() && FBatch->dropJob(job.key())) {
            --FTotalJobs;
            ++FTally.unprocessed;
            job = FJobRows.erase(job);
        } else {
            ++job;
        }
    }
    ProgressBar1->setMaximum(FTotalJobs * progressStepsPerFile);
}

void TForm1::endBatch()
{
    // The batch emits this as its last act; it may only be destroyed once control has left it.
    CompressionBatch *finishedBatch = FBatch.release();
    finishedBatch->setParent(this);
    finishedBatch->deleteLater();
    RunMemory::ofThisUser().flush();
    FProgressTimer.stop();
    FPageBoard.collect();
    markUnfinishedJobsStopped();
    showBatchProgress();
    updateStartButton();
    const bool anyFailed = FTally.failed > 0;
    FDesktop.showMessage(this, anyFailed ? QMessageBox::Warning : QMessageBox::Information,
                         anyFailed ? QStringLiteral("警告") : QStringLiteral("情報"), completionText());
}

// Jobs that a stop dropped before they began never report.
void TForm1::markUnfinishedJobsStopped()
{
    for (const JobRow &job : std::as_const(FJobRows)) {
        ++FTally.unprocessed;
        showOnRows(job, &FileListModel::setResultAt, stoppedText);
    }
    FJobRows.clear();
}

QString TForm1::completionText() const
{
    QStringList lines{FStopRequested ? batchStoppedText : allDoneText};
    if (const QString counts = countsLine(FTally); !counts.isEmpty())
        lines.append(counts);
    lines.append(savingLine(FTally, std::chrono::milliseconds(FBatchClock.elapsed()), FThousandsSeparator));
    return lines.join(u'\n');
}

// While a batch runs the start button stops it. Otherwise it starts only what there is to do: an
// empty list, or one whose files are all done, has nothing until rows arrive.
void TForm1::updateStartButton()
{
    Button2->setText(FBatch ? stopText : startText);
    Button2->setEnabled(!FGhostscriptPath.isEmpty() && (FBatch ? !FStopRequested : FFileList.hasRowsNotDone()));
}
