// "圧縮実行" in the real window: a batch over dropped files with the real Ghostscript, and with
// stand-ins where the test needs slow or hanging runs.
#include "recordedwarnings.h"
#include "testpdfs.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

using testfiles::readFile;
using testfiles::writeFile;

namespace {

constexpr int patience = 60000; // ms; a safety limit against hanging, not a measurement

class BatchTest : public WindowTest
{
protected:
    void useRealGhostscript()
    {
        m_context.pathVariable = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("gs"))).absolutePath();
    }
    void useStandIn(const QByteArray &script)
    {
        testfiles::writeStandInGhostscript(file(QStringLiteral("standin")), script);
        m_context.pathVariable = file(QStringLiteral("standin"));
    }
    void chooseThreadLimit(const char *limit)
    {
        // The limit must be one of the box's own texts: findText gives -1 for any other, which
        // would leave the box with nothing selected.
        auto *limits = control<QComboBox>("ComboBox2");
        limits->setCurrentIndex(limits->findText(QLatin1String(limit)));
    }
    // The same button starts and stops a batch, so calling this while one is running cancels it.
    void start() { QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton); }
    // This is true at once when a message is already there. A test that runs a second batch has to
    // wait for the number of messages instead.
    bool waitForCompletion() { return QTest::qWaitFor([&] { return !m_desktop.messages.isEmpty(); }, patience); }
    // The completion message without its last line, which says what was saved in how long.
    QString completionWithoutSaving() const
    {
        // value(0) gives an empty message when none was recorded, so the pattern below fails the
        // test instead of an index out of range ending it.
        const QString text = m_desktop.messages.value(0).text;
        const QString savingLine = text.section(u'\n', -1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^合計 [\\d,]+KB → [\\d,]+KB（\\d+%削減）　所要時間 .+秒.*$"))
                        .match(savingLine)
                        .hasMatch())
            << savingLine.toStdString();
        // Section -2 is the last but one, so a message of three lines comes back as its first two
        // and one of two lines as its first.
        return text.section(u'\n', 0, -2);
    }
    // Data rows count from 0 here, while chooseRow counts grid rows from 1: the file in
    // resultCell(3) is chosen with chooseRow(4).
    QString resultCell(int dataRow) const { return grid()->model()->index(dataRow, 2).data().toString(); }
    QStringList resultCells() const
    {
        QStringList cells;
        for (int row = 0; row < grid()->model()->rowCount(); ++row)
            cells.append(resultCell(row));
        return cells;
    }
    // A sound PDF whose size grows with its page count, of images at 300 dpi that only Ghostscript
    // makes smaller, so that a run is always worth it; and its twin, which writeLargerTwin gives as
    // a stand-in's result: the same pages, larger by an image that its pages list but never draw,
    // so that whatever qpdf packs anew it never comes out smaller than the source.
    QString pdfWithPages(const QString &name, int pages)
    {
        const QString path = file(QStringLiteral("in/") + name);
        testpdfs::makeImagePdf(path, pages);
        const QString twin = file(QStringLiteral("larger/") + name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(twin).absolutePath()) && QFile::copy(path, twin));
        testpdfs::rewriteWithQpdf(twin, [](QPDF &pdf, QPDFWriter &) {
            // Random bytes hardly compress, so the 64 KiB stay in the file however it is packed.
            // The fixed seed makes the same file in each run, and 65536 / 4 = 16384 numbers fill
            // the uninitialized buffer to its end.
            QByteArray noise(64 * 1024, Qt::Uninitialized);
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
            QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, noise.toStdString());
            image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
            for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
                // With true, qpdf first gives the page a resource dictionary of its own if it was
                // inherited or shared, so the change below stays on this page.
                QPDFObjectHandle resources = page.getAttribute("/Resources", true);
                if (!resources.hasKey("/XObject"))
                    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
                // The pages all refer to one stream object, so the twin grows by a single image,
                // whatever its number of pages.
                resources.getKey("/XObject").replaceKey("/Unused", image);
            }
        });
        return path;
    }
    QByteArray writeLargerTwin() const
    {
        // For a source in/f1.pdf this copies larger/f1.pdf to $OUT. The folder is quoted here and
        // the name by the shell, so the temporary path may contain spaces.
        return "cp '" + QFile::encodeName(file(QStringLiteral("larger"))) + "'/\"$(basename \"$IN\")\" \"$OUT\"";
    }
    QStringList logLines() const
    {
        // The log does not exist before the first run, and tests poll this while waiting for it.
        if (!QFileInfo::exists(file(QStringLiteral("runs.log"))))
            return {};
        const QString log = QString::fromUtf8(readFile(file(QStringLiteral("runs.log")))).trimmed();
        // Splitting an empty text would give one empty line, which would count as a run.
        return log.isEmpty() ? QStringList() : log.split(u'\n');
    }
    QByteArray logTo() const { return "'" + QFile::encodeName(file(QStringLiteral("runs.log"))) + "'"; }
};

