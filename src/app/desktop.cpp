// What the desktop answers for the window, through Qt's own dialogs.
#include "desktop.h"

namespace tarvelo {

void SystemDesktop::showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                const QString &text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace tarvelo
