// The signals that ask a program to end, as events of the main thread.
#include "process/stopsignals.h"

#include <atomic>
#include <csignal>
#include <iterator>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#include <windows.h>
#endif

namespace tarvelo {

namespace {

std::atomic<bool> stopArrived{false};

#ifdef Q_OS_UNIX
struct UnixSignal
{
    StopSignal name;
    int number;
};
constexpr UnixSignal unixSignals[] = {
    {StopSignal::Interrupt, SIGINT}, {StopSignal::Terminate, SIGTERM}, {StopSignal::HangUp, SIGHUP}, {StopSignal::ReaderGone, SIGPIPE}};
constexpr std::size_t unixSignalCount = std::size(unixSignals);

// By index into unixSignals: whether this catches it now, and the action it replaced.
std::atomic<bool> catching[unixSignalCount];
struct sigaction replaced[unixSignalCount];

// A signal handler may do almost nothing: it writes the signal's number into a pipe that the
// main thread's event loop watches.
int signalPipe[2] = {-1, -1};

void onStopSignal(int signalNumber)
{
    stopArrived.store(true);
    const char number = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
}

bool isIgnored(int signalNumber)
{
    struct sigaction current = {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// nohup starts a program with SIGHUP ignored so that it outlives its terminal: it must.
bool mayCatch(const UnixSignal &signal)
{
    return signal.name != StopSignal::HangUp || !isIgnored(signal.number);
}
#endif

#ifdef Q_OS_WIN
// Ctrl-C, Ctrl-Break and the closing of the console arrive on a thread of their own, which sets
// an event that the main thread's event loop watches. The events live as long as the process: a
// handler may still be running when the batch is over.
HANDLE stopEvent = nullptr;
HANDLE stoppedEvent = nullptr;
std::atomic<int> firstSignal{0};
// Windows ends the process a few seconds after its console is closed; the batch ends its
// Ghostscript runs and removes their scratch files well within that.
constexpr DWORD closePatience = 4000; // ms

int signalFor(DWORD control)
{
    switch (control) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_BREAK_EVENT:
        return SIGBREAK;
    default:
        return SIGTERM; // the console closed, the user logged off, the system shuts down
    }
}

BOOL WINAPI onConsoleControl(DWORD control)
{
    int none = 0;
    firstSignal.compare_exchange_strong(none, signalFor(control));
    stopArrived.store(true);
    ::SetEvent(stopEvent);
    // Returning from the closing events lets Windows end the process: first let the batch stop.
    if (signalFor(control) == SIGTERM)
        ::WaitForSingleObject(stoppedEvent, closePatience);
    return TRUE;
}
#endif

} // namespace

StopSignals::StopSignals(StopSignalSet caught, QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < unixSignalCount; ++i) {
        if (caught.testFlag(unixSignals[i].name) && mayCatch(unixSignals[i]))
            catching[i].store(::sigaction(unixSignals[i].number, &action, &replaced[i]) == 0);
    }
#else
    Q_UNUSED(caught);
#endif
#ifdef Q_OS_WIN
    if (!stopEvent) {
        stopEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        stoppedEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ::ResetEvent(stoppedEvent);
    auto *notifier = new QWinEventNotifier(stopEvent, this);
    connect(notifier, &QWinEventNotifier::activated, this, &StopSignals::readSignal);
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
#endif
}

StopSignals::~StopSignals()
{
#ifdef Q_OS_UNIX
    for (std::size_t i = 0; i < unixSignalCount; ++i) {
        if (catching[i].exchange(false))
            ::sigaction(unixSignals[i].number, &replaced[i], nullptr);
    }
    if (signalPipe[0] >= 0) {
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
#endif
#ifdef Q_OS_WIN
    ::SetEvent(stoppedEvent);
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
#endif
}

bool StopSignals::arrived()
{
#ifdef Q_OS_UNIX
    // Ctrl-C reaches Ghostscript and this process at once, but the thread chosen to handle it may
    // not have run yet when a worker sees Ghostscript end: until then the signal is still pending.
    sigset_t pending;
    if (::sigpending(&pending) == 0) {
        for (std::size_t i = 0; i < unixSignalCount; ++i) {
            if (catching[i].load() && sigismember(&pending, unixSignals[i].number) == 1)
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
#ifdef Q_OS_WIN
    emit received(firstSignal.load());
#endif
}

int exitStatusForSignal(int signalNumber)
{
    return 128 + signalNumber;
}

} // namespace tarvelo
