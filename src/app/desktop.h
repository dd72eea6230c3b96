// What the desktop answers for the window: message boxes and opening documents. Tests put in
// their own answers.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace tarvelo {

class Desktop
{
public:
    virtual ~Desktop() = default;
    // Shows a modal message with one OK button and returns when the user has closed it.
    virtual void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                             const QString &text) = 0;
    // Asks a question with Yes and No buttons, No being the default; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &caption, const QString &text) = 0;
    // Opens an existing local file with the application the desktop associates with its type;
    // false when the desktop has none to offer.
    virtual bool openDocument(const QString &path) = 0;
};

class SystemDesktop : public Desktop
{
public:
    void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                     const QString &text) override;
    bool askYesNo(QWidget *parent, const QString &caption, const QString &text) override;
    bool openDocument(const QString &path) override;
};

} // namespace tarvelo
