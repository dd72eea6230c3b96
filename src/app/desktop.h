// What the desktop answers for the window: message boxes and opening documents. Tests put in
// their own answers.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace tarvelo {

// The name of the program's desktop entry, by which the desktop knows the program.
inline const QString desktopEntryName = QStringLiteral("org.tarvelo.Tarvelo");

class Desktop
{
public:
    virtual ~Desktop() = default;
    // Shows a modal message with one OK button and returns when the user has closed it.
    virtual void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                             const QString &text) = 0;
    // Asks a question with Yes and No buttons, No being the default; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &caption, const QString &text) = 0;
    // Opens an existing local file with the application the desktop associates with its type.
    // When the desktop has none to offer, or offers Tarvelo itself, noApplication is called on
    // this thread, at once or once the opener has found out; never after the desktop is gone.
    virtual void openDocument(const QString &path, const std::function<void()> &noApplication) = 0;
};

class SystemDesktop : public Desktop
{
public:
    ~SystemDesktop() override;
    void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                     const QString &text) override;
    bool askYesNo(QWidget *parent, const QString &caption, const QString &text) override;
    void openDocument(const QString &path, const std::function<void()> &noApplication) override;

private:
    enum class Output { Read, Discarded };
    using ToolEnd = std::function<void(int exitCode, const QByteArray &output)>;
    // Starts a tool without waiting for it; done hears its exit code (-1 when it did not start or
    // crashed) and what it wrote, when read.
    void runTool(const QString &program, const QStringList &arguments, Output output, const ToolEnd &done);

    QObject m_runningTools; // parent of the desktop's tools still running
};

} // namespace tarvelo