TEST_F(BatchTest, CompressesEveryListedFileAndReportsEachOutcome)
{
    useRealGhostscript();
    testpdfs::makeImagePdf(file(QStringLiteral("in/a.pdf")), 2);
    testpdfs::makeImagePdf(file(QStringLiteral("in/b.pdf")), 1);
    testpdfs::makeTinyPdf(file(QStringLiteral("in/c.pdf")));
    writeFile(file(QStringLiteral("in/d.pdf")), "not a PDF at all");
    openWindow();
    drop({file(QStringLiteral("in"))});
    // With the box off, a source that is replaced stays beside the result as _old. The folder
    // listing below therefore also shows which files were replaced: a and b, but neither c nor d.
    control<QCheckBox>("CheckBox1")->setChecked(false);
    const RecordedWarnings warnings;
    start();
    EXPECT_EQ(control<QPushButton>("Button2")->text(), QStringLiteral("中止"));
    ASSERT_TRUE(waitForCompletion());

    EXPECT_EQ(warnings.messages(), QStringList()) << "Qt has nothing to warn of during a batch";
    const QStringList results = resultCells();
    EXPECT_TRUE(results[0].endsWith(QStringLiteral("KB"))) << results[0].toStdString();
    EXPECT_TRUE(results[1].endsWith(QStringLiteral("KB"))) << results[1].toStdString();
    EXPECT_EQ(results[2], QStringLiteral("元のまま"));
    EXPECT_EQ(results[3], QStringLiteral("PDFでない"));
    // Without this, a bar that was never set up would pass the next check with 0 equal to 0.
    EXPECT_GT(control<QProgressBar>("ProgressBar1")->maximum(), 0);
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), control<QProgressBar>("ProgressBar1")->maximum());
    ASSERT_EQ(m_desktop.messages.size(), 1);
    // The unchanged file is c.pdf and the failure d.pdf. A single failure is enough to turn the
    // icon into a warning.
    EXPECT_EQ(completionWithoutSaving(), QStringLiteral("すべての圧縮処理が完了しました\n元のまま: 1件　失敗: 1件"));
    EXPECT_EQ(m_desktop.messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(control<QPushButton>("Button2")->text(), QStringLiteral("圧縮実行"));
    EXPECT_FALSE(control<QPushButton>("Button2")->isEnabled()) << "a finished list is not compressed twice";
    EXPECT_EQ(testfiles::entriesOf(file(QStringLiteral("in"))),
              QStringList({"a.pdf", "a_old.pdf", "b.pdf", "b_old.pdf", "c.pdf", "d.pdf"}));

    // A drop after the batch replaces the list, which can then be compressed.
    drop({file(QStringLiteral("in/c.pdf"))});
    EXPECT_EQ(listedPaths(), QStringList{file(QStringLiteral("in/c.pdf"))});
    EXPECT_TRUE(control<QPushButton>("Button2")->isEnabled());
}

