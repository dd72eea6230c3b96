// What a finished or stopped batch achieved.
#include "batch/batchsummary.h"

#include "list/sizetext.h"

namespace tarvelo {

// Adds job outcomes one by one to a tally, then turns the tally into the Japanese text of the
// completion message. An outcome raises both byte sums or neither, so the percentage compares the
// same files on both sides.
void BatchTally::count(const JobOutcome &outcome, qint64 sizeBefore)
{
    // An unknown size of -1 would otherwise take a byte off the sums.
    const qint64 before = std::max<qint64>(sizeBefore, 0);
    switch (outcome.status) {
    case JobStatus::Replaced:
        ++replaced;
        bytesBefore += before;
        bytesAfter += outcome.newSize;
        return;
    case JobStatus::KeptAsItWas:
        ++kept;
        break;
    case JobStatus::Failed:
        ++failed;
        break;
    case JobStatus::Cancelled:
        ++unprocessed;
        return;
    }
    // Only kept and failed files get here; equal amounts on both sides add no saving but lower the
    // overall percentage.
    bytesBefore += before;
    bytesAfter += before;
}

QString countsLine(const BatchTally &tally)
{
    if (tally.kept == 0 && tally.failed == 0 && tally.unprocessed == 0)
        return {};
    QString line = QStringLiteral("元のまま: %1件　失敗: %2件").arg(tally.kept).arg(tally.failed);
    if (tally.unprocessed > 0)
        line += QStringLiteral("　未処理: %1件").arg(tally.unprocessed);
    return line;
}

qint64 savedPercent(const BatchTally &tally)
{
    // Half the divisor, added before the integer division, rounds to nearest: 41,192 saved of
    // 190,137 is 21.66, giving 22 rather than 21.
    const qint64 saved = tally.bytesBefore - tally.bytesAfter;
    return tally.bytesBefore > 0 ? (saved * 100 + tally.bytesBefore / 2) / tally.bytesBefore : 0;
}

QString savingLine(const BatchTally &tally, std::chrono::milliseconds elapsed, QChar thousandsSeparator)
{
    return QStringLiteral("合計 %1 → %2（%3%削減）　所要時間 %4")
        .arg(formatSizeText(tally.bytesBefore, thousandsSeparator), formatSizeText(tally.bytesAfter, thousandsSeparator))
        .arg(savedPercent(tally))
        .arg(durationText(elapsed));
}

QString durationText(std::chrono::milliseconds elapsed)
{
    // Rounded before the form is chosen, so 59,500 ms becomes 60 and reads 1分0秒, not 60秒.
    const qint64 seconds = (elapsed.count() + 500) / 1000;
    if (seconds == 0)
        return QStringLiteral("1秒未満");
    if (seconds < 60)
        return QStringLiteral("%1秒").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1分%2秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1時間%2分%3秒").arg(seconds / 3600).arg(seconds / 60 % 60).arg(seconds % 60);
}

} // namespace tarvelo
