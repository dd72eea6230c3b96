// Hearing a stop request on the thread that waits for a child process.
#pragma once

#include <QTimer>

#include <functional>
#include <stop_token>

namespace tarvelo {

// Calls onStop once, from this thread's event loop, soon after stop is requested; the loop that
// awaits a process runs it. The request is looked for every few milliseconds rather than heard
// through a std::stop_callback: the Windows build's standard library (MinGW-w64, GCC 12) can lose
// the wake-up that a callback's destructor waits for when another thread has just run it, which
// left a worker waiting forever and a stopped batch never ending.
class StopRequestWatch
{
public:
    StopRequestWatch(std::stop_token stop, std::function<void()> onStop);

private:
    QTimer m_timer;
};

} // namespace tarvelo