TEST_F(BatchTest, AllGoodGivesTheInformationMessageAlone)
{
    useRealGhostscript();
    testpdfs::makeImagePdf(file(QStringLiteral("in/a.pdf")), 1);
    openWindow();
    drop({file(QStringLiteral("in/a.pdf"))});
    start();
    // The job may or may not have reported by the time the click returns, so both states are right
    // here.
    EXPECT_TRUE(resultCell(0).isEmpty() || resultCell(0) == QStringLiteral("読込中…")) << resultCell(0).toStdString();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(completionWithoutSaving(), QStringLiteral("すべての圧縮処理が完了しました"));
    EXPECT_EQ(m_desktop.messages[0].icon, QMessageBox::Information);
    // The box was left as the window sets it, and no _old file remains.
    EXPECT_EQ(testfiles::entriesOf(file(QStringLiteral("in"))), QStringList{QStringLiteral("a.pdf")});
}

TEST_F(BatchTest, RunsAtMostTheLimitAtOnceLargestFirst)
{
    // The pause makes runs that are started together overlap in the log, without which the peak
    // could stay at 1.
    useStandIn("echo \"start $(basename \"$IN\")\" >> " + logTo() + "\nsleep 0.3\n" + writeLargerTwin()
               + "\necho end >> " + logTo());
    // Listed order and size order differ on purpose. By falling page count the files are f2 (6),
    // f4 (5), f6 (4), f3 (3), f5 (2) and f1 (1), so starting them as listed would fail.
    const int pages[] = {1, 6, 3, 5, 2, 4};
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths.append(pdfWithPages(QStringLiteral("f%1.pdf").arg(i + 1), pages[i]));
    openWindow();
    drop(paths);
    chooseThreadLimit("2");
    start();
    ASSERT_TRUE(waitForCompletion());

    int running = 0;
    int peak = 0;
    QStringList order;
    for (const QString &line : logLines()) {
        // Start lines count up and end lines down: start, start, end, start gives 1, 2, 1, 2 and a
        // peak of 2.
        running += line.startsWith(QStringLiteral("start")) ? 1 : -1;
        peak = std::max(peak, running);
        if (line.startsWith(QStringLiteral("start")))
            order.append(line.mid(6));
    }
    EXPECT_EQ(peak, 2);
    // Runs go in pairs, so within a pair the start order is the processes' race.
    ASSERT_EQ(order.size(), 6);
    // Sorting inside each pair removes the race but keeps the order between pairs: f6 and f3
    // become f3, f6, and f5 and f1 become f1, f5.
    for (int pair = 0; pair < 3; ++pair)
        std::sort(order.begin() + 2 * pair, order.begin() + 2 * pair + 2);
    EXPECT_EQ(order, QStringList({"f2.pdf", "f4.pdf", "f3.pdf", "f6.pdf", "f1.pdf", "f5.pdf"}));
    EXPECT_EQ(resultCells(), QStringList(6, QStringLiteral("元のまま")));
}

TEST_F(BatchTest, RowsThatLeadToOneFileCompressItOnceAndShowOneOutcome)
{
    // Real Ghostscript behind a stand-in that counts its runs.
    useStandIn("echo run >> " + logTo() + "\nexec '"
               + QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("gs"))) + "' \"$@\"");
    testpdfs::makeImagePdf(file(QStringLiteral("in/a.pdf")), 1);
    // The link lies outside the folder "in", so the listing at the end shows only what happened
    // beside the real file.
    ASSERT_TRUE(QFile::link(file(QStringLiteral("in/a.pdf")), file(QStringLiteral("link.pdf"))));
    openWindow();
    drop({file(QStringLiteral("link.pdf")), file(QStringLiteral("in/a.pdf"))});
    control<QCheckBox>("CheckBox1")->setChecked(false);
    start();
    ASSERT_TRUE(waitForCompletion());

    EXPECT_EQ(logLines().size(), 1);
    const QStringList results = resultCells();
    EXPECT_TRUE(results[0].endsWith(QStringLiteral("KB"))) << results[0].toStdString();
    // The second row was not run by itself, as the single log line shows, yet it must carry the
    // outcome of the shared run.
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(completionWithoutSaving(), QStringLiteral("すべての圧縮処理が完了しました"));
    // The result has to go to the file behind the link. Writing it over the link's own path would
    // leave a second, separate file there.
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("link.pdf"))).isSymLink());
    EXPECT_EQ(testfiles::entriesOf(file(QStringLiteral("in"))), QStringList({"a.pdf", "a_old.pdf"}));
}

