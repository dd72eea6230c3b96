// What the benchmark driver measures of its own process: CPU time, threads and memory.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

// CPU seconds spent so far by this process and by its children that have been waited for.
struct CpuSeconds
{
    double self = 0;
    double children = 0;

    static CpuSeconds now();
    CpuSeconds operator-(const CpuSeconds &earlier) const { return {self - earlier.self, children - earlier.children}; }
};

// A child of this process, as /proc shows it at the moment.
struct ChildProcess
{
    long pid = 0;
    std::string name; // the kernel keeps the first 15 bytes of a program's name
    char state = 0;   // 'Z' once it has ended and waits to be reaped
    unsigned long long startTime = 0;
    double cpuSeconds = 0;
};

std::vector<ChildProcess> childProcesses();

// Peak resident memory of this process so far, in megabytes.
double peakMegabytes();

// Samples the thread count and the resident memory of this process every few milliseconds on a
// thread of its own, which it leaves out of the figures; also the CPU of its children that run a
// given program, which getrusage() would lump together with all the others.
class ResourceSampler
{
public:
    // trackedChild: the program name of the children whose CPU is summed (the kernel keeps its
    // first 15 bytes).
    explicit ResourceSampler(std::string trackedChild = {});
    ~ResourceSampler();
    ResourceSampler(const ResourceSampler &) = delete;
    ResourceSampler &operator=(const ResourceSampler &) = delete;

    // Forgets the peaks seen so far, so the next figures cover what happens from now on.
    void startPeriod();
    int threadsNow() const;
    double residentMegabytesNow() const;
    int peakThreads() const;
    double peakResidentMegabytes() const;
    // CPU seconds the sampling thread has used, to be taken off the process's own.
    double samplerCpuSeconds() const;
    // CPU seconds of every tracked child seen so far, each as last sampled: a child's last few
    // milliseconds before it ends go uncounted.
    double trackedChildrenCpuSeconds() const;

private:
    void sampleUntilStopped();
    void takeSample();
    void sampleTrackedChildren();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    int m_peakThreads = 0;
    double m_peakResidentMegabytes = 0;
    double m_samplerCpuSeconds = 0;
    const std::string m_trackedChild;
    std::map<std::pair<long, unsigned long long>, double> m_trackedCpu; // by pid and start time
    std::thread m_thread;
};

} // namespace bench
