// Benchmark driver: runs the real window on the offscreen platform through its handlers (a drop,
// "圧縮実行", the completion message answered at once) and prints one "name value" line per figure.
//
//   tarvelo_bench intake FOLDER
//   tarvelo_bench window-batch FOLDER LIMIT PRESET GS_FOLDER [LIST_FILE]
//   tarvelo_bench core-batch FOLDER LIMIT PRESET GS_FOLDER rows|largest
//   tarvelo_bench ghostscript-arguments PRESET
//   tarvelo_bench reader-features ORIGINALS PLAIN_RESULTS RESULTS
//
// window-batch drops FOLDER, picks the thread limit and the preset in their boxes, clicks the
// start button and waits for the completion message; LIST_FILE receives the listed paths in row
// order, for reference tools that should see the same list. core-batch builds the batch from the
// core classes as the start button does, admitting jobs largest first or in row order (every
// job given the same size, so ties keep the list's order), with no page counts to go by. ghostscript-arguments prints the
// program's argument list of one run, with {out} and {in} standing for the two paths.
// reader-features compares every PDF under ORIGINALS with the file of the same relative path
// under PLAIN_RESULTS (Ghostscript alone) and under RESULTS (Tarvelo) on what readers rely on.
#include "resourceuse.h"

#include "batch/compressionbatch.h"
#include "batch/compressjob.h"
#include "desktop.h"
#include "ghostscript/ghostscript.h"
#include "intake/foldersearch.h"
#include "pdf/qpdffile.h"
#include "pdf/readerfeatures.h"
#include "tform1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>

namespace {

using namespace tarvelo;

// Answers every message box at once, as a user clicking OK straight away would.
class AnsweringDesktop : public Desktop
{
public:
    void showMessage(QWidget *, QMessageBox::Icon, const QString &, const QString &text) override
    {
        messages.append(text);
        if (onMessage)
            onMessage();
    }
    bool askYesNo(QWidget *, const QString &, const QString &) override { return true; }
    void openDocument(const QString &, const std::function<void()> &) override {}

    QStringList messages;
    std::function<void()> onMessage;
};

void printFigure(const char *name, double value)
{
    std::printf("%s %.3f\n", name, value);
}

void printFigure(const char *name, qint64 value)
{
    std::printf("%s %lld\n", name, static_cast<long long>(value));
}

int presetIndexNamed(const QString &name)
{
    for (int index = 0; index < presetCount; ++index) {
        if (QLatin1String(presetAt(index)->itemText) == name)
            return index;
    }
    throw std::invalid_argument("no preset named " + name.toStdString());
}

qint64 totalSize(const QStringList &paths)
{
    qint64 total = 0;
    for (const QString &path : paths)
        total += QFileInfo(path).size();
    return total;
}

// The window with a settings file of its own (none yet, so the defaults apply).
class BenchWindow
{
public:
    explicit BenchWindow(const QString &ghostscriptFolder)
        : m_context{m_scratch.filePath(QStringLiteral("config.ini")), ghostscriptFolder, QDir::currentPath(), QString()},
          m_window(m_context, m_desktop)
    {
        m_window.show();
        QApplication::processEvents();
    }

    // Delivers a drop as the window system does, to the grid under the pointer, and lets the
    // window lay out and paint what it listed.
    void drop(const QString &folder)
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(folder)});
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(QPoint(5, 5), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid(), &enter);
        QDropEvent dropEvent(QPointF(5, 5), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid(), &dropEvent);
        QApplication::processEvents();
    }

    void choose(const char *boxName, const QString &itemText)
    {
        auto *box = m_window.findChild<QComboBox *>(QLatin1String(boxName));
        const int index = box->findText(itemText);
        if (index < 0)
            throw std::invalid_argument(std::string(boxName) + " has no item " + itemText.toStdString());
        box->setCurrentIndex(index);
    }

    // Clicks "圧縮実行" and returns once the completion message has been answered.
    void startAndWaitForCompletion()
    {
        const qsizetype messagesBefore = messageCount();
        clickStartButton();
        waitForCompletion(messagesBefore);
    }

    void clickStartButton() { m_window.findChild<QPushButton *>(QStringLiteral("Button2"))->click(); }

    // Returns once a completion message after the first messagesBefore has been answered; the
    // batch announces its end through the event loop, never inside a click.
    void waitForCompletion(qsizetype messagesBefore)
    {
        QEventLoop waiting;
        m_desktop.onMessage = [&waiting] { waiting.quit(); };
        if (m_desktop.messages.size() == messagesBefore)
            waiting.exec();
        m_desktop.onMessage = nullptr;
    }

    qsizetype messageCount() const { return m_desktop.messages.size(); }

    QStringList listedPaths() const { return column(0); }
    QStringList resultTexts() const { return column(2); }
    QString lastMessage() const { return m_desktop.messages.value(m_desktop.messages.size() - 1); }