class BlockedBatchTest : public BatchTest
{
protected:
    // Each run logs its start, then waits until the test releases it.
    void useBlockingStandIn()
    {
        // $$ is the shell's process id and becomes the third word of the line, which the checks
        // for living processes read. Only the start is logged, so one line stands for one run.
        useStandIn("echo \"start $(basename \"$IN\") $$\" >> " + logTo() + "\nwhile [ ! -e " + releaseFile()
                   + " ]; do sleep 0.05; done\n" + writeLargerTwin());
    }
    QByteArray releaseFile() const { return "'" + QFile::encodeName(file(QStringLiteral("release"))) + "'"; }
    // The file stays in place, so runs that start after the release do not wait at all.
    void release() { writeFile(file(QStringLiteral("release"))); }
    bool waitForRuns(int count)
    {
        // This counts runs started so far, including those already over, and not those running
        // now.
        return QTest::qWaitFor([&] { return logLines().size() >= count; }, patience);
    }
    void chooseRow(int gridRow) { QTest::mousePress(grid()->viewport(), Qt::LeftButton, {}, pointOnRow(gridRow)); }
    void expectEveryRunEnded() const
    {
        // Signal 0 sends nothing and only asks whether the process exists. From "start f1.pdf
        // 4711" the third word gives 4711. A file name with a space would shift the words, so the
        // names here have none. A process that ended but was not yet waited for still exists, so
        // it has to be reaped as well.
        for (const QString &line : logLines())
            EXPECT_NE(::kill(line.section(u' ', 2).toInt(), 0), 0) << "still running: " << line.toStdString();
    }
    static QList<QByteArray> contentsOf(const QStringList &paths)
    {
        QList<QByteArray> contents;
        for (const QString &path : paths)
            contents.append(readFile(path));
        return contents;
    }
    QStringList fourFilesLargestFirst()
    {
        QStringList paths;
        // The page counts are 4, 3, 2 and 1, so list order is also run order: with a limit of 2,
        // f1 and f2 run while f3 and f4 wait.
        for (int i = 0; i < 4; ++i)
            paths.append(pdfWithPages(QStringLiteral("f%1.pdf").arg(i + 1), 4 - i));
        return paths;
    }
};

TEST_F(BlockedBatchTest, AnExcludedWaitingRowIsNeverCompressed)
{
    useBlockingStandIn();
    const QStringList paths = fourFilesLargestFirst();
    openWindow();
    drop(paths);
    chooseThreadLimit("2");
    start();
    ASSERT_TRUE(waitForRuns(2));
    EXPECT_EQ(resultCells(), QStringList({"読込中…", "読込中…", "", ""}));
    // Grid row 4 is f4, which still waits, and row 1 below is f1, which is already running. Both
    // must be excluded before the release, or f4 might start.
    chooseRow(4);
    exclude();
    chooseRow(1);
    exclude(); // a running job finishes all the same
    release();
    ASSERT_TRUE(waitForCompletion());

    // The three runs are f1, f2 and f3. The message below counts f1 among the unchanged although
    // its row is gone, and f4 as not processed.
    EXPECT_EQ(logLines().size(), 3);
    EXPECT_FALSE(logLines().join(u'\n').contains(QStringLiteral("f4.pdf")));
    EXPECT_EQ(listedPaths(), QStringList({paths[1], paths[2]}));
    EXPECT_EQ(resultCells(), QStringList({"元のまま", "元のまま"}));
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), control<QProgressBar>("ProgressBar1")->maximum());
    EXPECT_EQ(completionWithoutSaving(), QStringLiteral("すべての圧縮処理が完了しました\n元のまま: 3件　失敗: 0件　未処理: 1件"))
        << "the message must not claim that every file was done";
}

