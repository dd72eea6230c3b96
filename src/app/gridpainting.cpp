// The file list's grid paints every cell through one callback.
#include "gridpainting.h"

#include <QPainter>

namespace tarvelo {

GridCellDelegate::GridCellDelegate(CellPainter painter, QObject *parent)
    : QStyledItemDelegate(parent), m_painter(std::move(painter))
{
}

void GridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // No focus rectangle and no selection colour: the chosen row is the list's only highlight.
    m_painter(painter, index.column(), gridRowOf(index.row()), option.rect);
}

GridHeaderView::GridHeaderView(CellPainter painter, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_painter(std::move(painter))
{
}

void GridHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    m_painter(painter, logicalIndex, headerRow, rect);
    // The header's frame: the same lines as between the data cells.
    painter->save();
    painter->setPen(QColor(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, nullptr, this))));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->restore();
}

} // namespace tarvelo
