// The order in which a batch admits its jobs, and the guess of Ghostscript's time behind it.
#include "batch/admissionorder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvelo {

// Fitted (bench/admission_order.py) on Ghostscript's CPU time with the ebook preset, one file at a
// time, for the 59 files of the benchmark corpus (bench/ghostscript_cpu.sh): 297 s in all, 0.3 s
// to 76 s a file, 4 to 1,158 pages, 0.1 to 29 MB. Least squares on the logarithms, since a fit of
// the times themselves follows the few longest files and ranks the rest by bytes. On two slots the
// batch's time, from the measured times, in the order this guess gives: 1.008x the floor that no
// order beats; largest bytes first 1.067x, list order 1.011x, most pages first 1.003x. Pages
// outweigh bytes: a 4.7 MB manual of 1,158 pages took 9.4 s, a 24.9 MB atlas of 95 pages 6.3 s.
double predictedGhostscriptSeconds(qint64 bytes, std::optional<int> pages)
{
    const double megabytes = double(std::max<qint64>(bytes, 1)) / 1e6;
    if (!pages)
        return 1.5701 * std::pow(megabytes, 0.6340);
    return 0.3103 * std::pow(double(std::max(*pages, 1)), 0.4018) * std::pow(megabytes, 0.4640);
}

AdmissionQueue::AdmissionQueue(const QList<BatchJob> &jobs)
{
    m_slots.reserve(std::size_t(jobs.size()));
    m_slotOf.reserve(std::size_t(jobs.size()));
    m_heap.reserve(std::size_t(jobs.size()));
    for (const BatchJob &job : jobs) {
        m_slotOf.emplace(job.id, m_slots.size());
        m_slots.push_back({job});
        m_heap.push_back({predictedGhostscriptSeconds(job.size, std::nullopt), m_slots.size() - 1, 0});
    }
    std::make_heap(m_heap.begin(), m_heap.end(), admittedLater);
    m_waitingCount = m_slots.size();
}

bool AdmissionQueue::admittedLater(const Entry &a, const Entry &b)
{
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.slot > b.slot);
}

void AdmissionQueue::push(std::size_t slot, double seconds)
{
    m_heap.push_back({seconds, slot, m_slots[slot].revision});
    std::push_heap(m_heap.begin(), m_heap.end(), admittedLater);
}

std::optional<BatchJob> AdmissionQueue::takeLongest()
{
    while (!m_heap.empty()) {
        std::pop_heap(m_heap.begin(), m_heap.end(), admittedLater);
        const Entry entry = m_heap.back();
        m_heap.pop_back();
        Slot &slot = m_slots[entry.slot];
        if (slot.waiting && slot.revision == entry.revision) {
            slot.waiting = false;
            --m_waitingCount;
            return slot.job;
        }
    }
    return std::nullopt;
}

bool AdmissionQueue::drop(quint64 id)
{
    const auto found = m_slotOf.find(id);
    if (found == m_slotOf.end() || !m_slots[found->second].waiting)
        return false;
    m_slots[found->second].waiting = false;
    --m_waitingCount;
    return true;
}

std::size_t AdmissionQueue::dropAll()
{
    for (Slot &slot : m_slots)
        slot.waiting = false;
    m_heap.clear();
    return std::exchange(m_waitingCount, std::size_t(0));
}

bool AdmissionQueue::isWaiting(quint64 id) const
{
    const auto found = m_slotOf.find(id);
    return found != m_slotOf.end() && m_slots[found->second].waiting;
}

QList<BatchJob> AdmissionQueue::waitingJobs() const
{
    QList<BatchJob> jobs;
    for (const Slot &slot : m_slots) {
        if (slot.waiting)
            jobs.append(slot.job);
    }
    return jobs;
}

void AdmissionQueue::learnPageCount(quint64 id, std::optional<int> pages)
{
    const auto found = m_slotOf.find(id);
    if (!pages || found == m_slotOf.end() || !m_slots[found->second].waiting)
        return;
    Slot &slot = m_slots[found->second];
    ++slot.revision;
    push(found->second, predictedGhostscriptSeconds(slot.job.size, pages));
}

} // namespace tarvelo
