// The program's default error report: an error that leaves an event handler is shown in a
// modal message, and the user chooses to continue or to end the program.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>

namespace tarvelo {

enum class ErrorChoice { Continue, EndProgram };

using ErrorReporter = std::function<ErrorChoice(const QString &message)>;

// Replaces the message box that asks the user; returns the previous reporter.
ErrorReporter setErrorReporter(ErrorReporter reporter);

// Runs an event handler; an exception that leaves it goes to the error report instead of
// unwinding through Qt, which is not built to carry exceptions.
void runReportingErrors(const std::function<void()> &handler);

// Backstop for exceptions thrown from event handlers that do not guard themselves.
class TarveloApplication : public QApplication
{
public:
    TarveloApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace tarvelo
