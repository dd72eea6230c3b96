// The window's start: the application object, one window per person, and the event loop.
#include "windowstart.h"

#include "desktop.h"
#include "errorreport.h"
#include "sessionend.h"
#include "singleinstance.h"
#include "tform1.h"

#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvelo {

namespace {

constexpr const char *withoutAWindow = "To compress without a window: tarvelo --batch PATH...   (see tarvelo --help)\n";

// Qt aborts with a core dump when its platform finds no display, and its message suggests
// reinstalling; over ssh or from cron the way out is the windowless front end.
bool displayIsMissing(int argc, char **argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // A platform named by hand may need no display (offscreen, vnc).
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        || std::any_of(argv, argv + argc, [](const char *argument) { return std::strcmp(argument, "-platform") == 0; });
    return !platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return false;
#endif
}

// While the application starts: a display named but out of reach (a stale DISPLAY over ssh) is
// found only by Qt's platform, whose fatal message would end in a core dump.
void exitWhenThePlatformFails(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        std::fputs(qPrintable(qFormatLogMessage(type, context, message) + u'\n'), stderr);
        return;
    }
    std::fputs("tarvelo: the window cannot open: no display could be reached.\n", stderr);
    std::fputs(withoutAWindow, stderr);
    std::_Exit(1);
}

} // namespace

bool installQtTranslations(QTranslator &translator, const QLocale &locale)
{
    // Qt's base module holds every text of Qt's that the window shows. On Windows its folder is
    // the one beside the program (the qt.conf built into it).
    return translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(&translator);
}

int runWindow(int &argc, char **argv)
{
    if (displayIsMissing(argc, argv)) {
        std::fputs("tarvelo: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n", stderr);
        std::fputs(withoutAWindow, stderr);
        return 1;
    }
    const QtMessageHandler reportLoggedMessage = qInstallMessageHandler(exitWhenThePlatformFails);
    TarveloApplication app(argc, argv);
    qInstallMessageHandler(reportLoggedMessage);
    QTranslator qtTexts;
    installQtTranslations(qtTexts, QLocale::system());
    QApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/icon.png")));
    // Lets Wayland desktops match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(desktopEntryName);
    const QStringList paths = commandLinePaths(QApplication::arguments().mid(1), QDir::currentPath());
    SingleInstance instance(instanceServerName());
    if (instance.handOverOrServe(paths))
        return 0;
    // Made before the window and gone after it: a signal that comes while the window, closing,
    // ends its batch lets that end finish rather than cutting it short.
    SessionEnd sessionEnd;
    SystemDesktop desktop;
    TForm1 Form1(SystemContext::fromProcess(), desktop);
    if (const std::optional<int> status = sessionEnd.exitStatus())
        return *status;
    sessionEnd.setStopWork([&Form1] { Form1.stopBatchAndWait(); });
    Form1.show();
    Form1.listPaths(paths);
    instance.setReceiver([&Form1](const QStringList &handedOver) {
        Form1.listPaths(handedOver);
        Form1.comeForward();
    });
    const int status = QApplication::exec();
    sessionEnd.setStopWork({}); // the window goes first
    return status;
}

} // namespace tarvelo
