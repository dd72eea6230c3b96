// The process that does a job's PDF work (checking, restoring, comparing, writing the restored
// file), so that a document that crashes qpdf, exhausts memory or never ends costs only its job.
#pragma once

#include "workprocess/pdfworkprotocol.h"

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
    // Measured on the benchmark corpus (bench/pdfworkcost, and the process's VmPeak), with the
    // huge-page heap: the largest need is LilyPond's notation manual (29 MB, 930 pages), 712 MiB of
    // address space (666 MiB resident) for its check and restoring, the least limit under which
    // they pass; its internals reference needs 309 MiB, the Octave manual (4.7 MB, 1,158 pages)
    // 294 MiB, the map gallery mercatormap (25 MB of images) 160 MiB. A file up to 64 MB is read
    // into memory whole, so a text-heavy one of that size may need twice the largest. 3 GiB is four
    // times the corpus's largest need, and a 1,000,000-entry names tree (over 5 GB) stays out.
    qint64 memoryBytes = qint64(3) << 30;
    // The same files took 8.0 s, 4.2 s and 1.5 s of CPU (notation, octave, mercatormap): at most
    // 9 ms a page and 0.3 s a MiB. Check and restoring together took 77 s of wall time while the
    // two cores ran 18 processes; the limit for notation is 336 s.
    TimeAllowance time{std::chrono::seconds(60), std::chrono::milliseconds(200), std::chrono::seconds(3)};
};

// The work processes of a batch run side by side, and Ghostscript, the program and the rest of the
// machine need memory beside them: together their limits stay within this share of the machine's
// physical memory, as far as the floor allows.
inline constexpr double pdfWorkMemoryShare = 0.5;
// The least a work process is given whatever the share, so that ordinary files still pass on a
// small machine running many jobs: the corpus's largest need (712 MiB, see PdfWorkLimits) and 40%.
inline constexpr qint64 pdfWorkMemoryFloor = qint64(1) << 30;

// The memory limit of each of `processes` work processes that run at once on a machine of
// physicalMemory bytes: an even part of pdfWorkMemoryShare of it, but never more than ownLimit nor
// less than pdfWorkMemoryFloor (or ownLimit, when that is smaller); ownLimit where the machine's
// memory is not known.
qint64 pdfWorkMemoryLimit(qint64 ownLimit, int processes, std::optional<qint64> physicalMemory);

// The GLIBC_TUNABLES that the work process starts with, given those of the program. A job's
// documents are hundreds of megabytes of small objects; with glibc's heap in transparent huge pages
// it is faulted in and mapped 2 MiB at a time instead of 4 KiB, which took a fifth off the work
// process's CPU on the benchmark's heaviest documents. Without fast bins (mxfast=0), freed small
// blocks go straight back to the heap's ordinary bins instead of being gathered again
// (malloc_consolidate) each time a large block is asked for: a document's objects are freed by the
// hundred thousand, and LilyPond's notation manual took 3.9 s of CPU for its check and restoring
// instead of 5.9 s, with the same peak memory and address space. glibc reads them only when a
// process starts, and each one the user set is kept.
QString heapTunablesForPdfWork(const QString &inherited);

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

    // True while every request sent has been answered and nothing else came, and the process (if
    // started) runs: another job may then use it without reading what was meant for this one.
    bool isIdle() const;
    bool runs(const QString &program, qint64 memoryBytes) const;

private:
    bool start();
    void end();
    PdfWorkAnswer awaitAnswer(QDeadlineTimer deadline, std::stop_token stop);
    PdfWorkEnd howItEnded() const;

    QString m_program;
    qint64 m_memoryBytes;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_received;
    // Also from a request's sending until its answer is read, and after one that ends the process.
    bool m_broken = false;
    std::shared_ptr<void> m_windowsJob; // Windows: the job object that holds the memory limit
};

// The work process of a job slot, kept from job to job: a process start costs more than a small
// job's own work. A job's first request replaces what the previous job left parsed in it. A process
// that is not idle, that runs another program or limit, or that a job marked for replacing is
// ended, and the next job gets a fresh one. Used on one thread, like PdfWorker.
class PdfWorkerSlot
{
public:
    // One of processesAtOnce slots whose work processes run at the same time: each process's limit
    // is then at most its part of the machine's memory (pdfWorkMemoryLimit).
    explicit PdfWorkerSlot(int processesAtOnce = 1) : m_processesAtOnce(processesAtOnce) {}

    // A worker whose process runs within memoryBytes, or within the slot's part of the machine's
    // memory when that is less.
    PdfWorker &workerFor(const QString &program, qint64 memoryBytes);
    // For a job whose documents were large: a process's heap keeps much of what it freed, which
    // would stay held for the rest of the batch.
    void replaceAfterThisJob() { m_replace = true; }

private:
    int m_processesAtOnce;
    std::unique_ptr<PdfWorker> m_worker;
    bool m_replace = false;
};

// The surveys of many files' objects (surveyObjects), read by the slot's work process: bytes and
// pages alone where the objects could not be read, nothing for a file that is not a sound PDF, that
// its process could not read, or that was not reached before stop was requested (which also ends
// the file being read).
std::vector<std::optional<SourceSurvey>> objectSurveysOf(const QStringList &paths, PdfWorkerSlot &slot,
                                                         std::stop_token stop = {},
                                                         const QString &program = pdfWorkerBesideProgram(),
                                                         const PdfWorkLimits &limits = {});

} // namespace tarvelo
