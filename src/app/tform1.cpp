// The main window: start-up, intake of dropped files, the settings and the exit button.
#include "tform1.h"

#include "desktop.h"
#include "errorreport.h"
#include "gridpainting.h"
#include "cellgeometry.h"
#include "compressjob.h"
#include "foldersearch.h"
#include "ghostscript.h"
#include "inifile.h"
#include "settings.h"
#include "sizetext.h"

#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QPainter>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

using namespace tarvelo;

namespace {

constexpr int pathColumnWidth = 608;
constexpr int sizeColumnWidth = 100;
constexpr int resultColumnWidth = 100;

const QColor selectionBackground(0x00, 0x00, 0xFF);
const QColor selectionText(0xFF, 0xFF, 0xFF);
const QColor normalBackground(0xFF, 0xFF, 0xFF);
const QColor normalText(0x00, 0x00, 0x00);

const QString compressingText = QStringLiteral("圧縮中…");
const QString keptAsItWasText = QStringLiteral("元のまま");
const QString allDoneText = QStringLiteral("すべての圧縮処理が完了しました");

const QString ghostscriptMissingText = QStringLiteral(
    "Ghostscriptがインストールされていません。\nマニュアルを参考にインストールを行ってください。");

// Local paths of what is being dragged; anything that is not a local file is no drop for us.
QStringList droppedPaths(const QMimeData *mime)
{
    QStringList paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths;
}

// Selects an item by index; -1 clears the selection and any other value is ignored.
void applyItemIndex(QComboBox *box, int index)
{
    if (index >= -1 && index < box->count())
        box->setCurrentIndex(index);
}

// Labels grow with their text; one that would run into the box beside it grows leftwards.
void fitLabelBeside(QLabel *label, const QWidget *box)
{
    label->adjustSize();
    const int gap = 2;
    if (label->geometry().right() + gap >= box->x())
        label->move(box->x() - gap - label->width(), label->y());
}

// A centred one-line caption that would be cut, or whose text would slip under a child
// covering the caption's left part (the drop picture), is drawn a little smaller instead.
void shrinkFontToFit(QLabel *label, int coveredLeftWidth = 0)
{
    constexpr qreal smallestPointSize = 6;
    const QString text = label->text();
    const QString leadingBlanks = text.left(text.size() - QStringView(text).trimmed().size());
    const int available = label->contentsRect().width();
    const auto fits = [&](const QFont &font) {
        const QFontMetrics metrics(font);
        const int textWidth = metrics.horizontalAdvance(text);
        const int textLeft = (available - textWidth) / 2 + metrics.horizontalAdvance(leadingBlanks);
        return textWidth <= available && textLeft >= coveredLeftWidth;
    };
    QFont font = label->font();
    while (!fits(font) && font.pointSizeF() > smallestPointSize)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
}

qint64 fileSizeOrUnknown(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

} // namespace

SystemContext SystemContext::fromProcess()
{
    return {settingsFilePath(platformSettingsHome(), QCoreApplication::applicationFilePath(),
                             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
            qEnvironmentVariable("PATH"), QDir::toNativeSeparators(QDir::currentPath())};
}

TForm1::TForm1(const SystemContext &context, Desktop &desktop, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      FContext(context),
      FDesktop(desktop),
      FFileList(platformPathCase()),
      PopupMenu1(new QMenu(this)),
      FThousandsSeparator(thousandsSeparatorOf(QLocale::system()))
{
    preferJapaneseFont();
    setupUi(this);
    fitTextsToTheirPlaces();
    setFixedSize(size());
    move(455, 268);
    setUpGrid();
    connectHandlers();
    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
}

// Ends a running batch before the window goes: waiting jobs are dropped, running Ghostscript
// processes are ended and their scratch files removed, and no worker outlives the window.
void TForm1::FormDestroy()
{
    FBatch.reset();
}

// Without a Japanese face first, kanji may be drawn from a Chinese variant of the font.
void TForm1::preferJapaneseFont()
{
    QFont japanese = font();
    japanese.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Yu Gothic UI"),
                          QStringLiteral("Meiryo UI"), japanese.family()});
    setFont(japanese);
}

// The stored sizes suit the designer's font; the fonts on this desktop may be wider.
void TForm1::fitTextsToTheirPlaces()
{
    fitLabelBeside(Label1, ComboBox1);
    fitLabelBeside(Label3, Edit2);
    fitLabelBeside(Label4, ComboBox2);
    CheckBox1->adjustSize();
    shrinkFontToFit(Panel5);
    shrinkFontToFit(Panel6, Image1->geometry().right() + 1);
    shrinkFontToFit(Panel7);
}

void TForm1::setUpGrid()
{
    const CellPainter paintCell = [this](QPainter *canvas, int column, int gridRow, const QRect &cell) {
        StringGrid1PrepareCanvas(canvas, column, gridRow);
        StringGrid1DrawCell(canvas, column, gridRow, cell);
    };
    auto *header = new GridHeaderView(paintCell, StringGrid1);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultSectionSize(sizeColumnWidth);
    StringGrid1->setHorizontalHeader(header);
    StringGrid1->setItemDelegate(new GridCellDelegate(paintCell, StringGrid1));
    StringGrid1->setModel(&FFileList);
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1->addAction(MenuItem1);
    // Presses reach the handler before the grid reacts to them, as on the header.
    StringGrid1->viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);
}

