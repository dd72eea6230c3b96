// Ctrl-C, SIGTERM and SIGPIPE (standard output's reader gone), or on Windows Ctrl-C, Ctrl-Break and
// the closing of the console, as events of the main thread, so a batch can stop cleanly rather
// than die.
#pragma once

#include <QObject>

namespace tarvelo::cli {

class StopSignals : public QObject
{
    Q_OBJECT

public:
    // Catches the stops from now on; the default actions return when this is destroyed. On Windows
    // the closing of the console waits for that, for a few seconds at most.
    explicit StopSignals(QObject *parent = nullptr);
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

} // namespace tarvelo::cli
