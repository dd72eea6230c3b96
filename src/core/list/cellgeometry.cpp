// Where the file list paints a cell's text.
#include "list/cellgeometry.h"

namespace tarvelo {

namespace {

constexpr int pathLeftMargin = 4;
constexpr int pathTopMargin = 2;
constexpr int sizeRightMargin = 4;

// The cell's edges as the grid counts them: right and bottom lie just outside the cell.
int outerRight(const QRect &cell) { return cell.x() + cell.width(); }
int outerBottom(const QRect &cell) { return cell.y() + cell.height(); }

int centredTop(const QRect &cell, int textHeight)
{
    return cell.top() + ((outerBottom(cell) - cell.top()) - textHeight) / 2;
}

} // namespace

QPoint cellTextOrigin(CellKind kind, const QRect &cell, const QSize &textSize)
{
    switch (kind) {
    case CellKind::Header:
        return {cell.left() + ((outerRight(cell) - cell.left()) - textSize.width()) / 2,
                centredTop(cell, textSize.height())};
    case CellKind::Size:
        return {outerRight(cell) - textSize.width() - sizeRightMargin, centredTop(cell, textSize.height())};
    case CellKind::Path:
        break;
    }
    return {cell.left() + pathLeftMargin, cell.top() + pathTopMargin};
}

CellKind cellKindAt(int gridRow, int column)
{
    if (gridRow == 0)
        return CellKind::Header;
    return column == 0 ? CellKind::Path : CellKind::Size;
}

} // namespace tarvelo
