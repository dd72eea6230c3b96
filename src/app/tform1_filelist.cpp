// The main window's file list: intake of dropped files and folders, choosing, excluding,
// clearing and opening rows, and the grid's own painting of every cell.
#include "tform1.h"

#include "desktop.h"
#include "errorreport.h"
#include "ghostscript/ghostscript.h"
#include "gridpainting.h"
#include "intake/droppedfiles.h"
#include "list/cellgeometry.h"

#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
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

const QString noOpenerText = QStringLiteral("このファイルを開くアプリケーションが見つかりません");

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

} // namespace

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

void TForm1::setColumnWidths()
{
    StringGrid1->setColumnWidth(FileListModel::PathColumn, pathColumnWidth);
    StringGrid1->setColumnWidth(FileListModel::SizeColumn, sizeColumnWidth);
    StringGrid1->setColumnWidth(FileListModel::ResultColumn, resultColumnWidth);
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

void TForm1::listPaths(const QStringList &paths)
{
    if (!paths.isEmpty())
        runReportingErrors([&] { FormDropFiles(paths); });
}

void TForm1::comeForward()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TForm1::FormDropFiles(const QStringList &FileNames)
{
    // A list whose first job has started or finished is replaced, not extended.
    if (FFileList.rowCount() > 0 && !FFileList.resultAt(0).isEmpty())
        FFileList.clear();
    const bool wasEmpty = FFileList.rowCount() == 0;
    {
        FileListModel::BulkAppend oneRelayout(FFileList);
        forEachDroppedPdf(FileNames, [this](const QString &AFile, qint64 ASize) { AddFileToGrid(AFile, ASize); });
    }
    if (wasEmpty)
        setRow(1);
    Edit2->setText(QString::number(FFileList.rowCount()));
    ProgressBar1->setValue(0);
    if (FFileList.rowCount() > 0)
        Panel1->hide();
}

void TForm1::AddFileToGrid(const QString &AFile, qint64 ASize)
{
    // A file already listed is passed over.
    FFileList.append(AFile, ASize);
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
    if (isExistingFile(FileName)) {
        // The opener may answer after the window has closed.
        FDesktop.openDocument(FileName, [window = QPointer<TForm1>(this)] {
            if (window)
                window->FDesktop.showMessage(window, QMessageBox::Warning, QStringLiteral("Tarvelo"), noOpenerText);
        });
    }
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
