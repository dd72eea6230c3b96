// The end of the person's session, and the signals that ask the window's program to end.
#include "sessionend.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace tarvelo {

SessionEnd::SessionEnd() : m_signals(StopSignal::Interrupt | StopSignal::Terminate | StopSignal::HangUp)
{
    connect(&m_signals, &StopSignals::received, this, [this](int signalNumber) { end(exitStatusForSignal(signalNumber)); });
#if QT_CONFIG(sessionmanager)
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] { end(0); });
#endif
    // Windows may end a session without asking first (a forced logoff); Qt then only announces
    // the quit, and the process is ended as soon as that announcement returns.
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, &SessionEnd::stopWork);
}

void SessionEnd::setStopWork(std::function<void()> stopWork)
{
    m_stopWork = std::move(stopWork);
}

void SessionEnd::end(int exitStatus)
{
    if (m_exitStatus)
        return;
    m_exitStatus = exitStatus;
    stopWork();
    QCoreApplication::exit(exitStatus);
}

void SessionEnd::stopWork() const
{
    if (m_stopWork)
        m_stopWork();
}

} // namespace tarvelo
