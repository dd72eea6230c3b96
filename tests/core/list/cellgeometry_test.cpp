// Placement of cell texts: centred titles, right-aligned sizes, paths at the top left.
#include "list/cellgeometry.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

TEST(CellTextOrigin, PlacesEachKindOfText)
{
    const QRect cell(608, 24, 100, 24); // left 608, top 24, right 708, bottom 48 (outside)
    const struct
    {
        CellKind kind;
        QSize text;
        QPoint origin;
    } cases[] = {
        {CellKind::Header, {60, 16}, {608 + 20, 24 + 4}},
        {CellKind::Header, {61, 15}, {608 + 19, 24 + 4}},      // odd differences round down
        {CellKind::Size, {40, 16}, {708 - 40 - 4, 24 + 4}},
        {CellKind::Path, {900, 16}, {608 + 4, 24 + 2}},        // a long path keeps its start
        {CellKind::Header, {105, 16}, {608 - 2, 24 + 4}},      // -5 div 2 = -2, toward zero
        {CellKind::Header, {100, 29}, {608, 24 - 2}},
        {CellKind::Size, {130, 16}, {708 - 130 - 4, 24 + 4}},  // cut at the left edge by clipping
    };
    for (const auto &c : cases)
        EXPECT_EQ(cellTextOrigin(c.kind, cell, c.text), c.origin)
            << "kind " << int(c.kind) << " text " << c.text.width() << "x" << c.text.height();
}

TEST(CellKindAt, HeaderRowThenPathAndSizeColumns)
{
    EXPECT_EQ(cellKindAt(0, 0), CellKind::Header);
    EXPECT_EQ(cellKindAt(0, 2), CellKind::Header);
    EXPECT_EQ(cellKindAt(1, 0), CellKind::Path);
    EXPECT_EQ(cellKindAt(7, 1), CellKind::Size);
    EXPECT_EQ(cellKindAt(7, 2), CellKind::Size);
}

} // namespace