private:
    QTableView *grid() const { return m_window.findChild<QTableView *>(QStringLiteral("StringGrid1")); }

    QStringList column(int column) const
    {
        const QAbstractItemModel *model = grid()->model();
        QStringList texts;
        texts.reserve(model->rowCount());
        for (int row = 0; row < model->rowCount(); ++row)
            texts.append(model->index(row, column).data().toString());
        return texts;
    }

    QTemporaryDir m_scratch;
    AnsweringDesktop m_desktop;
    SystemContext m_context;
    TForm1 m_window;
};

struct Outcomes
{
    qint64 replaced = 0;
    qint64 kept = 0;
    qint64 failed = 0;
    qint64 keptForFeatures = 0; // kept because the result would lose what readers rely on

    void count(const JobOutcome &outcome)
    {
        replaced += outcome.status == JobStatus::Replaced;
        kept += outcome.status == JobStatus::KeptAsItWas;
        keptForFeatures += outcome.status == JobStatus::KeptAsItWas && outcome.reason != JobReason::NotSmaller;
        failed += outcome.status != JobStatus::Replaced && outcome.status != JobStatus::KeptAsItWas;
    }
};

// What the window reports: its completion message counts the kept and the failed files, and a
// kept file shows "元のまま" unless it was kept for what it would lose.
Outcomes outcomesShown(const QStringList &resultTexts, const QString &completionMessage)
{
    Outcomes outcomes;
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("元のまま: (\\d+)件　失敗: (\\d+)件")).match(completionMessage);
    outcomes.kept = counts.captured(1).toLongLong();
    outcomes.failed = counts.captured(2).toLongLong();
    outcomes.replaced = resultTexts.size() - outcomes.kept - outcomes.failed;
    outcomes.keptForFeatures = outcomes.kept - resultTexts.count(QStringLiteral("元のまま"));
    return outcomes;
}

// The program name of the jobs' PDF work processes, whose CPU is the program's own.
std::string pdfWorkName()
{
    return QFileInfo(pdfWorkerBesideProgram()).fileName().toStdString();
}

// Measures a batch from start to completion: time, CPU, threads and memory.
class BatchMeasurement
{
public:
    explicit BatchMeasurement(bench::ResourceSampler &sampler) : m_sampler(sampler)
    {
        m_idleThreads = sampler.threadsNow();
        m_residentAtStart = sampler.residentMegabytesNow();
        m_samplerCpuAtStart = sampler.samplerCpuSeconds();
        m_workProcessCpuAtStart = sampler.trackedChildrenCpuSeconds();
        sampler.startPeriod();
        m_cpuAtStart = bench::CpuSeconds::now();
        m_clock.start();
    }

    void print(qint64 jobs, const Outcomes &outcomes, qint64 bytesIn, qint64 bytesOut) const
    {
        const double seconds = m_clock.nsecsElapsed() / 1e9;
        const bench::CpuSeconds cpu = bench::CpuSeconds::now() - m_cpuAtStart;
        const double samplerCpu = m_sampler.samplerCpuSeconds() - m_samplerCpuAtStart;
        printFigure("jobs", jobs);
        printFigure("seconds", seconds);
        printFigure("replaced", outcomes.replaced);
        printFigure("kept", outcomes.kept);
        printFigure("failed", outcomes.failed);
        printFigure("kept_for_features", outcomes.keptForFeatures);
        printFigure("bytes_in", bytesIn);
        printFigure("bytes_out", bytesOut);
        printFigure("idle_threads", qint64(m_idleThreads));
        printFigure("peak_threads", qint64(m_sampler.peakThreads()));
        printFigure("resident_mb_at_start", m_residentAtStart);
        printFigure("peak_resident_mb", m_sampler.peakResidentMegabytes());
        printFigure("peak_memory_mb", bench::peakMegabytes());
        printFigure("self_cpu_seconds", cpu.self - samplerCpu);
        printFigure("children_cpu_seconds", cpu.children);
        // Part of the children's: the jobs' PDF work processes, the program's own work.
        printFigure("work_process_cpu_seconds", m_sampler.trackedChildrenCpuSeconds() - m_workProcessCpuAtStart);
    }

private:
    bench::ResourceSampler &m_sampler;
    int m_idleThreads = 0;
    double m_residentAtStart = 0;
    double m_samplerCpuAtStart = 0;
    double m_workProcessCpuAtStart = 0;
    bench::CpuSeconds m_cpuAtStart;
    QElapsedTimer m_clock;
};

