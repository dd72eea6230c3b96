// The main window on the offscreen platform: start-up, layout, drops, settings and exit.
#include "errorreport.h"
#include "settings/settings.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using testfiles::writeFile;

namespace {

// Collects what reaches the error report while it lives, instead of asking the user.
class CollectedErrorReports
{
public:
    // Installing the reporter yields the one before it, which the destructor needs. The lambda
    // captures this, so messages has to be constructed by then. It is, because members are built
    // in the order of their declaration and messages stands before m_previous.
    CollectedErrorReports()
        : m_previous(tarvelo::setErrorReporter([this](const QString &message) {
              // Continue is answered without asking, so the code that reported goes on and the
              // test can look at messages afterwards.
              messages.append(message);
              return tarvelo::ErrorChoice::Continue;
          }))
    {
    }
    // The old reporter returns before messages is destroyed, so no later report can reach a dead
    // object. Nested collectors unwind correctly, since scopes end in reverse order.
    ~CollectedErrorReports() { tarvelo::setErrorReporter(m_previous); }

    QStringList messages;

private:
    Q_DISABLE_COPY(CollectedErrorReports) // the reporter holds this object's address
    tarvelo::ErrorReporter m_previous;
};

TEST_F(WindowTest, StartsAsDesignedWithoutASettingsFile)
{
    TForm1 &window = openWindow();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarvelo"));
    EXPECT_EQ(window.size(), QSize(985, 366));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window.pos(), QPoint(455, 268));
    EXPECT_EQ(control<QComboBox>("ComboBox1")->currentText(), QStringLiteral("ebook"));
    EXPECT_EQ(control<QComboBox>("ComboBox2")->currentText(), QStringLiteral("4"));
    // The windowless batch reads the stored thread-limit index through the core's list of the box's items.
    QStringList threadLimits;
    // The box stores only an index, so its items must equal threadLimitChoices position by
    // position. If they drifted apart, the same settings file would mean one limit in the window
    // and another in a batch.
    for (const int limit : tarvelo::threadLimitChoices)
        threadLimits.append(QString::number(limit));
    // QStringList::value gives an empty string past the end, so a box with too many items fails
    // the comparison instead of reading out of range. The count check after the loop catches a box
    // with too few.
    for (int index = 0; index < control<QComboBox>("ComboBox2")->count(); ++index)
        EXPECT_EQ(control<QComboBox>("ComboBox2")->itemText(index), threadLimits.value(index)) << index;
    EXPECT_EQ(control<QComboBox>("ComboBox2")->count(), threadLimits.size());
    EXPECT_TRUE(control<QCheckBox>("CheckBox1")->isChecked());
    // The dash is U+301C, written as an escape because similar-looking characters would not
    // compare equal.
    EXPECT_EQ(control<QLineEdit>("Edit1")->text(), QString::fromUtf16(u"40\u301C80%"));
    EXPECT_EQ(fileCount(), QStringLiteral("0"));
    EXPECT_TRUE(dropHintVisible());
    EXPECT_FALSE(control<QPushButton>("Button2")->isEnabled()) << "an empty list has nothing to compress";
    EXPECT_TRUE(m_desktop.messages.isEmpty());
    EXPECT_FALSE(QFile::exists(m_context.settingsFile)) << "start-up creates no settings file";

    auto *grid = control<QTableView>("StringGrid1");
    EXPECT_EQ(grid->columnWidth(0), 608);
    EXPECT_EQ(grid->columnWidth(1), 100);
    EXPECT_EQ(grid->columnWidth(2), 100);
    const QStringList headers = {QStringLiteral("ファイル名"), QStringLiteral("現サイズ"), QStringLiteral("圧縮サイズ")};
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(grid->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
    EXPECT_EQ(window.ghostscriptPath(), file("gsbin/gs"));
}

// The fonts here may be wider than the designer's: a label then grows leftwards, but no further
// than the panel's frame.
TEST_F(WindowTest, SideLabelsFitBetweenThePanelFrameAndTheirBoxes)
{
    openWindow();
    const std::pair<const char *, const char *> pairs[] = {{"Label1", "ComboBox1"}, {"Label3", "Edit2"}, {"Label4", "ComboBox2"}};
    for (const auto &[labelName, boxName] : pairs) {
        const auto *label = control<QLabel>(labelName);
        // Both x positions are relative to the parent widget, so the comparison with the box below
        // holds only while label and box share a parent.
        EXPECT_GT(label->x(), label->parentWidget()->contentsRect().left()) << labelName;
        // QRect::right() is the last column inside the rectangle (left + width - 1), so strictly
        // less means that label and box do not overlap by even one pixel.
        EXPECT_LT(label->geometry().right(), control<QWidget>(boxName)->x()) << labelName;
        // The text's advance in the label's own font is the least width that shows it uncut,
        // whatever fonts the machine has.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << labelName;
    }
}

TEST_F(WindowTest, TabOrderFollowsTheLayout)
{
    openWindow();
    const char *order[] = {"StringGrid1", "Button2", "Button3", "ComboBox1", "Edit1",
                           "CheckBox1",   "Button4", "Edit2",   "ComboBox2"};
    // Qt's focus chain also holds widgets that Tab passes over, so those without the TabFocus bit
    // are skipped. Whether a widget is enabled is not asked: Button2 counts although the empty
    // list disables it.
    const auto nextTabStop = [](QWidget *widget) {
        do
            widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus));
        return widget;
    };
    // Nine names make eight neighbouring pairs; i + 1 stops the loop before it reads past the last
    // name. The step from ComboBox2 back to the start is not compared.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(nextTabStop(control<QWidget>(order[i]))->objectName(), QLatin1String(order[i + 1])) << order[i];
}

