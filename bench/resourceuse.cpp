// What the benchmark driver measures of its own process: CPU time, threads and memory.
#include "resourceuse.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

namespace {

constexpr auto samplingInterval = std::chrono::milliseconds(5);

double seconds(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

double cpuSecondsOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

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
        if (std::sscanf(line, "Threads: %ld", &value) == 1)
            status.threads = int(value);
        else if (std::sscanf(line, "VmRSS: %ld kB", &value) == 1)
            status.residentMegabytes = double(value) / 1024.0;
    }
    std::fclose(file);
    return status;
}

} // namespace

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

ResourceSampler::ResourceSampler() : m_thread([this] { sampleUntilStopped(); }) {}

ResourceSampler::~ResourceSampler()
{
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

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

void ResourceSampler::sampleUntilStopped()
{
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        lock.unlock();
        takeSample();
        lock.lock();
        m_wake.wait_for(lock, samplingInterval, [this] { return m_stopping; });
    }
}

void ResourceSampler::takeSample()
{
    const ProcessStatus status = readProcessStatus();
    const double ownCpu = cpuSecondsOf(RUSAGE_THREAD);
    const std::lock_guard lock(m_lock);
    m_peakThreads = std::max(m_peakThreads, status.threads - 1);
    m_peakResidentMegabytes = std::max(m_peakResidentMegabytes, status.residentMegabytes);
    m_samplerCpuSeconds = ownCpu;
}

} // namespace bench
