// What the benchmark driver measures of its own process: CPU time, threads and memory.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace bench {

// CPU seconds spent so far by this process and by its children that have been waited for.
struct CpuSeconds
{
    double self = 0;
    double children = 0;

    static CpuSeconds now();
    CpuSeconds operator-(const CpuSeconds &earlier) const { return {self - earlier.self, children - earlier.children}; }
};

// Peak resident memory of this process so far, in megabytes.
double peakMegabytes();

// Samples the thread count and the resident memory of this process every few milliseconds on a
// thread of its own, which it leaves out of the figures.
class ResourceSampler
{
public:
    ResourceSampler();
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

private:
    void sampleUntilStopped();
    void takeSample();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    int m_peakThreads = 0;
    double m_peakResidentMegabytes = 0;
    double m_samplerCpuSeconds = 0;
    std::thread m_thread;
};

} // namespace bench
