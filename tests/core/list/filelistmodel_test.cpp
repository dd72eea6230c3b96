// The file list: duplicate detection through its index, bulk appends, removal and clearing.
#include "list/filelistmodel.h"
#include "qtprinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// The path rule is given to each model instead of being taken from the running platform, so both
// rules are tested everywhere.
TEST(FileListModel, DuplicateTestFollowsThePathRuleOfThePlatform)
{
    FileListModel windows(PathCase::Insensitive);
    EXPECT_TRUE(windows.append(QStringLiteral("C:\\Docs\\a.pdf"), 1024));
    EXPECT_TRUE(windows.contains(QStringLiteral("C:\\DOCS\\A.PDF")));
    EXPECT_FALSE(windows.append(QStringLiteral("C:\\DOCS\\A.PDF"), 2048)) << "the same file, listed once";
    EXPECT_EQ(windows.rowCount(), 1);
    // The refused append must leave the listed row untouched: the size stays 1024 and is not
    // replaced by 2048.
    EXPECT_EQ(windows.sizeAt(0), 1024);

    FileListModel linux(PathCase::Sensitive);
    EXPECT_TRUE(linux.append(QStringLiteral("/s/Scan.pdf"), 1024));
    EXPECT_TRUE(linux.contains(QStringLiteral("/s/Scan.pdf")));
    EXPECT_FALSE(linux.contains(QStringLiteral("/s/scan.pdf")));
    EXPECT_FALSE(linux.append(QStringLiteral("/s/Scan.pdf"), 1024));
    EXPECT_TRUE(linux.append(QStringLiteral("/s/scan.pdf"), 1024)) << "another file";
    EXPECT_EQ(linux.rowCount(), 2);
}

TEST(FileListModel, BulkAppendAnnouncesAllRowsOnceAndSeesItsOwnStagedRows)
{
    FileListModel model(PathCase::Sensitive);
    model.append(QStringLiteral("/s/first.pdf"), 1024);
    // Connected after the first append, so that only the signals of the bulk append are counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    {
        // The scope of this object is the bulk append. Rows appended during its life are staged,
        // and its end puts them into the list together, so the inner braces are needed for the
        // checks that follow.
        FileListModel::BulkAppend bulk(model);
        for (int i = 0; i < 1000; ++i)
            model.append(QStringLiteral("/s/%1.pdf").arg(i), 0);
        EXPECT_TRUE(model.contains(QStringLiteral("/s/999.pdf")));
        EXPECT_FALSE(model.append(QStringLiteral("/s/999.pdf"), 0)) << "a staged file is listed once";
        EXPECT_FALSE(model.append(QStringLiteral("/s/first.pdf"), 0));
        // The staged files already count as duplicates, but views must not see them yet: until the
        // end of the scope the model still reports its one earlier row.
        EXPECT_EQ(model.rowCount(), 1);
    }
    ASSERT_EQ(inserted.count(), 1);
    // The signal carries the parent, the first and the last new row. Row 0 is first.pdf, so the
    // 1000 new files take rows 1 to 1000 and 999.pdf ends up at row 1000.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1000);
    EXPECT_EQ(model.rowCount(), 1001);
    EXPECT_EQ(model.pathAt(1000), QStringLiteral("/s/999.pdf"));
    EXPECT_EQ(model.sizeAt(1000), 0);
}

TEST(FileListModel, SizeTextsFollowTheThousandsSeparator)
{
    FileListModel model(PathCase::Sensitive);
    // 1024 * 1024 bytes are 1024 KB, just enough for the text to need a separator. The size of -1
    // in the next row stands for an unknown one and is shown as a dash.
    model.append(QStringLiteral("/s/big.pdf"), 1024 * 1024);
    model.append(QStringLiteral("/s/gone.pdf"), -1);
    const auto sizeText = [&](int row) { return model.data(model.index(row, FileListModel::SizeColumn)).toString(); };
    EXPECT_EQ(sizeText(0), QStringLiteral("1,024KB"));
    EXPECT_EQ(sizeText(1), QStringLiteral("\u2014"));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setThousandsSeparator(u'.');
    EXPECT_EQ(sizeText(0), QStringLiteral("1.024KB"));
    ASSERT_EQ(changed.count(), 1);
    // The second argument of dataChanged is the bottom right cell, and row 1 is the last of the
    // two rows.
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 1) << "every listed row is repainted";
    EXPECT_EQ(model.sizeAt(0), 1024 * 1024);
}

TEST(FileListModel, RemovedAndClearedFilesCanBeListedAgain)
{
    FileListModel model(PathCase::Sensitive);
    for (const char *name : {"/s/a.pdf", "/s/b.pdf", "/s/c.pdf"})
        model.append(QString::fromUtf8(name), 1024);
    // The removal moves c.pdf from row 2 to row 1. The index for duplicates must follow: b.pdf is
    // forgotten, while c.pdf is still known.
    model.removeFileAt(1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.pathAt(1), QStringLiteral("/s/c.pdf"));
    EXPECT_FALSE(model.contains(QStringLiteral("/s/b.pdf")));
    EXPECT_TRUE(model.contains(QStringLiteral("/s/c.pdf")));
    model.removeFileAt(5); // past the end: nothing happens
    EXPECT_EQ(model.rowCount(), 2);
    // Clearing has to empty the duplicate index along with the rows, or a file could not be added
    // again afterwards.
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.contains(QStringLiteral("/s/a.pdf")));
}

TEST(FileListModel, ResultCellsAndHeaders)
{
    FileListModel model(PathCase::Sensitive);
    model.setHeaderTexts({QStringLiteral("ファイル名"), QStringLiteral("現サイズ"), QStringLiteral("圧縮サイズ")});
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("圧縮サイズ"));
    model.append(QStringLiteral("/s/a.pdf"), 1024);
    // Connected after the append, so the count below covers the two setResultAt calls. Row 0
    // exists and gives one signal; row 3 does not and must give none.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setResultAt(0, QStringLiteral("圧縮中…"));
    model.setResultAt(3, QStringLiteral("lost")); // a row that no longer exists is left alone
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.resultAt(0), QStringLiteral("圧縮中…"));
    EXPECT_EQ(model.data(model.index(0, FileListModel::ResultColumn)).toString(), QStringLiteral("圧縮中…"));
}

} // namespace
