// One Ghostscript run: started by absolute path, awaited without polling the process, ended on request.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <stop_token>

namespace tarvelo {

enum class RunEnd {
    Exited,        // exitCode holds Ghostscript's status
    FailedToStart, // the executable is missing or cannot be run
    Crashed,
    Cancelled,     // stop was requested and the process was ended
    TimedOut,      // the run was still going at its deadline and was ended
};

struct GhostscriptRun
{
    RunEnd end = RunEnd::FailedToStart;
    int exitCode = -1;
};

// Where a run has got to: the page it is working on, of how many.
struct PageProgress
{
    int page = 0;      // 0 until the first page starts
    int pageCount = 0; // 0 until Ghostscript has said how many
    friend bool operator==(const PageProgress &, const PageProgress &) = default;
};

using PageProgressHandler = std::function<void(PageProgress)>;

// Reads Ghostscript's standard output as it comes: "Processing pages 1 through N." gives the
// count and "Page n" the page it starts on. Everything else it prints is passed over.
class PageProgressReader
{
public:
    // True when the bytes brought the progress forward.
    bool read(QByteArrayView output);
    PageProgress progress() const { return m_progress; }

private:
    bool readLine(QByteArrayView line);

    QByteArray m_partialLine;
    PageProgress m_progress;
};

// Runs the executable with the arguments and waits until it ends. Its scratch files go to
// scratchFolder (TMPDIR/TEMP/TMP), so a run that is killed leaves nothing in the shared temp
// folder. onPage, when given, hears of every page the run starts, on the calling thread. A run still
// going at the deadline is ended. Must be called on a thread that may run a local event loop (any QThread).
GhostscriptRun runGhostscript(const QString &executable, const QStringList &arguments,
                              const QString &scratchFolder, std::stop_token stop,
                              const PageProgressHandler &onPage = {},
                              QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

} // namespace tarvelo