TEST_F(WindowTest, MissingGhostscriptWarnsBeforeTheWindowShowsAndDisablesStart)
{
    // Has to come before openWindow, because the check for Ghostscript is part of start-up.
    withoutGhostscript();
    openWindow();
    // An assertion that ends the test, since front() on an empty list would be undefined.
    ASSERT_EQ(m_desktop.messages.size(), 1);
    const RecordedMessage &warning = m_desktop.messages.front();
    EXPECT_EQ(warning.icon, QMessageBox::Critical);
    EXPECT_EQ(warning.caption, QStringLiteral("Tarvelo"));
    EXPECT_EQ(warning.text, QStringLiteral("Ghostscriptがインストールされていません。\n"
                                           "マニュアルを参考にインストールを行ってください。"));
    EXPECT_FALSE(warning.anyWindowVisible);
    EXPECT_FALSE(control<QPushButton>("Button2")->isEnabled());
}

TEST_F(WindowTest, BadSettingsValueStillCompletesStartUp)
{
    withoutGhostscript();
    // Only the preset is unreadable. It falls back to ebook, while the sections after it still
    // count: thread index 3 is the fourth item, 8, and OFF unticks the box.
    withSettingsFile("[COMP]\r\nCNT=abc\r\n[THREAD]\r\nCNT=3\r\n[DELL]\r\nCHK=OFF\r\n");
    openWindow();
    EXPECT_EQ(control<QComboBox>("ComboBox1")->currentText(), QStringLiteral("ebook"));
    EXPECT_EQ(control<QComboBox>("ComboBox2")->currentText(), QStringLiteral("8"));
    EXPECT_FALSE(control<QCheckBox>("CheckBox1")->isChecked());
    // The later start-up steps ran: columns, header, the Ghostscript check, drops.
    EXPECT_EQ(control<QTableView>("StringGrid1")->columnWidth(0), 608);
    // The single message is the one for the missing Ghostscript; the bad value adds none of its
    // own.
    EXPECT_EQ(m_desktop.messages.size(), 1);
    EXPECT_TRUE(m_window->acceptDrops());
}

TEST_F(WindowTest, StoredIndexesAreAppliedWithinTheirLimits)
{
    // An index of -1 is accepted and leaves a box with nothing selected, while the ratio keeps its
    // starting text. Indexes below -1 or past the last item are ignored, so the box stays at its
    // default: preset 9 gives ebook, thread index 7 or -2 gives 4.
    const struct
    {
        const char *file;
        const char *presetText;
        const char16_t *ratio;
        const char *threadText;
    } cases[] = {
        {"[COMP]\nCNT=0\n[THREAD]\nCNT=4\n", "screen", u"60\u301C95%", "10"},
        {"[COMP]\nCNT=4\n[THREAD]\nCNT=7\n", "prepress", u"0\u301C10%", "4"},
        {"[COMP]\nCNT=-1\n[THREAD]\nCNT=-1\n", "", u"40\u301C80%", ""},
        {"[COMP]\nCNT=9\n[THREAD]\nCNT=-2\n", "ebook", u"40\u301C80%", "4"},
    };
    // The settings are read at start-up, so each case writes its file first and then opens a new
    // window.
    for (const auto &c : cases) {
        withSettingsFile(c.file);
        openWindow();
        EXPECT_EQ(control<QComboBox>("ComboBox1")->currentText(), QLatin1String(c.presetText)) << c.file;
        EXPECT_EQ(control<QLineEdit>("Edit1")->text(), QString::fromUtf16(c.ratio)) << c.file;
        EXPECT_EQ(control<QComboBox>("ComboBox2")->currentText(), QLatin1String(c.threadText)) << c.file;
    }
}

