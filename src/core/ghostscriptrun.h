// One Ghostscript run: started by absolute path, awaited without polling, ended on request.
#pragma once

#include <QString>
#include <QStringList>
#include <stop_token>

namespace tarvelo {

enum class RunEnd {
    Exited,        // exitCode holds Ghostscript's status
    FailedToStart, // the executable is missing or cannot be run
    Crashed,
    Cancelled,     // stop was requested and the process was ended
};

struct GhostscriptRun
{
    RunEnd end = RunEnd::FailedToStart;
    int exitCode = -1;
};

// Runs the executable with the arguments and waits until it ends. Its scratch files go to
// scratchFolder (TMPDIR/TEMP/TMP), so a run that is killed leaves nothing in the shared temp
// folder. Must be called on a thread that may run a local event loop (any QThread).
GhostscriptRun runGhostscript(const QString &executable, const QStringList &arguments,
                              const QString &scratchFolder, std::stop_token stop);

} // namespace tarvelo
