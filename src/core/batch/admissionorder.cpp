// The order in which a batch admits its jobs, and the guess of Ghostscript's time behind it.
#include "batch/admissionorder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvelo {

// Fitted (bench/ghostscript_time_fit.py) on Ghostscript's CPU time with the ebook preset, one file
// at a time, for the 59 files of the benchmark corpus (bench/ghostscript_cpu.sh, Ghostscript
// 10.00.0, 2026-12-18): 196 s in all, 0.1 to 38 s a file, 1 to 1,158 pages, 0.1 to 29 MB. Least
// squares on the logarithms, since a fit of the times themselves follows the few longest files and
// ranks the rest by bytes. Pages outweigh bytes: a 4.7 MB manual of 1,158 pages took 7.3 s, a 24.9 MB
// atlas of 95 pages 4.9 s. Rank correlation with the measured times: bytes alone 0.40, with pages
// 0.71 (on the second set, 142 files of texlive-latex-recommended-doc that the fit never saw: 0.73, 0.87).
double predictedGhostscriptSeconds(qint64 bytes, std::optional<int> pages)
{
    const double megabytes = double(std::max<qint64>(bytes, 1)) / 1e6;
    if (!pages)
        return 1.1814 * std::pow(megabytes, 0.5654);
    return 0.2451 * std::pow(double(std::max(*pages, 1)), 0.3898) * std::pow(megabytes, 0.4004);
}

namespace {

int type0Fonts(const SourceSurvey &survey)
{
    return int(std::count_if(survey.fonts.begin(), survey.fonts.end(), [](const SurveyedFont &font) {
        return font.kind == FontKind::CIDType0 || font.kind == FontKind::CIDType0C || font.kind == FontKind::CIDType2;
    }));
}

double jpegMegapixels(const SourceSurvey &survey)
{
    double pixels = 0;
    for (const SurveyedImage &image : survey.images) {
        if (image.encoding == ImageEncoding::Dct)
            pixels += double(image.pixels());
    }
    return pixels / 1e6;
}

} // namespace

// Fitted with the guess above, on the same files' surveys. Beyond pages and bytes, what weighs on
// Ghostscript is Type 0 fonts (auto-multiple-choice's manual, 0.55 MB and 101 pages with 8 of them,
// took 21.9 s, where its bytes and pages say 1.2 s), and JPEG pixels, which it decodes and encodes
// again (a 9-megapixel photograph on one page, 1.6 s). The content's bytes and operators, and the
// images' other pixels, added nothing that pages and bytes did not say. Rank correlation 0.85 on
// the corpus, 0.90 on the second set.
double predictedGhostscriptSeconds(const SourceSurvey &survey)
{
    if (survey.objects == 0)
        return predictedGhostscriptSeconds(survey.fileBytes, survey.pages > 0 ? std::optional(survey.pages) : std::nullopt);
    const double megabytes = double(std::max<qint64>(survey.fileBytes, 1)) / 1e6;
    return 0.1824 * std::pow(double(std::max(survey.pages, 1)), 0.3892) * std::pow(megabytes, 0.4267)
        * std::pow(1.0 + type0Fonts(survey), 0.3250) * std::pow(1.0 + jpegMegapixels(survey), 0.2955);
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

void AdmissionQueue::learnSurvey(quint64 id, const SourceSurvey &survey)
{
    const auto found = m_slotOf.find(id);
    if (found == m_slotOf.end() || !m_slots[found->second].waiting)
        return;
    Slot &slot = m_slots[found->second];
    ++slot.revision;
    push(found->second, predictedGhostscriptSeconds(survey));
}

} // namespace tarvelo
