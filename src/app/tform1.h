// The main window: the file list, the side panel with the settings, and their handlers.
#pragma once

#include "batch/batchsummary.h"
#include "batch/compressionbatch.h"
#include "batch/jobprogress.h"
#include "list/filelistmodel.h"
#include "ui_tform1.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>

class QMenu;

namespace tarvelo {
class Desktop;
}

// What the window learns from the system at start-up.
struct SystemContext
{
    QString settingsFile;
    QString pathVariable;
    QString currentDirectory;
    QString programFolder;

    static SystemContext fromProcess();
};

class TForm1 : public QWidget, private Ui::TForm1
{
    Q_OBJECT

public:
    TForm1(const SystemContext &context, tarvelo::Desktop &desktop, QWidget *parent = nullptr);
    ~TForm1() override;

    // The Ghostscript executable found at start-up; empty when none was found.
    QString ghostscriptPath() const { return FGhostscriptPath; }

    // Lists paths named on the command line, or handed over by a second start, as a drop of
    // them would; no paths change nothing.
    void listPaths(const QStringList &paths);
    // Brings the window to the front, also out of the minimised state.
    void comeForward();
    // For an end of the program that nobody can be asked about (a logout, a stop signal): a
    // running batch stops as 中止 stops it, and this returns once all its jobs have ended.
    void stopBatchAndWait();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void FormDropFiles(const QStringList &FileNames);
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void ComboBox1Change();
    void MenuItem1Click();
    void StringGrid1MouseDown(Qt::MouseButton Button, int X, int Y);
    void StringGrid1DblClick();
    void StringGrid1PrepareCanvas(QPainter *canvas, int aCol, int aRow);
    void StringGrid1DrawCell(QPainter *canvas, int aCol, int aRow, const QRect &aRect);

    void Ini_Read();
    void Ini_Write();
    bool GhostscriptExists();
    void AddFileToGrid(const QString &AFile, qint64 ASize);

    void preferJapaneseFont();
    void fitTextsToTheirPlaces();
    void connectHandlers();
    void setUpGrid();
    void setColumnWidths();

    // The batch: reports arrive by job id, and the rows of a job follow the list's edits.
    void startBatch();
    void stopBatch();
    bool mayEndBatchToExit();
    QList<tarvelo::BatchJob> jobsForListedFiles();
    void UpdateGridStart(quint64 jobId);
    void UpdateGridDone(quint64 jobId, const tarvelo::JobOutcome &outcome);
    void showPageProgress();
    void showBatchProgress();
    void dropJobsOfRemovedRows();
    void endBatch();
    void markUnfinishedJobsStopped();
    QString completionText() const;
    void updateStartButton();

    // The grid as the list's handlers count it: row 0 is the header, rows 1 and up are files.
    int RowCount() const;
    int Row() const;
    void setRow(int gridRow);
    QString gridCell(int column, int gridRow) const;
    void hitTest(int X, int Y, int &Col, int &Row) const;
    void repaintGrid();
    void showExpectedRatio();

    SystemContext FContext;
    tarvelo::Desktop &FDesktop;
    tarvelo::FileListModel FFileList;
    QMenu *PopupMenu1;
    QChar FThousandsSeparator;
    int SelectedRow = 0;
    QString FGhostscriptPath;

    // A job and the rows that show it: listed paths that lead to one file (links) make one job.
    struct JobRow
    {
        QList<QPersistentModelIndex> resultCells;
        qint64 sizeBefore = 0;
        tarvelo::PageProgress pages;

        bool isListed() const;
    };
    // setResultAt for a passing state, setOutcomeAt for the job's end.
    void showOnRows(const JobRow &job, void (tarvelo::FileListModel::*show)(int, const QString &), const QString &text);

    int FTotalJobs = 0;
    int FCompletedJobs = 0;
    double FRunningJobsShare = 0; // the running jobs' pages done, in files
    bool FStopRequested = false;
    tarvelo::BatchTally FTally;
    QElapsedTimer FBatchClock;
    // Page reports are shown at this pace, however fast they come.
    QTimer FProgressTimer;
    // Workers read the delete-source choice from here, never from the check box.
    std::atomic<bool> FDeleteSource{true};
    tarvelo::JobProgressBoard FPageBoard;
    QHash<quint64, JobRow> FJobRows; // the jobs that have not reported
    // Last, so it is stopped (its Ghostscript runs ended, its threads joined) before anything
    // its workers use is destroyed.
    std::unique_ptr<tarvelo::CompressionBatch> FBatch;
};
