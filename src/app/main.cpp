// Entry point: the application object, the main window and the event loop.
#include "desktop.h"
#include "errorreport.h"
#include "tform1.h"

int main(int argc, char **argv)
{
    tarvelo::TarveloApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/icon.png")));
    // Lets Wayland desktops match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tarvelo.Tarvelo"));
    tarvelo::SystemDesktop desktop;
    TForm1 Form1(SystemContext::fromProcess(), desktop);
    Form1.show();
    QApplication::exec();
    return 0;
}
