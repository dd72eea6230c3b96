// The main window's batch: "圧縮実行" starts one job per listed file, the rows show each job's
// progress and outcome, and the end of the batch is announced.
#include "tform1.h"

#include "compressjob.h"
#include "desktop.h"
#include "ghostscript.h"
#include "sizetext.h"
#include "sourcefiles.h"

#include <algorithm>

using namespace tarvelo;

namespace {

const QString compressingText = QStringLiteral("圧縮中…");
const QString allDoneText = QStringLiteral("すべての圧縮処理が完了しました");

} // namespace

// Ends a running batch before the window goes: waiting jobs are dropped, running Ghostscript
// processes are ended and their scratch files removed, and no worker outlives the window.
void TForm1::FormDestroy()
{
    FBatch.reset();
}

void TForm1::Button2Click()
{
    if (RowCount() == 1 || FBatch)
        return;
    Panel1->hide();
    bool isNumber = false;
    const int MaxThreads = ComboBox2->currentText().toInt(&isNumber);
    if (!isNumber || MaxThreads < 1)
        throw std::runtime_error("スレッド数が選択されていません。");
    const QString Setting = pdfSettingsFor(ComboBox1->currentIndex());
    const QList<BatchJob> jobs = jobsForListedFiles();
    FTotalJobs = static_cast<int>(jobs.size());
    FCompletedJobs = FKeptJobs = FFailedJobs = 0;
    ProgressBar1->setMinimum(0);
    ProgressBar1->setMaximum(FTotalJobs);
    ProgressBar1->setValue(0);

    const QString ghostscript = FGhostscriptPath;
    const std::atomic<bool> &deleteSource = FDeleteSource;
    FBatch = std::make_unique<CompressionBatch>(
        jobs, MaxThreads, [ghostscript, Setting, &deleteSource](const BatchJob &job, std::stop_token stop) {
            return compressFile({ghostscript, Setting, job.sourcePath}, deleteSource, stop);
        });
    connect(FBatch.get(), &CompressionBatch::jobStarted, this, &TForm1::UpdateGridStart);
    connect(FBatch.get(), &CompressionBatch::jobFinished, this, &TForm1::UpdateGridDone);
    connect(FBatch.get(), &CompressionBatch::finished, this, &TForm1::endBatch);
    Button2->setEnabled(false);
    FBatch->start();
}

// Rows that lead to one file (through links) make one job, and each of them shows its outcome.
QList<BatchJob> TForm1::jobsForListedFiles()
{
    FJobRows.clear();
    QStringList paths;
    for (int listRow = 0; listRow < FFileList.rowCount(); ++listRow)
        paths.append(FFileList.pathAt(listRow));
    QList<BatchJob> jobs;
    for (const SameFileRows &file : groupBySameFile(paths)) {
        const quint64 id = static_cast<quint64>(jobs.size());
        QList<QPersistentModelIndex> &rows = FJobRows[id];
        for (const int listRow : file.rows)
            rows.append(QPersistentModelIndex(FFileList.index(listRow, FileListModel::ResultColumn)));
        jobs.append({id, file.path, FFileList.sizeAt(file.rows.first())});
    }
    return jobs;
}

void TForm1::UpdateGridStart(quint64 jobId)
{
    for (const QPersistentModelIndex &row : FJobRows.value(jobId)) {
        if (row.isValid())
            FFileList.setResultAt(row.row(), compressingText);
    }
}

void TForm1::UpdateGridDone(quint64 jobId, const JobOutcome &outcome)
{
    FKeptJobs += outcome.status == JobStatus::KeptAsItWas;
    FFailedJobs += outcome.status == JobStatus::Failed;
    const QString text = outcome.status == JobStatus::Replaced ? formatSizeText(outcome.newSize, FThousandsSeparator)
                                                               : reasonText(outcome.reason);
    for (const QPersistentModelIndex &row : FJobRows.take(jobId)) {
        if (row.isValid())
            FFileList.setResultAt(row.row(), text);
    }
    ++FCompletedJobs;
    ProgressBar1->setValue(FCompletedJobs);
}

void TForm1::dropJobsOfRemovedRows()
{
    if (!FBatch)
        return;
    for (auto job = FJobRows.begin(); job != FJobRows.end();) {
        const bool anyRowListed = std::any_of(job.value().begin(), job.value().end(),
                                              [](const QPersistentModelIndex &row) { return row.isValid(); });
        // A job already running still reports, and its report still counts.
        if (!anyRowListed && FBatch->dropJob(job.key())) {
            --FTotalJobs;
            job = FJobRows.erase(job);
        } else {
            ++job;
        }
    }
    ProgressBar1->setMaximum(FTotalJobs);
}

void TForm1::endBatch()
{
    // The batch emits this as its last act; it may only be destroyed once control has left it.
    CompressionBatch *finishedBatch = FBatch.release();
    finishedBatch->setParent(this);
    finishedBatch->deleteLater();
    FJobRows.clear();
    Button2->setEnabled(!FGhostscriptPath.isEmpty());
    QString text = allDoneText;
    if (FKeptJobs > 0 || FFailedJobs > 0)
        text += QStringLiteral("\n元のまま: %1件　失敗: %2件").arg(FKeptJobs).arg(FFailedJobs);
    const bool anyFailed = FFailedJobs > 0;
    FDesktop.showMessage(this, anyFailed ? QMessageBox::Warning : QMessageBox::Information,
                         anyFailed ? QStringLiteral("警告") : QStringLiteral("情報"), text);
}