void TForm1::connectHandlers()
{
    connect(Button2, &QPushButton::clicked, this, [this] { runReportingErrors([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { runReportingErrors([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { runReportingErrors([this] { Button4Click(); }); });
    connect(MenuItem1, &QAction::triggered, this, [this] { runReportingErrors([this] { MenuItem1Click(); }); });
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &position) { PopupMenu1->popup(StringGrid1->mapToGlobal(position)); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool checked) { FDeleteSource.store(checked); });
    // However rows leave the list, a job whose row is gone must not start.
    connect(&FFileList, &QAbstractItemModel::rowsRemoved, this, &TForm1::dropJobsOfRemovedRows);
    connect(&FFileList, &QAbstractItemModel::modelReset, this, &TForm1::dropJobsOfRemovedRows);
    // activated, unlike currentIndexChanged, fires only for the user's own choice.
    connect(ComboBox1, &QComboBox::activated, this, [this] { runReportingErrors([this] { ComboBox1Change(); }); });
}

void TForm1::FormCreate()
{
    Ini_Read();
    setAcceptDrops(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    StringGrid1->setColumnWidth(FileListModel::PathColumn, pathColumnWidth);
    StringGrid1->setColumnWidth(FileListModel::SizeColumn, sizeColumnWidth);
    StringGrid1->setColumnWidth(FileListModel::ResultColumn, resultColumnWidth);
    FFileList.setHeaderTexts({QStringLiteral("ファイル名"), QStringLiteral("現サイズ"), QStringLiteral("圧縮サイズ")});
    if (!GhostscriptExists()) {
        Button2->setEnabled(false);
        // The window is not shown yet, so the warning stands on its own.
        FDesktop.showMessage(nullptr, QMessageBox::Critical, QStringLiteral("Tarvelo"), ghostscriptMissingText);
    }
}

void TForm1::Ini_Read()
{
    WindowSettings settings;
    try {
        settings = readWindowSettings(IniDocument::load(FContext.settingsFile));
    } catch (const std::exception &) {
        // An unreadable file must not stop the window from opening: the defaults apply.
    }
    applyItemIndex(ComboBox1, settings.presetIndex);
    applyItemIndex(ComboBox2, settings.threadLimitIndex);
    CheckBox1->setChecked(settings.deleteSource);
    FDeleteSource.store(settings.deleteSource);
    showExpectedRatio();
}

void TForm1::Ini_Write()
{
    // Loading first carries every other line of the file over; an unreadable file throws
    // here rather than being replaced by the three entries alone.
    IniDocument document = IniDocument::load(FContext.settingsFile);
    writeWindowSettings(document, {ComboBox1->currentIndex(), ComboBox2->currentIndex(), CheckBox1->isChecked()});
    document.save(FContext.settingsFile);
}

void TForm1::Button3Click()
{
    Ini_Write();
    QCoreApplication::quit();
}

void TForm1::ComboBox1Change()
{
    showExpectedRatio();
}

void TForm1::showExpectedRatio()
{
    if (const QualityPreset *preset = presetAt(ComboBox1->currentIndex()))
        Edit1->setText(QString::fromUtf16(preset->expectedRatio));
}

bool TForm1::GhostscriptExists()
{
    FGhostscriptPath = findGhostscript(FContext.pathVariable, FContext.currentDirectory,
                                       currentGhostscriptPlatform(), isExistingFile);
    return !FGhostscriptPath.isEmpty();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    // A copy, never a move: the source application must not delete what it dragged here.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    runReportingErrors([&] { FormDropFiles(paths); });
}

void TForm1::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        FThousandsSeparator = thousandsSeparatorOf(QLocale::system());
    QWidget::changeEvent(event);
}

void TForm1::FormDropFiles(const QStringList &FileNames)
{
    // A list whose first job has started or finished is replaced, not extended.
    if (FFileList.rowCount() > 0 && !FFileList.resultAt(0).isEmpty())
        FFileList.clear();
    const bool wasEmpty = FFileList.rowCount() == 0;
    {
        FileListModel::BulkAppend oneRelayout(FFileList);
        for (const QString &Path : FileNames) {
            if (QFileInfo(Path).isDir())
                AddPDFsFromFolder(Path);
            else if (hasPdfExtension(Path))
                AddFileToGrid(Path);
        }
    }
    if (wasEmpty)
        setRow(1);
    Edit2->setText(QString::number(FFileList.rowCount()));
    ProgressBar1->setValue(0);
    if (FFileList.rowCount() > 0)
        Panel1->hide();
}

void TForm1::AddPDFsFromFolder(const QString &AFolder)
{
    const QStringList Files = findPdfFiles(AFolder, platformFolderSearchOptions());
    for (const QString &file : Files)
        AddFileToGrid(file);
}

void TForm1::AddFileToGrid(const QString &AFile)
{
    if (IsAlreadyAdded(AFile))
        return;
    FFileList.append(AFile, formatSizeText(fileSizeOrUnknown(AFile), FThousandsSeparator));
}

bool TForm1::IsAlreadyAdded(const QString &AFile) const
{
    return FFileList.contains(AFile);
}

int TForm1::RowCount() const
{
    return gridRowOf(FFileList.rowCount());
}

int TForm1::Row() const
{
    const QModelIndex current = StringGrid1->currentIndex();
    return current.isValid() ? gridRowOf(current.row()) : headerRow;
}

// Like the grid's own cursor: never on the header while files are listed, never past the end.
void TForm1::setRow(int gridRow)
{
    if (RowCount() == 1)
        return;
    const int limited = std::clamp(gridRow, 1, RowCount() - 1);
    const int column = std::max(StringGrid1->currentIndex().column(), 0);
    StringGrid1->setCurrentIndex(FFileList.index(listRowOf(limited), column));
}

QString TForm1::gridCell(int column, int gridRow) const
{
    if (gridRow == headerRow)
        return FFileList.headerData(column, Qt::Horizontal).toString();
    return FFileList.index(listRowOf(gridRow), column).data().toString();
}

// X and Y are in the grid's own coordinates, header included. A point below the last row
// gives the last row, a point right of the last column the last column.
void TForm1::hitTest(int X, int Y, int &Col, int &Row) const
{
    const QHeaderView *header = StringGrid1->horizontalHeader();
    const QPoint inViewport = StringGrid1->viewport()->mapFrom(StringGrid1, QPoint(X, Y));
    const int column = StringGrid1->columnAt(inViewport.x());
    Col = column < 0 ? FileListModel::ColumnCount - 1 : column;
    if (header->geometry().contains(X, Y)) {
        Row = headerRow;
        return;
    }
    const int listRow = StringGrid1->rowAt(inViewport.y());
    Row = listRow < 0 ? RowCount() - 1 : gridRowOf(listRow);
}

void TForm1::repaintGrid()
{
    StringGrid1->viewport()->update();
    StringGrid1->horizontalHeader()->viewport()->update();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    const bool onGrid = watched == StringGrid1->viewport() || watched == StringGrid1->horizontalHeader()->viewport();
    if (!onGrid)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        const QPoint inGrid = static_cast<QWidget *>(watched)->mapTo(StringGrid1, press->position().toPoint());
        runReportingErrors([&] { StringGrid1MouseDown(press->button(), inGrid.x(), inGrid.y()); });
        if (press->button() != Qt::LeftButton)
            return true; // only the left button moves the grid's cursor
        int Col = 0;
        int Row = 0;
        hitTest(inGrid.x(), inGrid.y(), Col, Row);
        if (watched == StringGrid1->viewport() && StringGrid1->rowAt(press->position().toPoint().y()) < 0)
            setRow(Row); // below the last row: the grid's cursor goes to the last row
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            runReportingErrors([this] { StringGrid1DblClick(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::StringGrid1MouseDown(Qt::MouseButton Button, int X, int Y)
{
    int Col = 0;
    int Row = 0;
    hitTest(X, Y, Col, Row);
    if (Row > 0) {
        SelectedRow = Row;
        repaintGrid();
    }
    if (Button == Qt::RightButton)
        setRow(Row);
}

void TForm1::MenuItem1Click()
{
    if (SelectedRow <= 0 || SelectedRow >= RowCount())
        return;
    const int cursorRow = Row();
    FFileList.removeFileAt(listRowOf(SelectedRow));
    setRow(cursorRow);
    Edit2->setText(QString::number(RowCount() - 1));
}

void TForm1::Button4Click()
{
    FFileList.clear();
    ProgressBar1->setValue(0);
    Edit2->setText(QStringLiteral("0"));
    Panel1->show();
}

void TForm1::StringGrid1DblClick()
{
    if (Row() == headerRow)
        return;
    const QString FileName = gridCell(FileListModel::PathColumn, Row());
    if (isExistingFile(FileName))
        FDesktop.openDocument(FileName);
}

void TForm1::StringGrid1PrepareCanvas(QPainter *canvas, int, int aRow)
{
    const bool chosen = SelectedRow == aRow;
    canvas->setBrush(chosen ? selectionBackground : normalBackground);
    canvas->setPen(chosen ? selectionText : normalText);
}

void TForm1::StringGrid1DrawCell(QPainter *canvas, int aCol, int aRow, const QRect &aRect)
{
    const QString s = gridCell(aCol, aRow);
    QFont font = StringGrid1->font();
    font.setBold(aRow == headerRow);
    const QFontMetrics metrics(font);
    const QPoint origin = cellTextOrigin(cellKindAt(aRow, aCol), aRect,
                                         QSize(metrics.horizontalAdvance(s), metrics.height()));
    canvas->save();
    canvas->setClipRect(aRect);
    canvas->fillRect(aRect, canvas->brush());
    canvas->setFont(font);
    canvas->drawText(origin.x(), origin.y() + metrics.ascent(), s);
    canvas->restore();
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

QList<BatchJob> TForm1::jobsForListedFiles()
{
    FJobRows.clear();
    QList<BatchJob> jobs;
    jobs.reserve(FFileList.rowCount());
    for (int listRow = 0; listRow < FFileList.rowCount(); ++listRow) {
        const quint64 id = static_cast<quint64>(listRow);
        const QString InFile = FFileList.pathAt(listRow);
        FJobRows.insert(id, QPersistentModelIndex(FFileList.index(listRow, FileListModel::ResultColumn)));
        jobs.append({id, InFile, QFileInfo(InFile).size()});
    }
    return jobs;
}

void TForm1::UpdateGridStart(quint64 jobId)
{
    const QPersistentModelIndex row = FJobRows.value(jobId);
    if (row.isValid())
        FFileList.setResultAt(row.row(), compressingText);
}

void TForm1::UpdateGridDone(quint64 jobId, const JobOutcome &outcome)
{
    FKeptJobs += outcome.status == JobStatus::KeptAsItWas;
    FFailedJobs += outcome.status == JobStatus::Failed;
    const QPersistentModelIndex row = FJobRows.take(jobId);
    if (row.isValid()) {
        const QString text = outcome.status == JobStatus::Replaced      ? formatSizeText(outcome.newSize, FThousandsSeparator)
                             : outcome.status == JobStatus::KeptAsItWas ? keptAsItWasText
                                                                         : outcome.reason;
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
        if (job.value().isValid()) {
            ++job;
            continue;
        }
        // A job already running still reports, and its report still counts.
        if (FBatch->dropJob(job.key())) {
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
