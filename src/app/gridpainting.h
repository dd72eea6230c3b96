// The file list's grid paints every cell itself, through one callback for data cells and
// header cells alike, so the header row can take the selection colours like any row.
#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <functional>

class QPainter;

namespace tarvelo {

// Paints one cell: column, row as the grid counts them (0 is the header), cell rectangle.
using CellPainter = std::function<void(QPainter *canvas, int column, int gridRow, const QRect &cell)>;

// The header counts as row 0 of the grid; the list's rows are 1 and up.
constexpr int headerRow = 0;
constexpr int gridRowOf(int listRow) { return listRow + 1; }
constexpr int listRowOf(int gridRow) { return gridRow - 1; }

class GridCellDelegate : public QStyledItemDelegate
{
public:
    GridCellDelegate(CellPainter painter, QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    CellPainter m_painter;
};

class GridHeaderView : public QHeaderView
{
public:
    GridHeaderView(CellPainter painter, QWidget *parent);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    CellPainter m_painter;
};

} // namespace tarvelo