TEST_F(WindowTest, ChoosingAPresetShowsItsExpectedRatio)
{
    openWindow();
    auto *presets = control<QComboBox>("ComboBox1");
    // The box starts at index 1, ebook. One step up reaches index 0, screen, and the four steps
    // down that follow end at index 4, prepress.
    QTest::keyClick(presets, Qt::Key_Up);
    EXPECT_EQ(presets->currentText(), QStringLiteral("screen"));
    EXPECT_EQ(control<QLineEdit>("Edit1")->text(), QString::fromUtf16(u"60\u301C95%"));
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(presets, Qt::Key_Down);
    EXPECT_EQ(presets->currentText(), QStringLiteral("prepress"));
    EXPECT_EQ(control<QLineEdit>("Edit1")->text(), QString::fromUtf16(u"0\u301C10%"));
}

TEST_F(WindowTest, ExitButtonSavesTheSettingsAndTheCloseBoxDoesNot)
{
    openWindow();
    QTest::keyClick(control<QComboBox>("ComboBox2"), Qt::Key_Down);
    control<QCheckBox>("CheckBox1")->setChecked(false);
    // Closing without Button3 must write nothing, although two controls were changed. The window
    // opened next therefore shows 4 again.
    m_window->close();
    EXPECT_FALSE(QFile::exists(m_context.settingsFile));

    openWindow();
    EXPECT_EQ(control<QComboBox>("ComboBox2")->currentText(), QStringLiteral("4"));
    QTest::keyClick(control<QComboBox>("ComboBox2"), Qt::Key_Down);
    control<QCheckBox>("CheckBox1")->setChecked(false);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // Indexes are stored, not texts: ebook is 1, and one step down from thread index 1 gives 2.
    // Lines end in CR LF, with a blank line between sections.
    EXPECT_EQ(settingsBytes(), QByteArray("[COMP]\r\nCNT=1\r\n\r\n[THREAD]\r\nCNT=2\r\n\r\n[DELL]\r\nCHK=OFF\r\n"));
}

TEST_F(WindowTest, ExitKeepsTheRestOfAHandEditedFile)
{
    // The file begins with a UTF-8 byte order mark, has an unknown section, spaces around the
    // equals signs, a doubled blank line and lower-case names. [thread] must be recognised as
    // [THREAD] without being renamed or added a second time.
    withSettingsFile("\xEF\xBB\xBF; kept\r\n[MISC]\r\nX = 1\r\n\r\n\r\n[thread]\r\ncnt = 3\r\n");
    openWindow();
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // Mark, comment and unknown section survive; spaces around the equals signs go and the two
    // blank lines become one. The sections the file lacked, COMP and DELL, are appended with the
    // window's current values.
    EXPECT_EQ(settingsBytes(), QByteArray("\xEF\xBB\xBF; kept\r\n[MISC]\r\nX=1\r\n\r\n[thread]\r\ncnt=3\r\n\r\n"
                                          "[COMP]\r\nCNT=1\r\n\r\n[DELL]\r\nCHK=ON\r\n"));
}

TEST_F(WindowTest, FailureToSaveIsReportedAndTheWindowStays)
{
    // A regular file where the settings folder should be: no write can succeed, even as root.
    writeFile(file("blocker"), "x");
    m_context.settingsFile = file("blocker/tarvelo/config.ini");
    openWindow();
    // Must be in place before the click, or the failure would go to the reporter installed
    // earlier.
    CollectedErrorReports reports;
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    ASSERT_EQ(reports.messages.size(), 1);
    EXPECT_TRUE(reports.messages.front().contains(QStringLiteral("config.ini"))) << reports.messages.front().toStdString();
    EXPECT_EQ(testfiles::readFile(file("blocker")), QByteArray("x"));
}

