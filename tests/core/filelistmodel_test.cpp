// The file list: duplicate detection through its index, bulk appends, removal and clearing.
#include "filelistmodel.h"

#include <QSignalSpy>
#include "qtprinters.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// Drives the file list model without a window and watches its signals as a view would. Paths go in
// through append, and contains must agree with the rows after each append, removal or clearing,
// under the path rule given to the constructor. While a BulkAppend lives, new rows are staged:
// contains knows them, but the row count stays as it was until the object is destroyed.
TEST(FileListModel, DuplicateTestFollowsThePathRuleOfThePlatform)
{
    FileListModel windows(PathCase::Insensitive);
    windows.append(QStringLiteral("C:\\Docs\\a.pdf"), QStringLiteral("1KB"));
    EXPECT_TRUE(windows.contains(QStringLiteral("C:\\DOCS\\A.PDF")));

    FileListModel linux(PathCase::Sensitive);
    linux.append(QStringLiteral("/s/Scan.pdf"), QStringLiteral("1KB"));
    EXPECT_TRUE(linux.contains(QStringLiteral("/s/Scan.pdf")));
    EXPECT_FALSE(linux.contains(QStringLiteral("/s/scan.pdf")));
}

TEST(FileListModel, BulkAppendAnnouncesAllRowsOnceAndSeesItsOwnStagedRows)
{
    FileListModel model(PathCase::Sensitive);
    model.append(QStringLiteral("/s/first.pdf"), QStringLiteral("1KB"));
    // Made after the first append, so that it counts the signals of the bulk alone.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    {
        // The inner block matters: its end destroys this object, and that is when the staged rows
        // are announced.
        FileListModel::BulkAppend bulk(model);
        for (int i = 0; i < 1000; ++i)
            model.append(QStringLiteral("/s/%1.pdf").arg(i), QStringLiteral("0KB"));
        EXPECT_TRUE(model.contains(QStringLiteral("/s/999.pdf")));
        EXPECT_EQ(model.rowCount(), 1);
    }
    ASSERT_EQ(inserted.count(), 1);
    // The arguments of rowsInserted are parent, first row and last row. One row was there before,
    // so the 1000 new ones take rows 1 to 1000, and 999.pdf, the last, is at row 1000.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1000);
    EXPECT_EQ(model.rowCount(), 1001);
    EXPECT_EQ(model.pathAt(1000), QStringLiteral("/s/999.pdf"));
    EXPECT_EQ(model.data(model.index(1000, FileListModel::SizeColumn)).toString(), QStringLiteral("0KB"));
}

TEST(FileListModel, RemovedAndClearedFilesCanBeListedAgain)
{
    FileListModel model(PathCase::Sensitive);
    for (const char *name : {"/s/a.pdf", "/s/b.pdf", "/s/c.pdf"})
        model.append(QString::fromUtf8(name), QStringLiteral("1KB"));
    // The file c.pdf moves up from row 2 to row 1, and the lookup must still find it while b.pdf
    // is gone from it.
    model.removeFileAt(1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.pathAt(1), QStringLiteral("/s/c.pdf"));
    EXPECT_FALSE(model.contains(QStringLiteral("/s/b.pdf")));
    EXPECT_TRUE(model.contains(QStringLiteral("/s/c.pdf")));
    model.removeFileAt(5); // past the end: nothing happens
    EXPECT_EQ(model.rowCount(), 2);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.contains(QStringLiteral("/s/a.pdf")));
}

TEST(FileListModel, ResultCellsAndHeaders)
{
    FileListModel model(PathCase::Sensitive);
    model.setHeaderTexts({QStringLiteral("ファイル名"), QStringLiteral("現サイズ"), QStringLiteral("圧縮サイズ")});
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("圧縮サイズ"));
    model.append(QStringLiteral("/s/a.pdf"), QStringLiteral("1KB"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setResultAt(0, QStringLiteral("圧縮中…"));
    model.setResultAt(3, QStringLiteral("lost")); // a row that no longer exists is left alone
    // One signal for two calls: the call for row 3 must not announce a change in a list of one
    // row.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.resultAt(0), QStringLiteral("圧縮中…"));
    EXPECT_EQ(model.data(model.index(0, FileListModel::ResultColumn)).toString(), QStringLiteral("圧縮中…"));
}

} // namespace
