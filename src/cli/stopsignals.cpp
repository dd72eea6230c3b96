// Ctrl-C, SIGTERM and a closed standard output as events of the main thread.
#include "stopsignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarvelo::cli {

namespace {

std::atomic<bool> stopArrived{false};

#ifdef Q_OS_UNIX
// SIGPIPE: standard output's reader is gone (`tarvelo --batch … | head`); the batch stops as it
// does for SIGTERM rather than dying with jobs half done.
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGPIPE};

// A signal handler may do almost nothing: it writes the signal's number into a pipe that the
// main thread's event loop watches.
int signalPipe[2] = {-1, -1};

void onStopSignal(int signalNumber)
{
    stopArrived.store(true);
    const char number = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
}
#endif

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : stopSignals)
        ::sigaction(signalNumber, &action, nullptr);
#endif
}

StopSignals::~StopSignals()
{
#ifdef Q_OS_UNIX
    for (const int signalNumber : stopSignals)
        ::signal(signalNumber, SIG_DFL);
    if (signalPipe[0] >= 0) {
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
#endif
}

bool StopSignals::arrived()
{
#ifdef Q_OS_UNIX
    // Ctrl-C reaches Ghostscript and this process at once, but the thread chosen to handle it may
    // not have run yet when a worker sees Ghostscript end: until then the signal is still pending.
    sigset_t pending;
    if (::sigpending(&pending) == 0) {
        for (const int signalNumber : stopSignals) {
            if (sigismember(&pending, signalNumber) == 1)
                return true;
        }
    }
#endif
    return stopArrived.load();
}

void StopSignals::readSignal()
{
#ifdef Q_OS_UNIX
    char number = 0;
    while (::read(signalPipe[0], &number, 1) == 1)
        emit received(number);
#endif
}

int exitStatusForSignal(int signalNumber)
{
    return 128 + signalNumber;
}

} // namespace tarvelo::cli
