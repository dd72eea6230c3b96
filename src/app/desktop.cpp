// What the desktop answers for the window, through Qt's own dialogs and the desktop's opener.
#include "desktop.h"

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

namespace tarvelo {

SystemDesktop::~SystemDesktop()
{
    // A tool still running is ended with its parent, and must not report to a window that is gone.
    for (QProcess *tool : m_runningTools.findChildren<QProcess *>())
        tool->disconnect();
}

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

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// Qt hands the file to xdg-open and reports success once it has started; xdg-open then tells
// only by its exit status that no application took the file. Tarvelo as the desktop's default
// for the type would merely list the file again, so that counts as no application too.
void SystemDesktop::openDocument(const QString &path, const std::function<void()> &noApplication)
{
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    runTool(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type}, Output::Read,
            [this, path, noApplication](int, const QByteArray &output) {
                if (output.trimmed() == (desktopEntryName + QStringLiteral(".desktop")).toUtf8()) {
                    noApplication();
                    return;
                }
                // The path goes to xdg-open as one argument; nothing of it reaches a shell of ours.
                // Without a desktop of its own, xdg-open runs the viewer until it closes; the viewer
                // must not write into a pipe that ends with Tarvelo.
                runTool(QStringLiteral("xdg-open"), {path}, Output::Discarded,
                        [noApplication](int exitCode, const QByteArray &) {
                    if (exitCode != 0)
                        noApplication();
                });
            });
}
#else
void SystemDesktop::openDocument(const QString &path, const std::function<void()> &noApplication)
{
    // A file URL goes to the desktop's opener as data; nothing of the path reaches a shell.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        noApplication();
}
#endif

void SystemDesktop::runTool(const QString &program, const QStringList &arguments, Output output, const ToolEnd &done)
{
    auto *tool = new QProcess(&m_runningTools);
    tool->setStandardErrorFile(QProcess::nullDevice());
    if (output == Output::Discarded)
        tool->setStandardOutputFile(QProcess::nullDevice());
    const auto end = [tool, output, done](int exitCode) {
        tool->deleteLater();
        // A tool whose output goes to the null device is started write-only: there is nothing to read.
        done(exitCode, output == Output::Read ? tool->readAllStandardOutput() : QByteArray());
    };
    QObject::connect(tool, &QProcess::finished, tool, [end](int exitCode, QProcess::ExitStatus status) {
        end(status == QProcess::NormalExit ? exitCode : -1);
    });
    QObject::connect(tool, &QProcess::errorOccurred, tool, [end](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(-1);
    });
    tool->start(program, arguments);
}

} // namespace tarvelo
