// The end of the person's session, and the signals that ask the window's program to end.
#pragma once

#include "process/stopsignals.h"

#include <QObject>
#include <functional>
#include <optional>

namespace tarvelo {

// A logout or shutdown (Qt's commitDataRequest; on Windows WM_QUERYENDSESSION, and Windows ends
// the process as soon as the WM_ENDSESSION that follows is answered) and SIGTERM, SIGHUP and SIGINT
// (on Windows Ctrl-C, Ctrl-Break or the closing of a console the window was started from) end the
// program at once: nobody is there to answer a question, and only the exit button writes the
// settings. The work set here is stopped and waited for first, then every event loop is left, an
// open dialog's too.
class SessionEnd : public QObject
{
public:
    SessionEnd();

    // Stops what must not outlive the program and returns once it has ended; runs on the main
    // thread, at an end and again when Qt announces that the program quits.
    void setStopWork(std::function<void()> stopWork);

    // Set once an end has arrived: the program ends with this status and must not enter its
    // event loop (an end may arrive during the start's own message).
    std::optional<int> exitStatus() const { return m_exitStatus; }

private:
    void end(int exitStatus);
    void stopWork() const;

    StopSignals m_signals;
    std::function<void()> m_stopWork;
    std::optional<int> m_exitStatus;
};

} // namespace tarvelo
