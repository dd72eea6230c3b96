// Choosing, excluding, clearing and opening rows, and how the chosen row is painted.
#include "windowfixture.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QToolTip>

#include <functional>

namespace {

// Drives the window's file list with simulated mouse presses and checks two positions that can
// differ: the chosen row, which exclude() removes, and the grid's current row, whose file a double
// click opens. Tests open a window, drop generated files on it, press at a Spot and compare the
// listed paths or the picture on screen. Grid rows are numbered with the header as 0, so the file
// in grid row n is paths[n - 1].
class ListEditingTest : public WindowTest
{
protected:
    enum class Place { Header, Row, BelowLastRow };

    struct Spot
    {
        QWidget *widget;
        QPoint point;
    };

    // The header and the rows are separate widgets with coordinates of their own, so a point is
    // only valid together with its widget. gridRow counts for Place::Row alone. BelowLastRow lies
    // 3 pixels above the viewport's bottom edge, which is empty only while the list is too short
    // to fill the grid.
    Spot spotAt(Place place, int gridRow) const
    {
        if (place == Place::Header)
            return {grid()->horizontalHeader()->viewport(), QPoint(300, 5)};
        const QPoint point = place == Place::Row ? pointOnRow(gridRow) : QPoint(300, grid()->viewport()->height() - 3);
        return {grid()->viewport(), point};
    }

    void press(Qt::MouseButton button, Place place, int gridRow = 0)
    {
        const Spot spot = spotAt(place, gridRow);
        QTest::mousePress(spot.widget, button, {}, spot.point);
    }

    void doubleClick(Place place, int gridRow = 0)
    {
        press(Qt::LeftButton, place, gridRow);
        const Spot spot = spotAt(place, gridRow);
        QTest::mouseDClick(spot.widget, Qt::LeftButton, {}, spot.point);
    }
};

TEST_F(ListEditingTest, APressChoosesTheRowThatExcludeRemoves)
{
    // The two numbers differ where a press moves only one of the positions. A middle press on row
    // 2 chooses it while the cursor stays on 4; a right press on the header moves the cursor to 1,
    // yet row 4 is still the one removed.
    const struct
    {
        const char *what;
        Qt::MouseButton button;
        Place place;
        int row;
        int removed;     // grid row that "除外" then removes
        int cursorAfter; // the grid's current row after the press
    } cases[] = {
        // Each case starts with row 4 chosen and current.
        {"left on row 3", Qt::LeftButton, Place::Row, 3, 3, 3},
        {"right on row 2", Qt::RightButton, Place::Row, 2, 2, 2},
        {"middle on row 2", Qt::MiddleButton, Place::Row, 2, 2, 4},
        {"left below the last row", Qt::LeftButton, Place::BelowLastRow, 0, 5, 5},
        {"right below the last row", Qt::RightButton, Place::BelowLastRow, 0, 5, 5},
        {"left on the header", Qt::LeftButton, Place::Header, 0, 4, 4},
        {"right on the header", Qt::RightButton, Place::Header, 0, 4, 1},
    };
    for (const auto &c : cases) {
        openWindow();
        const QStringList paths = dropFiles(5);
        press(Qt::LeftButton, Place::Row, 4);
        press(c.button, c.place, c.row);
        EXPECT_EQ(currentGridRow(), c.cursorAfter) << c.what;
        exclude();
        QStringList expected = paths;
        expected.removeAt(c.removed - 1);
        EXPECT_EQ(listedPaths(), expected) << c.what;
        EXPECT_EQ(fileCount(), QString::number(expected.size())) << c.what;
    }
}

TEST_F(ListEditingTest, TheMenuOpensWhereTheGridWasPressed)
{
    openWindow();
    dropFiles(3);
    const QPoint point(10, pointOnRow(2).y());
    QContextMenuEvent request(QContextMenuEvent::Mouse, point, grid()->viewport()->mapToGlobal(point));
    // sendEvent returns once the event is handled, so the menu must be shown without blocking for
    // the checks below to run while it is open.
    QApplication::sendEvent(grid()->viewport(), &request);

    auto *menu = m_window->findChild<QMenu *>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), grid()->viewport()->mapToGlobal(point));
    menu->close();
}

// A drop chooses nothing, even though it makes row 1 current: until the first press, exclude() has
// no row to remove.
TEST_F(ListEditingTest, ExcludeRightAfterStartUpDoesNothing)
{
    openWindow();
    const QStringList paths = dropFiles(3);
    exclude();
    EXPECT_EQ(listedPaths(), paths);
}

