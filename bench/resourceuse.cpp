// What the benchmark driver measures of its own process: CPU time, threads and memory.
#include "resourceuse.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr auto samplingInterval = std::chrono::milliseconds(5);

double seconds(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

// User plus system time; who selects the process, its waited-for children or the calling thread.
double cpuSecondsOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Both figures stay 0 when the status file cannot be opened.
struct ProcessStatus
{
    int threads = 0;
    double residentMegabytes = 0;
};

ProcessStatus readProcessStatus()
{
    ProcessStatus status;
    std::FILE *file = std::fopen("/proc/self/status", "r");
    if (!file)
        return status;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        long value = 0;
        // sscanf returns 1 only if the label matched and a number followed, so other lines fall
        // through; "VmRSS: 20480 kB" gives 20 MB.
        if (std::sscanf(line, "Threads: %ld", &value) == 1)
            status.threads = int(value);
        else if (std::sscanf(line, "VmRSS: %ld kB", &value) == 1)
            status.residentMegabytes = double(value) / 1024.0;
    }
    std::fclose(file);
    return status;
}

// The pids of this process's children, from every thread's list (a child belongs to the thread
// that started it).
std::vector<long> childPids()
{
    std::vector<long> pids;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return pids;
    while (const dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
        // A thread may end between the directory listing and this open; its list is then skipped.
        if (std::FILE *file = std::fopen(path.c_str(), "r")) {
            long pid = 0;
            while (std::fscanf(file, "%ld", &pid) == 1)
                pids.push_back(pid);
            std::fclose(file);
        }
    }
    closedir(tasks);
    return pids;
}

// From /proc/PID/stat: "pid (name) state ..." with utime and stime the 14th and 15th fields and
// the start time the 22nd; the name may hold spaces and parentheses, so fields count from the
// last ')'.
bool readChildProcess(long pid, ChildProcess &child)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    // The child may have been reaped since its pid was listed, in which case there is nothing to
    // open.
    std::FILE *file = std::fopen(path, "r");
    if (!file)
        return false;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char *nameStart = read ? std::strchr(line, '(') : nullptr;
    const char *nameEnd = read ? std::strrchr(line, ')') : nullptr;
    if (!nameStart || !nameEnd || nameEnd < nameStart)
        return false;
    child.pid = pid;
    // From the first '(' to the last ')': "42 (a) b) S" yields the name "a) b".
    child.name.assign(nameStart + 1, nameEnd);
    unsigned long long utime = 0, stime = 0;
    // nameEnd + 2 steps over ") " to the state, field 3. Ten skipped fields (4 to 13) lead to
    // utime and stime, six more (16 to 21) to the start time. Skipped fields are not counted in
    // the result, hence 4.
    if (std::sscanf(nameEnd + 2, "%c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %*d %*d %*d %llu",
                    &child.state, &utime, &stime, &child.startTime) != 4)
        return false;
    // The times are in clock ticks: at 100 ticks a second, 150 + 50 ticks make 2 seconds.
    child.cpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    return true;
}

} // namespace

std::vector<ChildProcess> childProcesses()
{
    std::vector<ChildProcess> children;
    for (const long pid : childPids()) {
        ChildProcess child;
        // A child that vanished or could not be parsed is left out and the rest are still
        // returned.
        if (readChildProcess(pid, child))
            children.push_back(std::move(child));
    }
    return children;
}

CpuSeconds CpuSeconds::now()
{
    return {cpuSecondsOf(RUSAGE_SELF), cpuSecondsOf(RUSAGE_CHILDREN)};
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The name is cut to 15 bytes because it is compared with the kernel's shortened one. The thread
// starts at once and uses the other members, so m_thread must stay the last one declared in the
// class.
ResourceSampler::ResourceSampler(std::string trackedChild)
    : m_trackedChild(std::move(trackedChild).substr(0, 15)), m_thread([this] { sampleUntilStopped(); })
{
}

ResourceSampler::~ResourceSampler()
{
    {
        // Set under the lock, so the sampler cannot check the flag, miss the change and then sleep
        // through the notification.
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    // The thread uses this object's members, so it must have ended before they are destroyed.
    m_thread.join();
}

// Resets the peaks only; the CPU figures run on, so a caller wanting those for a period subtracts
// two readings.
void ResourceSampler::startPeriod()
{
    const std::lock_guard lock(m_lock);
    m_peakThreads = 0;
    m_peakResidentMegabytes = 0;
}

int ResourceSampler::threadsNow() const
{
    return readProcessStatus().threads - 1; // the sampler itself does not count
}

double ResourceSampler::residentMegabytesNow() const
{
    return readProcessStatus().residentMegabytes;
}

int ResourceSampler::peakThreads() const
{
    const std::lock_guard lock(m_lock);
    return m_peakThreads;
}

double ResourceSampler::peakResidentMegabytes() const
{
    const std::lock_guard lock(m_lock);
    return m_peakResidentMegabytes;
}

double ResourceSampler::samplerCpuSeconds() const
{
    const std::lock_guard lock(m_lock);
    return m_samplerCpuSeconds;
}

double ResourceSampler::trackedChildrenCpuSeconds() const
{
    const std::lock_guard lock(m_lock);
    double sum = 0;
    // Entries are never removed, so children that have ended still count with their last sampled
    // value.
    for (const auto &[child, cpuSeconds] : m_trackedCpu)
        sum += cpuSeconds;
    return sum;
}

void ResourceSampler::sampleUntilStopped()
{
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        // takeSample() takes m_lock itself, and a std::mutex locked twice by one thread would
        // deadlock.
        lock.unlock();
        takeSample();
        lock.lock();
        // Sleeps for the interval but wakes early once m_stopping is set, so the destructor need
        // not wait it out.
        m_wake.wait_for(lock, samplingInterval, [this] { return m_stopping; });
    }
}

void ResourceSampler::takeSample()
{
    // The reading of /proc is done before taking the lock, so callers asking for figures are not
    // held up by it.
    const ProcessStatus status = readProcessStatus();
    if (!m_trackedChild.empty())
        sampleTrackedChildren();
    // RUSAGE_THREAD covers the calling thread, so this must run on the sampling thread. The value
    // is a running total, which is why it is assigned below and not added.
    const double ownCpu = cpuSecondsOf(RUSAGE_THREAD);
    const std::lock_guard lock(m_lock);
    m_peakThreads = std::max(m_peakThreads, status.threads - 1);
    m_peakResidentMegabytes = std::max(m_peakResidentMegabytes, status.residentMegabytes);
    m_samplerCpuSeconds = ownCpu;
}

void ResourceSampler::sampleTrackedChildren()
{
    for (const ChildProcess &child : childProcesses()) {
        if (child.name == m_trackedChild) {
            const std::lock_guard lock(m_lock);
            // A child's CPU time is cumulative, so each sample overwrites the last: 0.2 s and then
            // 0.5 s count as 0.5 s. With the start time in the key, a reused pid gets an entry of
            // its own.
            m_trackedCpu[{child.pid, child.startTime}] = child.cpuSeconds;
        }
    }
}

} // namespace bench
