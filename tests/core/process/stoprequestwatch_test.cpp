// Tests for hearing a stop request on the thread that awaits a child process.
#include "process/stoprequestwatch.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

namespace tarvelo {
namespace {

using namespace std::chrono_literals;

// Runs an event loop on a thread of its own until the watch hears the stop or the time is up, the
// way a job's thread awaits Ghostscript. Says how often onStop ran and on which thread.
struct WaitingThread
{
    std::atomic<int> calls = 0;
    std::atomic<bool> calledOnItsOwnThread = false;
    std::thread thread;

    WaitingThread(std::stop_token stop, std::chrono::milliseconds timeLimit)
        : thread([this, stop, timeLimit] {
              QEventLoop waiting;
              const std::thread::id self = std::this_thread::get_id();
              const StopRequestWatch watch(stop, [&] {
                  ++calls;
                  calledOnItsOwnThread = std::this_thread::get_id() == self;
                  waiting.quit();
              });
              QTimer::singleShot(timeLimit, &waiting, &QEventLoop::quit);
              waiting.exec();
          })
    {
    }
    ~WaitingThread() { finish(); }

    void finish()
    {
        if (thread.joinable())
            thread.join();
    }
};

TEST(StopRequestWatch, HearsARequestFromAnotherThreadOnceOnTheWaitingOne)
{
    std::stop_source stopper;
    WaitingThread waiter(stopper.get_token(), 60s);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(waiter.calls, 0) << "heard a stop nobody requested";
    stopper.request_stop();
    waiter.finish();
    EXPECT_EQ(waiter.calls, 1);
    EXPECT_TRUE(waiter.calledOnItsOwnThread);
}

// A request that comes just as the wait ends for another reason must neither be heard twice nor keep
// the waiting thread from ending: the join below would hang.
TEST(StopRequestWatch, ARequestAsTheWaitEndsLeavesTheThreadFreeToEnd)
{
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        std::stop_source stopper;
        WaitingThread waiter(stopper.get_token(), std::chrono::milliseconds(round % 10));
        std::this_thread::sleep_for(std::chrono::microseconds(round * 97 % 10000));
        stopper.request_stop();
        waiter.finish();
        EXPECT_LE(waiter.calls, 1);
    }
}

} // namespace
} // namespace tarvelo