TEST_F(BlockedBatchTest, ReportsNeverReachRowsOfANewList)
{
    useBlockingStandIn();
    openWindow();
    drop(fourFilesLargestFirst());
    chooseThreadLimit("2");
    start();
    ASSERT_TRUE(waitForRuns(2));
    // f1 and f2 are still running when their rows go. The new files take the same row positions,
    // so a report addressed by row number would land in the wrong list.
    reset();
    const QStringList next = dropFiles(3, QStringLiteral("next"));
    release();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(logLines().size(), 2) << "the waiting jobs of the cleared list were dropped";
    EXPECT_EQ(listedPaths(), next);
    EXPECT_EQ(resultCells(), QStringList(3, QString()));
}

TEST_F(BlockedBatchTest, ClosingTheWindowEndsRunningGhostscriptAndKeepsEverySource)
{
    useBlockingStandIn();
    const QStringList paths = fourFilesLargestFirst();
    const QList<QByteArray> originals = contentsOf(paths);
    openWindow();
    drop(paths);
    chooseThreadLimit("2");
    start();
    ASSERT_TRUE(waitForRuns(2));

    m_window.reset();

    expectEveryRunEnded();
    EXPECT_EQ(contentsOf(paths), originals);
    EXPECT_EQ(testfiles::entriesOf(file(QStringLiteral("in"))), QStringList({"f1.pdf", "f2.pdf", "f3.pdf", "f4.pdf"}));
}

// Ghostscript's page lines move the rows and the bar; "中止" then ends the runs at once, leaves
// every unfinished source as it was, and a second click goes on with the files not done.
TEST_F(BlockedBatchTest, ShowsPagesAndStopsWithoutTouchingUnfinishedSources)
{
    useStandIn("echo \"start $(basename \"$IN\") $$\" >> " + logTo()
               + "\necho 'Processing pages 1 through 3.'\necho 'Page 1'\necho 'Page 2'\n"
                 "case \"$IN\" in *quick.pdf) ;; *) while [ ! -e " + releaseFile() + " ]; do sleep 0.05; done;; esac\n"
                 + writeLargerTwin());
    // With six pages the quick file is the largest and starts in the first pair together with f1.
    // Its end frees the place for f2, the third run awaited below.
    const QStringList paths = QStringList{pdfWithPages(QStringLiteral("quick.pdf"), 6)} + fourFilesLargestFirst();
    const QList<QByteArray> originals = contentsOf(paths);
    openWindow();
    drop(paths);
    chooseThreadLimit("2");
    start();
    ASSERT_TRUE(waitForRuns(3)) << "the quick file ends, two others hang";
    ASSERT_TRUE(QTest::qWaitFor([&] { return resultCells().count(QStringLiteral("圧縮中… 2/3")) == 2; }, patience))
        << resultCells().join(u',').toStdString();
    auto *bar = control<QProgressBar>("ProgressBar1");
    // Each file is a fifth of the bar. One done and two with one page of three finished make (1 +
    // 2/3) / 5, a third of the bar, which lies between the two bounds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > bar->maximum() / 5; }, patience)) << bar->value();
    EXPECT_LT(bar->value(), bar->maximum() / 2) << "one file of five and a third of two";
    EXPECT_EQ(resultCell(0), QStringLiteral("元のまま"));

    start(); // the button now reads "中止"
    ASSERT_TRUE(waitForCompletion());

    expectEveryRunEnded();
    EXPECT_EQ(completionWithoutSaving(), QStringLiteral("圧縮を中止しました\n元のまま: 1件　失敗: 0件　未処理: 4件"));
    EXPECT_EQ(resultCells(), QStringList({"元のまま", "中止", "中止", "中止", "中止"}));
    // The partial progress of the stopped runs is taken back, because their files count as not
    // done.
    EXPECT_EQ(bar->value(), bar->maximum() / 5) << "the bar shows the one file done";
    EXPECT_EQ(contentsOf(paths), originals);
    EXPECT_EQ(testfiles::entriesOf(file(QStringLiteral("in"))),
              QStringList({"f1.pdf", "f2.pdf", "f3.pdf", "f4.pdf", "quick.pdf"}));
    EXPECT_EQ(control<QPushButton>("Button2")->text(), QStringLiteral("圧縮実行"));
    ASSERT_TRUE(control<QPushButton>("Button2")->isEnabled()) << "the files not done can still be compressed";

    // The release must come before the second start, or the repeated runs would hang like the
    // first.
    release();
    start();
    // The message of the stopped batch is still recorded, so waitForCompletion would return at
    // once here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_desktop.messages.size() == 2; }, patience));
    EXPECT_EQ(resultCells(), QStringList(5, QStringLiteral("元のまま")));
    EXPECT_EQ(logLines().filter(QStringLiteral("quick.pdf")).size(), 1) << "a file done is not compressed again";
}