// The chosen index stays put while the rows below it move up. With row 3 chosen of five, the first
// exclude removes paths[2], and the second removes paths[3], which has moved into row 3; paths[4]
// is then the third row.
TEST_F(ListEditingTest, TheRowMovingUpIsChosenInItsPlace)
{
    openWindow();
    const QStringList paths = dropFiles(5);
    press(Qt::LeftButton, Place::Row, 3);
    exclude();
    exclude();
    EXPECT_EQ(listedPaths(), QStringList({paths[0], paths[1], paths[4]}));
    EXPECT_EQ(fileCount(), QStringLiteral("3"));
    EXPECT_EQ(currentGridRow(), 3) << "the cursor keeps its index";

    press(Qt::LeftButton, Place::Row, 3);
    exclude();
    EXPECT_EQ(currentGridRow(), 2) << "the cursor falls back to the new last row";
    exclude(); // the chosen index is past the end now
    EXPECT_EQ(listedPaths(), QStringList({paths[0], paths[1]}));
}

TEST_F(ListEditingTest, EmptyingByExcludeKeepsTheHintHiddenResetShowsIt)
{
    openWindow();
    dropFiles(2);
    // Pressing row 1 each time works for both files, as the second has moved up into that row.
    for (int i = 0; i < 2; ++i) {
        press(Qt::LeftButton, Place::Row, 1);
        exclude();
    }
    EXPECT_TRUE(listedPaths().isEmpty());
    EXPECT_EQ(fileCount(), QStringLiteral("0"));
    EXPECT_FALSE(dropHintVisible());

    // A value other than 0 is set first, so that the check below shows the reset putting the bar
    // back.
    control<QProgressBar>("ProgressBar1")->setValue(30);
    reset();
    EXPECT_TRUE(dropHintVisible());
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), 0);
    EXPECT_EQ(currentGridRow(), 0);
}

// The start button offers only what there is to do: it follows the list's rows as they come
// and go, and stays off without Ghostscript.
TEST_F(ListEditingTest, StartIsOfferedWhileFilesAreListedAndGhostscriptIsThere)
{
    const auto excludeFirst = [this] {
        press(Qt::LeftButton, Place::Row, 1);
        exclude();
    };
    const struct
    {
        const char *step;
        std::function<void()> edit;
        bool enabledWithGhostscript;
    } steps[] = {
        {"the window opens", [] {}, false},
        {"two files are dropped", [this] { dropFiles(2); }, true},
        {"one is excluded", excludeFirst, true},
        {"the last is excluded", excludeFirst, false},
        {"a file is dropped", [this] { dropFiles(1, QStringLiteral("g")); }, true},
        {"the list is cleared", [this] { reset(); }, false},
    };
    // The round with Ghostscript has to come first, since nothing here undoes
    // withoutGhostscript(). Within a round the steps share one window and build on each other, so
    // their order matters too.
    for (const bool ghostscriptFound : {true, false}) {
        if (!ghostscriptFound)
            withoutGhostscript();
        openWindow();
        for (const auto &step : steps) {
            step.edit();
            EXPECT_EQ(control<QPushButton>("Button2")->isEnabled(), step.enabledWithGhostscript && ghostscriptFound)
                << step.step << (ghostscriptFound ? "" : ", without Ghostscript");
        }
    }
}

// Clearing the list moves the cursor but does not forget the choice. Row 5 is chosen among six
// files; after the reset and a drop of seven others the cursor is on row 1, yet exclude() removes
// the fifth file, next[4].
TEST_F(ListEditingTest, ResetKeepsTheChosenIndexForTheNextList)
{
    openWindow();
    dropFiles(6);
    press(Qt::LeftButton, Place::Row, 5);
    reset();
    EXPECT_TRUE(listedPaths().isEmpty());
    EXPECT_EQ(fileCount(), QStringLiteral("0"));
    const QStringList next = dropFiles(7, QStringLiteral("n"));
    EXPECT_EQ(currentGridRow(), 1) << "files appended to an empty list make row 1 current";
    exclude();
    QStringList expected = next;
    expected.removeAt(4);
    EXPECT_EQ(listedPaths(), expected);
}