int runIntake(const QString &folder)
{
    BenchWindow window(qEnvironmentVariable("PATH"));
    const double windowMegabytes = bench::peakMegabytes();
    QElapsedTimer clock;
    clock.start();
    window.drop(folder);
    const double firstDrop = clock.nsecsElapsed() / 1e9;
    const qint64 files = window.listedPaths().size();
    clock.restart();
    window.drop(folder);
    const double secondDrop = clock.nsecsElapsed() / 1e9;
    printFigure("files", files);
    printFigure("first_drop_seconds", firstDrop);
    printFigure("second_drop_seconds", secondDrop);
    printFigure("files_after_second_drop", qint64(window.listedPaths().size()));
    printFigure("window_memory_mb", windowMegabytes);
    printFigure("peak_memory_mb", bench::peakMegabytes());
    return 0;
}

void writeLines(const QString &path, const QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    for (const QString &line : lines)
        file.write(QFile::encodeName(line) + '\n');
}

int runWindowBatch(const QString &folder, const QString &limit, const QString &preset, const QString &ghostscriptFolder,
                   const QString &listFile)
{
    bench::ResourceSampler sampler(pdfWorkName());
    BenchWindow window(ghostscriptFolder);
    window.drop(folder);
    const QStringList paths = window.listedPaths();
    if (!listFile.isEmpty())
        writeLines(listFile, paths);
    window.choose("ComboBox2", limit);
    window.choose("ComboBox1", preset);
    const qint64 bytesIn = totalSize(paths);

    const BatchMeasurement measurement(sampler);
    window.startAndWaitForCompletion();
    measurement.print(paths.size(), outcomesShown(window.resultTexts(), window.lastMessage()), bytesIn, totalSize(paths));
    std::printf("message %s\n", qPrintable(window.lastMessage().replace(u'\n', u' ')));
    return 0;
}

// This process's children that are still running, other than the jobs' PDF work processes: the
// Ghostscript runs of the batch.
int runningChildren()
{
    static const std::string workName = pdfWorkName().substr(0, 15);
    const std::vector<bench::ChildProcess> children = bench::childProcesses();
    return int(std::count_if(children.begin(), children.end(), [](const bench::ChildProcess &child) {
        return child.state != 'Z' && child.name != workName;
    }));
}

// Lets the event loop run for a while.
void runEventsFor(int milliseconds)
{
    QEventLoop waiting;
    QTimer::singleShot(milliseconds, &waiting, &QEventLoop::quit);
    waiting.exec();
}

