// Qt's own texts in the window, in the person's language: the buttons of the questions it asks
// and the menu of its text boxes.
#include "windowfixture.h"
#include "windowstart.h"

#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <gmock/gmock.h>

#include <algorithm>

namespace {

class QtTextsTest : public WindowTest
{
protected:
    QtTextsTest() { openWindow().show(); }

    static QLocale japanese() { return QLocale(QLocale::Japanese, QLocale::Japan); }

    // Qt's Japanese catalogue read on its own, so that the test expects what the catalogue says.
    static QString inQtsJapanese(const char *context, const char *text)
    {
        QTranslator catalogue;
        EXPECT_TRUE(catalogue.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        return catalogue.translate(context, text);
    }

    static bool isJapanese(const QString &text)
    {
        return std::any_of(text.begin(), text.end(), [](QChar c) {
            return c.script() == QChar::Script_Hiragana || c.script() == QChar::Script_Katakana || c.script() == QChar::Script_Han;
        });
    }

    // Asks what the window asks when it is closed during a batch, through the desktop's own dialog,
    // and answers No; returns the texts of the dialog's buttons.
    QStringList closeQuestionButtons()
    {
        QStringList texts;
        QTimer::singleShot(0, [&texts] {
            auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(question, nullptr);
            for (QAbstractButton *button : question->findChild<QDialogButtonBox *>()->buttons())
                texts.append(button->text());
            question->button(QMessageBox::No)->click();
        });
        tarvelo::SystemDesktop desktop;
        EXPECT_FALSE(desktop.askYesNo(m_window.get(), QStringLiteral("確認"), QStringLiteral("圧縮中です。中止して終了しますか？")));
        return texts;
    }

    // The texts of a text box's own menu, without the key each names.
    QStringList menuTexts(const char *textBox)
    {
        const std::unique_ptr<QMenu> menu(control<QLineEdit>(textBox)->createStandardContextMenu());
        QStringList texts;
        for (const QAction *action : menu->actions()) {
            if (!action->isSeparator())
                texts.append(action->text().section(u'\t', 0, 0));
        }
        return texts;
    }
};

TEST_F(QtTextsTest, TheCloseQuestionsButtonsAreQtsJapanese)
{
    const QStringList expected = {inQtsJapanese("QPlatformTheme", "&Yes"), inQtsJapanese("QPlatformTheme", "&No")};
    ASSERT_TRUE(std::all_of(expected.begin(), expected.end(), isJapanese)) << expected.join(u' ').toStdString();
    QTranslator qtTexts;
    ASSERT_TRUE(tarvelo::installQtTranslations(qtTexts, japanese()));

    // Their order is the desktop's.
    EXPECT_THAT(closeQuestionButtons(), ::testing::UnorderedElementsAreArray(expected));
}

TEST_F(QtTextsTest, ATextBoxsMenuIsInJapanese)
{
    QTranslator qtTexts;
    ASSERT_TRUE(tarvelo::installQtTranslations(qtTexts, japanese()));
    for (const char *textBox : {"Edit1", "Edit2"}) {
        const QStringList texts = menuTexts(textBox);
        EXPECT_FALSE(texts.isEmpty()) << textBox;
        for (const QString &text : texts)
            EXPECT_TRUE(isJapanese(text)) << textBox << ": " << text.toStdString();
    }
}

} // namespace