TEST_F(WindowTest, DropListsEveryPdfOnceWithItsSize)
{
    // The sizes are picked for rounding: 1536 bytes are 1.5 KB and show as 2KB, 512 bytes are 0.5
    // KB and show as 1KB.
    writeFile(file("in/b.pdf"), QByteArray(1536, 'x'));
    writeFile(file("in/notes.txt"));
    writeFile(file("in/C.PDF"), QByteArray(512, 'x'));
    writeFile(file("in/2024/a.pdf"));
    writeFile(file("in/.hidden.pdf"));
    // A hidden folder is not entered, while the hidden file above is listed. The folder named
    // folder.pdf below is walked like any other and gets no row itself.
    writeFile(file("in/.cache/skipped.pdf"));
    writeFile(file("in/folder.pdf/inner.pdf"));
    writeFile(file("loose/Report.PDF"), QByteArray(1048576, 'x'));
    writeFile(file("loose/readme.txt"));
    openWindow();

    // Rows follow the order of the drop. Within a folder its own files come first, sorted without
    // regard to case (b.pdf before C.PDF), then those of its subfolders. The second mention of
    // in/b.pdf adds no row, and the text files are passed over.
    drop({file("loose/Report.PDF"), file("loose/readme.txt"), file("in"), file("in/b.pdf"), file("gone.pdf")});
    EXPECT_EQ(listedPaths(), QStringList({file("loose/Report.PDF"), file("in/.hidden.pdf"), file("in/b.pdf"),
                                          file("in/C.PDF"), file("in/2024/a.pdf"), file("in/folder.pdf/inner.pdf"),
                                          file("gone.pdf")}));
    EXPECT_EQ(sizeCell(0), QStringLiteral("1,024KB"));
    EXPECT_EQ(sizeCell(2), QStringLiteral("2KB"));
    EXPECT_EQ(sizeCell(3), QStringLiteral("1KB"));
    EXPECT_EQ(sizeCell(6), QString(QChar(u'\u2014'))) << "a missing file is listed with the unknown-size mark";
    EXPECT_EQ(fileCount(), QStringLiteral("7"));
    EXPECT_FALSE(dropHintVisible());
    EXPECT_EQ(m_lastDropAction, Qt::CopyAction) << "a move would let the file manager delete the originals";

    // A second drop of the same things adds nothing; a new file in the folder is appended.
    writeFile(file("in/z.pdf"));
    // Rows already listed keep their places, so z.pdf lands at the very end and not beside the
    // other files of its folder.
    drop({file("in"), file("loose/Report.PDF")});
    EXPECT_EQ(listedPaths().size(), 8);
    EXPECT_EQ(listedPaths().last(), file("in/z.pdf"));
    EXPECT_EQ(fileCount(), QStringLiteral("8"));
}

TEST_F(WindowTest, LetterCaseMakesTwoFilesOnLinux)
{
    writeFile(file("s/Scan.pdf"));
    writeFile(file("s/scan.pdf"));
    openWindow();
    // The third path repeats the first exactly and is dropped; the second differs only in case and
    // stays.
    drop({file("s/Scan.pdf"), file("s/scan.pdf"), file("s/Scan.pdf")});
    EXPECT_EQ(listedPaths(), QStringList({file("s/Scan.pdf"), file("s/scan.pdf")}));
}

TEST_F(WindowTest, ADropAnywhereOnTheWindowCounts)
{
    // Controls inside the window must not swallow a drop. Edit1 matters most, since a QLineEdit by
    // default accepts drops itself. Every round opens a new window, so exactly one row is expected
    // each time.
    for (const char *target : {"Panel1", "Panel6", "Panel4", "Edit2", "Edit1", "ProgressBar1", "Button2"}) {
        const QString path = file(QStringLiteral("%1.pdf").arg(QLatin1String(target)));
        writeFile(path);
        openWindow();
        drop({path}, target);
        EXPECT_EQ(listedPaths().size(), 1) << target;
    }
}

TEST_F(WindowTest, DropThatAddsNothingLeavesAnEmptyListAsItWas)
{
    writeFile(file("empty/notes.txt"));
    openWindow();
    // A value other than 0 is needed to see that a drop resets the bar even when it adds no file.
    control<QProgressBar>("ProgressBar1")->setValue(40);
    drop({file("empty"), file("empty/notes.txt")});
    EXPECT_TRUE(listedPaths().isEmpty());
    EXPECT_EQ(fileCount(), QStringLiteral("0"));
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), 0);
    EXPECT_TRUE(dropHintVisible());
}

TEST_F(WindowTest, ErrorsLeavingAHandlerGoToTheErrorReport)
{
    CollectedErrorReports reports;
    // The exception must not leave runReportingErrors; its what() text becomes the reported
    // message, unchanged.
    tarvelo::runReportingErrors([] { throw std::runtime_error("disk on fire"); });
    EXPECT_EQ(reports.messages, QStringList{QStringLiteral("disk on fire")});
}

} // namespace