TEST_F(ListEditingTest, DoubleClickOpensTheCurrentRowsFileWhenItExists)
{
    openWindow();
    const QStringList paths = dropFiles(3);
    doubleClick(Place::Row, 2);
    // Below the rows, the press first makes the last row current, so this opens paths[2], the
    // third file.
    doubleClick(Place::BelowLastRow);
    doubleClick(Place::Header); // the cursor stays on the last row
    EXPECT_EQ(m_desktop.openedDocuments, QStringList({paths[1], paths[2], paths[2]}));

    QFile::remove(paths[0]);
    doubleClick(Place::Row, 1);
    EXPECT_EQ(m_desktop.openedDocuments.size(), 3) << "a file that is gone is not opened";

    reset();
    doubleClick(Place::Header);
    EXPECT_EQ(m_desktop.openedDocuments.size(), 3) << "nothing opens from an empty list";
}

// The opener starts, as xdg-open does, and only then finds that nothing takes the file.
TEST_F(ListEditingTest, ADesktopWithoutAViewerSaysSo)
{
    openWindow();
    dropFiles(2);
    m_desktop.hasOpener = false;
    doubleClick(Place::Row, 1);
    // The message may come after the double click has returned, so it is waited for. The size is
    // then asserted before messages[0] is read.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_desktop.messages.isEmpty(); }));
    ASSERT_EQ(m_desktop.messages.size(), 1);
    EXPECT_EQ(m_desktop.messages[0].text, QStringLiteral("このファイルを開くアプリケーションが見つかりません"));
    EXPECT_EQ(m_desktop.messages[0].icon, QMessageBox::Warning);
}

// After a drag from a file manager, the file manager keeps the focus: the window is not active.
TEST_F(ListEditingTest, ThePointerOnARowShowsItsWholePathAlsoWhenTheWindowIsNotActive)
{
    TForm1 &window = openWindow();
    const QStringList paths = dropFiles(2);
    window.show();
    QWidget fileManager;
    fileManager.show();
    fileManager.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fileManager));
    ASSERT_FALSE(window.isActiveWindow());
    // These are the model's own rows, counted from 0 without the header, so they index paths
    // directly. The two cells lie in different columns, as the tooltip is to show the whole path
    // in either.
    const struct
    {
        int row;
        int column;
    } cells[] = {{0, 0}, {1, 2}};
    for (const auto &cell : cells) {
        const QRect place = grid()->visualRect(grid()->model()->index(cell.row, cell.column));
        // Through the window system, as a real pointer comes: Qt wakes tooltips only for such moves.
        QTest::mouseMove(window.windowHandle(), grid()->viewport()->mapTo(&window, place.center()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::text() == paths[cell.row]; })) << "row " << cell.row;
    }
    QToolTip::hideText();
}

// The colour at the middle of a row's left margin, where no text is drawn.
QRgb rowColour(QTableView *grid, const QImage &shot, int gridRow)
{
    // The picture is of the whole grid, so positions inside the viewport need the viewport's
    // offset added. Grid row 0 is the header; grid row 2 is looked up as the view's row 1.
    const int x = grid->viewport()->x() + 2;
    const int y = gridRow == 0 ? grid->horizontalHeader()->geometry().center().y()
                               : grid->viewport()->y() + grid->rowViewportPosition(gridRow - 1)
                                     + grid->rowHeight(gridRow - 1) / 2;
    // The mask drops the alpha byte, leaving a plain RGB number to compare with.
    return shot.pixel(x, y) & 0xFFFFFF;
}

TEST_F(ListEditingTest, HeaderIsBlueUntilARowIsChosenThenThatRowIs)
{
    openWindow();
    dropFiles(3);
    QImage shot = grid()->grab().toImage();
    EXPECT_EQ(rowColour(grid(), shot, 0), 0x0000FFu);
    EXPECT_EQ(rowColour(grid(), shot, 2), 0xFFFFFFu);

    // After the drop row 1 was current but not chosen, and the header was blue. The press moves
    // the blue to row 2 and leaves both the header and row 1 white.
    press(Qt::LeftButton, Place::Row, 2);
    shot = grid()->grab().toImage();
    EXPECT_EQ(rowColour(grid(), shot, 0), 0xFFFFFFu);
    EXPECT_EQ(rowColour(grid(), shot, 1), 0xFFFFFFu);
    EXPECT_EQ(rowColour(grid(), shot, 2), 0x0000FFu);
}

} // namespace
