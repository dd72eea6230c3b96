// What a finished or stopped batch achieved: the counts of its outcomes, the bytes before and
// after, and the lines of the completion message that say so.
#pragma once

#include "batch/joboutcome.h"

#include <QChar>
#include <QString>
#include <chrono>

namespace tarvelo {

struct BatchTally
{
    int replaced = 0;
    int kept = 0;
    int failed = 0;
    int unprocessed = 0; // stopped, or dropped with its row before it began
    qint64 bytesBefore = 0;
    qint64 bytesAfter = 0;

    // sizeBefore is the file's size when it was listed (-1 when unknown). A file that was not
    // replaced counts as unchanged.
    void count(const JobOutcome &outcome, qint64 sizeBefore);
    int files() const { return replaced + kept + failed + unprocessed; }
};

// The share of the bytes before that were saved, in whole percent, rounded; 0 when there were none.
qint64 savedPercent(const BatchTally &tally);

// "元のまま: 1件　失敗: 2件", with "　未処理: 3件" when files were left undone; empty when every
// file was replaced.
QString countsLine(const BatchTally &tally);

// "合計 190,137KB → 148,945KB（22%削減）　所要時間 1分49秒", in the file list's size units.
QString savingLine(const BatchTally &tally, std::chrono::milliseconds elapsed, QChar thousandsSeparator);

// "49秒", "1分49秒", "2時間0分5秒"; "1秒未満" below half a second.
QString durationText(std::chrono::milliseconds elapsed);

} // namespace tarvelo
