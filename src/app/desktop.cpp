// What the desktop answers for the window, through Qt's own dialogs and the desktop's opener.
#include "desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace tarvelo {

void SystemDesktop::showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                const QString &text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool SystemDesktop::askYesNo(QWidget *parent, const QString &caption, const QString &text)
{
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

bool SystemDesktop::openDocument(const QString &path)
{
    // A file URL goes to the desktop's opener as data; nothing of the path reaches a shell.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace tarvelo
