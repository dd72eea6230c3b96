// Where the file list paints a cell's text: titles centred, sizes right-aligned, paths at
// the top left, each at a fixed margin from the cell's edge.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tarvelo {

enum class CellKind { Header, Path, Size };

// The top-left corner of a text of textSize inside cell. A text larger than its cell gives
// a negative difference, which halves toward zero; the painter clips what spills over.
QPoint cellTextOrigin(CellKind kind, const QRect &cell, const QSize &textSize);

// Header cells are titles; column 0 holds paths; the other columns hold size texts.
CellKind cellKindAt(int gridRow, int column);

} // namespace tarvelo
