// The order in which a batch admits its jobs: the longest predicted Ghostscript run first, so that
// no long run starts late and leaves the other slots idle at the end.
#pragma once

#include "pdf/sourcesurvey.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <unordered_map>
#include <vector>

namespace tarvelo {

struct BatchJob
{
    quint64 id; // unique within a batch
    QString sourcePath;
    qint64 size; // bytes at Start
};

// Seconds of CPU Ghostscript is likely to spend on a file, from what is known before the run;
// with no page count the guess rests on bytes alone. Only the order of two guesses means anything,
// also between this guess and the next.
double predictedGhostscriptSeconds(qint64 bytes, std::optional<int> pages);
// The same from a survey of the file's objects (surveyObjects) or of the whole source; one whose
// objects could not be read is guessed from its bytes and pages.
double predictedGhostscriptSeconds(const SourceSurvey &survey);

// The jobs not begun yet, longest predicted first and, among equal guesses, in listed order.
// Not thread-safe: the batch holds its lock around every call.
class AdmissionQueue
{
public:
    explicit AdmissionQueue(const QList<BatchJob> &jobs);

    std::optional<BatchJob> takeLongest();
    // True when the job was waiting and is dropped now.
    bool drop(quint64 id);
    // Every waiting job is dropped; returns how many there were.
    std::size_t dropAll();
    std::size_t waitingCount() const { return m_waitingCount; }
    bool isWaiting(quint64 id) const;
    // In listed order.
    QList<BatchJob> waitingJobs() const;
    // A survey given for a job that began or was dropped meanwhile is passed over.
    void learnSurvey(quint64 id, const SourceSurvey &survey);

private:
    struct Slot
    {
        BatchJob job;
        bool waiting = true;
        unsigned revision = 0; // raised whenever the guess changes, which leaves older heap entries stale
    };
    struct Entry
    {
        double seconds;
        std::size_t slot;
        unsigned revision;
    };
    static bool admittedLater(const Entry &a, const Entry &b);
    void push(std::size_t slot, double seconds);

    std::vector<Slot> m_slots; // in listed order
    std::unordered_map<quint64, std::size_t> m_slotOf;
    std::vector<Entry> m_heap; // a max-heap by admittedLater; may hold stale entries
    std::size_t m_waitingCount = 0;
};

} // namespace tarvelo
