// The process that does a job's PDF work (checking, restoring, comparing, writing the restored
// file), so that a document that crashes qpdf, exhausts memory or never ends costs only its job.
#pragma once

#include "pdf/pdfworkprotocol.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QProcess;

namespace tarvelo {

// A time limit that grows with the work: a base, and more for every page and every MiB.
struct TimeAllowance
{
    std::chrono::milliseconds base;
    std::chrono::milliseconds perPage;
    std::chrono::milliseconds perMebibyte;

    QDeadlineTimer deadlineFor(qint64 bytes, int pages) const;
};

struct PdfWorkLimits
{
    // On the benchmark corpus (68 manuals, 0.1 to 60 MB, up to 1,400 pages) the work process of a
    // job reached at most 270 MB of address space and 150 MB resident (asymptote.pdf's restoring);
    // a 1,000,000-entry names tree needs over 5 GB. 2 GiB leaves real documents seven times their
    // need and keeps two jobs within a laptop's memory.
    qint64 memoryBytes = qint64(2) << 30;
    // The slowest corpus file took 4 s for its check and restoring together (0.3 s per MiB at
    // most, 20 ms per page); ten times that and a base for a slow machine.
    TimeAllowance time{std::chrono::seconds(60), std::chrono::milliseconds(200), std::chrono::seconds(3)};
};

// The executable shipped beside the program (tarvelo-pdfwork, with .exe on Windows).
QString pdfWorkerBesideProgram();

enum class PdfWorkEnd {
    Answered,
    Crashed,   // ended by a signal or an exception, did not start, or wrote what is no answer
    TooLarge,  // its memory limit refused an allocation
    TimedOut,
    Stopped,
};

struct PdfWorkAnswer
{
    PdfWorkEnd end = PdfWorkEnd::Crashed;
    QByteArray body = {};
};

// One work process, started on the first request and kept until destroyed, so that what it parsed
// for one request serves the next. Used on one thread, which must be able to run a local event loop.
class PdfWorker
{
public:
    PdfWorker(const QString &program, qint64 memoryBytes);
    ~PdfWorker(); // ends the process at once
    PdfWorker(const PdfWorker &) = delete;
    PdfWorker &operator=(const PdfWorker &) = delete;

    // Sends the request and waits for its answer. A process that ends, breaks the protocol, runs
    // past the deadline or is stopped is ended and not used again.
    PdfWorkAnswer ask(const PdfWorkRequest &request, QDeadlineTimer deadline, std::stop_token stop);

private:
    bool start();
    void end();
    PdfWorkAnswer awaitAnswer(QDeadlineTimer deadline, std::stop_token stop);
    PdfWorkEnd howItEnded() const;

    QString m_program;
    qint64 m_memoryBytes;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_received;
    bool m_broken = false;
    std::shared_ptr<void> m_windowsJob; // Windows: the job object that holds the memory limit
};

// The page counts of many files, read by one work process; nothing for a file that is not a sound
// PDF, or that its process could not read.
std::vector<std::optional<int>> pageCountsOf(const QStringList &paths, const QString &program = pdfWorkerBesideProgram(),
                                             const PdfWorkLimits &limits = {});

} // namespace tarvelo
