// What became of one file's compression job.
#pragma once

#include <QMetaType>
#include <QString>

namespace tarvelo {

enum class JobStatus {
    Replaced,    // the compressed file is at the source path
    KeptAsItWas, // not smaller, or it would lose what readers rely on: the source was left untouched
    Failed,      // nothing changed; reason says why
    Cancelled,   // the batch was stopped while the job ran; nothing changed
};

struct JobOutcome
{
    JobStatus status = JobStatus::Failed;
    qint64 newSize = 0; // bytes at the source path, for Replaced
    QString reason;     // short text for the result cell: why it Failed, or why it was kept if not for size
};

} // namespace tarvelo

Q_DECLARE_METATYPE(tarvelo::JobOutcome)