// Starts a batch, lets its Ghostscript runs get busy, clicks "中止" and measures how long the
// stop takes: to the completion message, and to the last Ghostscript process gone.
int runStopLatency(const QString &folder, const QString &limit, const QString &preset, const QString &ghostscriptFolder,
                   int busySeconds)
{
    BenchWindow window(ghostscriptFolder);
    window.drop(folder);
    window.choose("ComboBox2", limit);
    window.choose("ComboBox1", preset);
    const int expectedRuns = std::min<int>(limit.toInt(), int(window.listedPaths().size()));
    const qsizetype messagesBefore = window.messageCount();
    window.clickStartButton();
    QElapsedTimer clock;
    clock.start();
    while (runningChildren() < expectedRuns && clock.elapsed() < 60'000)
        runEventsFor(10);
    const int busyRuns = runningChildren();
    runEventsFor(busySeconds * 1000);

    QElapsedTimer sinceStop;
    sinceStop.start();
    double lastProcessGone = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (lastProcessGone < 0 && runningChildren() == 0)
            lastProcessGone = sinceStop.nsecsElapsed() / 1e9;
    });
    watch.start(5);
    const int runsAtStop = runningChildren();
    window.clickStartButton();
    window.waitForCompletion(messagesBefore);
    const double message = sinceStop.nsecsElapsed() / 1e9;
    while (lastProcessGone < 0 && sinceStop.elapsed() < 60'000)
        runEventsFor(5);
    printFigure("busy_runs", qint64(busyRuns));
    printFigure("runs_at_stop", qint64(runsAtStop));
    printFigure("stop_to_last_process_seconds", lastProcessGone);
    printFigure("stop_to_message_seconds", message);
    printFigure("rows_stopped", qint64(window.resultTexts().count(QStringLiteral("中止"))));
    std::printf("message %s\n", qPrintable(window.lastMessage().replace(u'\n', u' ')));
    return 0;
}

int runCoreBatch(const QString &folder, int limit, const QString &preset, const QString &ghostscriptFolder,
                 const QString &admission)
{
    if (admission != QStringLiteral("rows") && admission != QStringLiteral("largest"))
        throw std::invalid_argument("admission is rows or largest");
    bench::ResourceSampler sampler(pdfWorkName());
    const QString ghostscript =
        findGhostscript(ghostscriptFolder, QDir::currentPath(), {}, currentGhostscriptPlatform(), isExistingFile);
    const QString pdfSettings = pdfSettingsFor(presetIndexNamed(preset));
    QStringList paths;
    QList<BatchJob> jobs;
    for (const FoundPdf &pdf : findPdfFiles(folder, platformFolderSearchOptions())) {
        jobs.append({quint64(paths.size()), pdf.path, admission == QStringLiteral("largest") ? pdf.size : 0});
        paths.append(pdf.path);
    }
    const qint64 bytesIn = totalSize(paths);
    const std::atomic<bool> deleteSource{true};

    const BatchMeasurement measurement(sampler);
    CompressionBatch batch(
        jobs, limit,
        [&](const BatchJob &job, std::stop_token stop, JobSlot &slot) {
            return compressFile({ghostscript, pdfSettings, job.sourcePath}, deleteSource, stop, slot);
        },
        [](const QStringList &paths, std::stop_token, PdfWorkerSlot &) { return std::vector<std::optional<SourceSurvey>>(std::size_t(paths.size())); });
    Outcomes outcomes;
    QObject::connect(&batch, &CompressionBatch::jobFinished, &batch,
                     [&outcomes](quint64, const JobOutcome &outcome) { outcomes.count(outcome); });
    QEventLoop waiting;
    QObject::connect(&batch, &CompressionBatch::finished, &waiting, &QEventLoop::quit);
    batch.start();
    waiting.exec();
    measurement.print(paths.size(), outcomes, bytesIn, totalSize(paths));
    return 0;
}

int printGhostscriptArguments(const QString &preset)
{
    const QStringList arguments = ghostscriptArguments(pdfSettingsFor(presetIndexNamed(preset)), QStringLiteral("{out}"),
                                                       QStringLiteral("{in}"));
    for (const QString &argument : arguments)
        std::printf("%s\n", qPrintable(argument));
    return 0;
}

