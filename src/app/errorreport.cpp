// The program's default error report.
#include "errorreport.h"

#include <QMessageBox>
#include <QPushButton>
#include <exception>

namespace tarvelo {

namespace {

ErrorChoice askUser(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tarvelo"), message);
    QPushButton *continueButton = box.addButton(QStringLiteral("続行"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("終了"), QMessageBox::DestructiveRole);
    box.setDefaultButton(continueButton);
    box.exec();
    // Only a click on the first button continues; any other outcome counts as ending the program.
    return box.clickedButton() == continueButton ? ErrorChoice::Continue : ErrorChoice::EndProgram;
}

ErrorReporter &currentReporter()
{
    // Built on first use and returned by reference, so setErrorReporter can swap it in place.
    static ErrorReporter reporter = askUser;
    return reporter;
}

void report(const QString &message)
{
    // The exit only asks the event loops to return: control still goes back to the handler's
    // caller.
    if (currentReporter()(message) == ErrorChoice::EndProgram)
        QCoreApplication::exit(0);
}

} // namespace

ErrorReporter setErrorReporter(ErrorReporter reporter)
{
    // The reporter must not be empty, since calling an empty std::function throws out of the catch
    // block that reports.
    return std::exchange(currentReporter(), std::move(reporter));
}

void runReportingErrors(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        report(QString::fromUtf8(error.what()));
    } catch (...) {
        report(QStringLiteral("不明なエラーが発生しました。"));
    }
}

TarveloApplication::TarveloApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TarveloApplication::notify(QObject *receiver, QEvent *event)
{
    // Stays false when the handler throws, so Qt takes the event as not handled.
    bool handled = false;
    runReportingErrors([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace tarvelo
