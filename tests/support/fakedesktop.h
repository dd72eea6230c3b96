// A desktop that answers for the user: it records messages and opened documents instead of
// showing them.
#pragma once

#include "desktop.h"

#include <QApplication>
#include <QList>
#include <QTimer>
#include <QWidget>

struct RecordedMessage
{
    QMessageBox::Icon icon;
    QString caption;
    QString text;
    bool anyWindowVisible; // whether a main window was already on screen when the message came
};

class FakeDesktop : public tarvelo::Desktop
{
public:
    void showMessage(QWidget *, QMessageBox::Icon icon, const QString &caption, const QString &text) override
    {
        bool visible = false;
        for (QWidget *window : QApplication::topLevelWidgets())
            visible = visible || window->isVisible();
        messages.append({icon, caption, text, visible});
    }

    bool askYesNo(QWidget *, const QString &caption, const QString &text) override
    {
        questions.append({QMessageBox::Question, caption, text, true});
        return answerYes;
    }

    // Without an opener it starts as the desktop's does and finds out later that nothing takes the file.
    void openDocument(const QString &path, const std::function<void()> &noApplication) override
    {
        openedDocuments.append(path);
        if (!hasOpener)
            QTimer::singleShot(0, noApplication);
    }

    QList<RecordedMessage> messages;
    QList<RecordedMessage> questions;
    bool answerYes = true;
    QStringList openedDocuments;
    bool hasOpener = true; // false: the desktop knows no application for the file
};