std::optional<ReaderFeatures> featuresOf(const QString &path)
{
    try {
        QPDF pdf;
        openPdf(pdf, path);
        return readReaderFeatures(pdf);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Which features a result lost, one flag per feature; all set when it cannot be read.
std::array<bool, readerFeatureCount> lostFeatures(const ReaderFeatures &original, const QString &resultPath)
{
    std::array<bool, readerFeatureCount> lost;
    const std::optional<ReaderFeatures> result = featuresOf(resultPath);
    for (std::size_t feature = 0; feature < readerFeatureCount; ++feature)
        lost[feature] = !result || result->lines[feature] != original.lines[feature];
    return lost;
}

bool anyOf(const std::array<bool, readerFeatureCount> &flags)
{
    return std::find(flags.begin(), flags.end(), true) != flags.end();
}

int compareReaderFeatures(const QString &originals, const QString &plainResults, const QString &results)
{
    static constexpr const char *featureNames[readerFeatureCount] = {"links", "outline", "named_destinations",
                                                                    "form_fields", "page_labels", "document_info"};
    qint64 files = 0, plainLosing = 0, losing = 0, restored = 0, intact = 0;
    qint64 intactBytesIn = 0, intactPlainBytes = 0, intactBytes = 0;
    std::array<qint64, readerFeatureCount> plainLost{};
    // The folder search gives absolute paths, so the folders are taken as absolute too.
    const QDir originalFolder(QFileInfo(originals).absoluteFilePath());
    for (const FoundPdf &pdf : findPdfFiles(originalFolder.path(), platformFolderSearchOptions())) {
        const QString relative = originalFolder.relativeFilePath(pdf.path);
        const QString plainPath = QDir(plainResults).filePath(relative);
        const QString resultPath = QDir(results).filePath(relative);
        const std::optional<ReaderFeatures> original = featuresOf(pdf.path);
        if (!original)
            continue;
        ++files;
        const auto lostByPlain = lostFeatures(*original, plainPath);
        for (std::size_t feature = 0; feature < readerFeatureCount; ++feature)
            plainLost[feature] += lostByPlain[feature];
        plainLosing += anyOf(lostByPlain);
        losing += anyOf(lostFeatures(*original, resultPath));
        const bool replaced = QFileInfo(resultPath).size() != pdf.size;
        restored += anyOf(lostByPlain) && replaced;
        // Where Ghostscript alone shrank the file and lost nothing, restoring had nothing to add.
        if (!anyOf(lostByPlain) && QFileInfo(plainPath).size() != pdf.size) {
            ++intact;
            intactBytesIn += pdf.size;
            intactPlainBytes += QFileInfo(plainPath).size();
            intactBytes += QFileInfo(resultPath).size();
        }
    }
    printFigure("files", files);
    printFigure("plain_losing", plainLosing);
    for (std::size_t feature = 0; feature < readerFeatureCount; ++feature)
        std::printf("plain_lost_%s %lld\n", featureNames[feature], static_cast<long long>(plainLost[feature]));
    printFigure("losing", losing);
    printFigure("restored", restored);
    printFigure("intact", intact);
    printFigure("intact_bytes_in", intactBytesIn);
    printFigure("intact_plain_bytes", intactPlainBytes);
    printFigure("intact_bytes", intactBytes);
    return 0;
}

int usage(const char *program)
{
    std::fprintf(stderr,
                 "usage: %s intake FOLDER\n"
                 "       %s window-batch FOLDER LIMIT PRESET GS_FOLDER [LIST_FILE]\n"
                 "       %s core-batch FOLDER LIMIT PRESET GS_FOLDER rows|largest\n"
                 "       %s ghostscript-arguments PRESET\n"
                 "       %s reader-features ORIGINALS PLAIN_RESULTS RESULTS\n"
                 "       %s stop-latency FOLDER LIMIT PRESET GS_FOLDER BUSY_SECONDS\n",
                 program, program, program, program, program, program);
    return 2;
}

int run(const QStringList &arguments)
{
    const QString mode = arguments.value(1);
    const qsizetype count = arguments.size();
    if (mode == QStringLiteral("intake") && count == 3)
        return runIntake(arguments[2]);
    if (mode == QStringLiteral("window-batch") && (count == 6 || count == 7))
        return runWindowBatch(arguments[2], arguments[3], arguments[4], arguments[5], arguments.value(6));
    if (mode == QStringLiteral("core-batch") && count == 7)
        return runCoreBatch(arguments[2], arguments[3].toInt(), arguments[4], arguments[5], arguments[6]);
    if (mode == QStringLiteral("ghostscript-arguments") && count == 3)
        return printGhostscriptArguments(arguments[2]);
    if (mode == QStringLiteral("reader-features") && count == 5)
        return compareReaderFeatures(arguments[2], arguments[3], arguments[4]);
    if (mode == QStringLiteral("stop-latency") && count == 7)
        return runStopLatency(arguments[2], arguments[3], arguments[4], arguments[5], arguments[6].toInt());
    return usage(qPrintable(arguments.value(0)));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        return run(QCoreApplication::arguments());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tarvelo_bench: %s\n", error.what());
        return 1;
    }
}
