// The window's start: the application object, one window per person, and the event loop.
#include "windowstart.h"

#include "desktop.h"
#include "errorreport.h"
#include "singleinstance.h"
#include "tform1.h"

#include <QDir>

namespace tarvelo {

int runWindow(int &argc, char **argv)
{
    TarveloApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/icon.png")));
    // Lets Wayland desktops match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tarvelo.Tarvelo"));
    const QStringList paths = commandLinePaths(QApplication::arguments().mid(1), QDir::currentPath());
    SingleInstance instance(instanceServerName());
    if (instance.handOverOrServe(paths))
        return 0;
    SystemDesktop desktop;
    TForm1 Form1(SystemContext::fromProcess(), desktop);
    Form1.show();
    Form1.listPaths(paths);
    instance.setReceiver([&Form1](const QStringList &handedOver) {
        Form1.listPaths(handedOver);
        Form1.comeForward();
    });
    QApplication::exec();
    return 0;
}

} // namespace tarvelo
