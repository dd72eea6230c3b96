// Hearing a stop request on the thread that waits for a child process.
#include "process/stoprequestwatch.h"

#include <chrono>

namespace tarvelo {

namespace {

// Short beside the time anyone takes to see a stop, long beside the cost of one look.
constexpr std::chrono::milliseconds lookInterval{20};

} // namespace

StopRequestWatch::StopRequestWatch(std::stop_token stop, std::function<void()> onStop)
{
    m_timer.setInterval(lookInterval);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, stop = std::move(stop), onStop = std::move(onStop)] {
        if (!stop.stop_requested())
            return;
        m_timer.stop();
        onStop();
    });
    m_timer.start();
}

} // namespace tarvelo