// Ghostscript prints nothing while it reads a document, for up to a minute on a long one: the row
// says so, and shows pages from the first one on.
TEST_F(BlockedBatchTest, ShowsTheFileBeingReadUntilGhostscriptStartsItsFirstPage)
{
    useStandIn("echo \"start $(basename \"$IN\") $$\" >> " + logTo() + "\nwhile [ ! -e " + releaseFile()
               + " ]; do sleep 0.05; done\necho 'Processing pages 1 through 3.'\necho 'Page 1'\n"
                 "while [ -e "
               + releaseFile() + " ]; do sleep 0.05; done\n" + writeLargerTwin());
    openWindow();
    drop({pdfWithPages(QStringLiteral("long.pdf"), 3)});
    start();
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(resultCell(0), QStringLiteral("読込中…"));

    release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return resultCell(0) == QStringLiteral("圧縮中… 1/3"); }, patience))
        << resultCell(0).toStdString();
    // Removing the file before the row was seen could let the run finish first, and the page count
    // would be missed.
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("release"))));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(resultCell(0), QStringLiteral("元のまま"));
}

TEST_F(BlockedBatchTest, ClosingDuringABatchAsksFirst)
{
    useBlockingStandIn();
    openWindow();
    m_window->show();
    EXPECT_TRUE(m_window->close());
    EXPECT_TRUE(m_desktop.questions.isEmpty()) << "nothing to ask without a batch";

    // The accepted close above hid the window, so it is shown again before the batch.
    m_window->show();
    drop(fourFilesLargestFirst());
    chooseThreadLimit("2");
    start();
    ASSERT_TRUE(waitForRuns(2));
    // The answer is set before the close because the question is answered within that call.
    m_desktop.answerYes = false;
    EXPECT_FALSE(m_window->close());
    ASSERT_EQ(m_desktop.questions.size(), 1);
    EXPECT_EQ(m_desktop.questions[0].text, QStringLiteral("圧縮中です。中止して終了しますか？"));
    EXPECT_EQ(control<QPushButton>("Button2")->text(), QStringLiteral("中止")) << "the batch goes on";
    // Here kill must succeed: after a refused close the processes named in the log still have to
    // be running.
    for (const QString &line : logLines())
        EXPECT_EQ(::kill(line.section(u' ', 2).toInt(), 0), 0) << "ended: " << line.toStdString();

    m_desktop.answerYes = true;
    EXPECT_TRUE(m_window->close());
    // The accepted close may leave the window object alive. Destroying it ensures that the runs
    // are over before they are checked.
    m_window.reset();
    expectEveryRunEnded();
}

TEST_F(BatchTest, GhostscriptGoneAtRunTimeMarksEveryRow)
{
    useStandIn("cp \"$IN\" \"$OUT\"");
    openWindow();
    // Ghostscript is removed only after the window has opened, so it is there at opening and
    // missing when the jobs try to start it. The script itself never runs.
    QFile::remove(file(QStringLiteral("standin/gs")));
    drop({pdfWithPages(QStringLiteral("a.pdf"), 1), pdfWithPages(QStringLiteral("b.pdf"), 2)});
    start();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(resultCells(), QStringList(2, QStringLiteral("GS起動不可")));
    EXPECT_EQ(m_desktop.messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(completionWithoutSaving(), QStringLiteral("すべての圧縮処理が完了しました\n元のまま: 0件　失敗: 2件"));
}

} // namespace
