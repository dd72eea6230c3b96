// Measures intake: one folder tree dropped onto the real window, then dropped again.
// Usage: tarvelo_intake_bench FOLDER   (prints files, seconds and peak memory)
#include "desktop.h"
#include "tform1.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTableView>
#include <QUrl>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Turns message boxes and document opening into lines on stderr, so no dialog waits for a click
// and stdout holds only the figures.
class SilentDesktop : public tarvelo::Desktop
{
public:
    void showMessage(QWidget *, QMessageBox::Icon, const QString &, const QString &text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void openDocument(const QString &path) override { std::fprintf(stderr, "open: %s\n", qPrintable(path)); }
};

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, and the value is a high-water mark that never falls.
    return usage.ru_maxrss / 1024.0;
}

// Drops the folder as the window system would, and waits until the grid has been laid out.
double secondsToDrop(QWidget *target, const QString &folder)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(folder)});
    QElapsedTimer timer;
    timer.start();
    // Qt sends a drop to the widget that accepted the drag before it, so the enter event has to go
    // first.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Runs the work the drop left posted to the event loop, so that it falls within the measured
    // time.
    QApplication::processEvents();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks the platform then; a value
    // from the caller's environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication has taken the options it knows out of argc and argv, so
    // "-platform xcb FOLDER" still counts as one folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    SilentDesktop desktop;
    SystemContext context = SystemContext::fromProcess();
    context.settingsFile = QStringLiteral("/nonexistent/config.ini");
    TForm1 window(context, desktop);
    window.show();
    QApplication::processEvents();
    // Read before the first drop: the peak cannot fall, so a later reading would include the
    // listed files.
    const double startupMegabytes = peakMegabytes();

    auto *grid = window.findChild<QTableView *>(QStringLiteral("StringGrid1"));
    const double firstDrop = secondsToDrop(grid, folder);
    const int files = grid->model()->rowCount();
    // The same folder again, so every path the first drop listed comes in as a duplicate.
    const double secondDrop = secondsToDrop(grid, folder);
    const int filesAfterSecondDrop = grid->model()->rowCount();

    std::printf("files listed          %d\n", files);
    std::printf("first drop            %.3f s\n", firstDrop);
    std::printf("second drop (dups)    %.3f s (%d files listed)\n", secondDrop, filesAfterSecondDrop);
    std::printf("peak memory           %.1f MB (window alone %.1f MB)\n", peakMegabytes(), startupMegabytes);
    return 0;
}
