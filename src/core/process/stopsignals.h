// The signals that ask a program to end (Ctrl-C, SIGTERM, a closed terminal or session, a closed
// standard output), or on Windows Ctrl-C, Ctrl-Break and the closing of the console, as events of
// the main thread, so that a batch can stop cleanly rather than die with its scratch files left
// behind. Both front ends catch them: each names the ones it stops for.
#pragma once

#include <QFlags>
#include <QObject>

namespace tarvelo {

enum class StopSignal {
    Interrupt = 0x1,  // SIGINT: Ctrl-C in a terminal
    Terminate = 0x2,  // SIGTERM: kill, a job scheduler, the end of a logout or shutdown
    HangUp = 0x4,     // SIGHUP: the terminal or the session has ended
    ReaderGone = 0x8, // SIGPIPE: standard output's reader is gone
};
Q_DECLARE_FLAGS(StopSignalSet, StopSignal)
Q_DECLARE_OPERATORS_FOR_FLAGS(StopSignalSet)

class StopSignals : public QObject
{
    Q_OBJECT

public:
    // Catches the signals named from now on, and on Windows the console's Ctrl-C, Ctrl-Break and
    // closing whatever is named; the earlier actions return when this is destroyed. A SIGHUP that
    // the program was started to ignore (nohup) stays ignored. On Windows the closing of the
    // console waits for the destruction, for a few seconds at most. One at a time per process.
    explicit StopSignals(StopSignalSet caught, QObject *parent = nullptr);
    ~StopSignals() override;

    // True once a stop signal has arrived; safe to ask from any thread.
    static bool arrived();

signals:
    void received(int signalNumber);

private:
    void readSignal();
};

// The exit status of a process stopped by the signal, as a shell reports it (130 for SIGINT).
int exitStatusForSignal(int signalNumber);

} // namespace tarvelo
