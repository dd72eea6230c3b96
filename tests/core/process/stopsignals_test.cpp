// Tests for hearing the signals that ask the program to end, raised in this process.
#include "process/stopsignals.h"

#include <QList>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

// POSIX signals; on Windows the console's events stand in for them.
#ifdef Q_OS_UNIX

namespace tarvelo {
namespace {

constexpr int patience = 10000; // ms; a safety limit against hanging, not a measurement

volatile std::sig_atomic_t earlierActionRuns = 0;

void earlierAction(int)
{
    earlierActionRuns = earlierActionRuns + 1;
}

using SignalHandler = void (*)(int);

SignalHandler currentHandler(int signalNumber)
{
    struct sigaction current = {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler;
}

// A front end hears the signals it names, and only those; nohup's ignored SIGHUP stays ignored,
// since the person asked the program to outlive the terminal; and what was there before returns.
TEST(StopSignals, HearsWhatItNamesAndGivesTheEarlierActionsBack)
{
    const StopSignalSet window = StopSignal::Interrupt | StopSignal::Terminate | StopSignal::HangUp;
    const StopSignalSet batch = StopSignal::Interrupt | StopSignal::Terminate | StopSignal::ReaderGone;
    const struct
    {
        const char *what;
        StopSignalSet caught;
        int signalNumber;
        SignalHandler before;
        bool heard;
    } cases[] = {
        {"SIGTERM", window, SIGTERM, earlierAction, true},
        {"SIGHUP", window, SIGHUP, earlierAction, true},
        {"SIGHUP under nohup", window, SIGHUP, SIG_IGN, false},
        {"SIGPIPE that Qt ignores", batch, SIGPIPE, SIG_IGN, true},
        {"SIGHUP not named", batch, SIGHUP, earlierAction, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ::signal(c.signalNumber, c.before);
        earlierActionRuns = 0;
        {
            StopSignals stops(c.caught);
            QList<int> heard;
            QObject::connect(&stops, &StopSignals::received, [&heard](int signalNumber) { heard.append(signalNumber); });
            ASSERT_EQ(::raise(c.signalNumber), 0);
            if (c.heard) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, patience));
                EXPECT_EQ(heard, QList<int>{c.signalNumber});
            } else {
                QCoreApplication::processEvents();
                EXPECT_TRUE(heard.isEmpty());
            }
            EXPECT_EQ(earlierActionRuns, c.before == earlierAction && !c.heard ? 1 : 0);
        }
        EXPECT_EQ(currentHandler(c.signalNumber), c.before);
        ::signal(c.signalNumber, SIG_DFL);
    }
}

} // namespace
} // namespace tarvelo

#endif
