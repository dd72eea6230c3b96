// The completion message's lines: what was done, what it saved and how long it took.
#include "batch/batchsummary.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace std::chrono_literals;

namespace {

// Checks the Japanese text that savingLine and countsLine make from a BatchTally. Outcomes go to
// count() with the size before, since an outcome carries only the size after. Elapsed time and
// grouping mark are passed in, so neither clock nor locale can change the expected lines.
JobOutcome replacedBy(qint64 newSize)
{
    return {JobStatus::Replaced, newSize, JobReason::None};
}

const JobOutcome notSmaller{JobStatus::KeptAsItWas, 900, JobReason::NotSmaller};
const JobOutcome damaged{JobStatus::Failed, 0, JobReason::Damaged};
const JobOutcome stopped{JobStatus::Cancelled, 0, JobReason::None};

} // namespace

TEST(BatchSummary, SavingLineCountsOnlyReplacedFilesAsChanged)
{
    // A KB is 1024 bytes, rounded to the nearest: 1,990,000,000 bytes are 1,943,359.4KB, shown
    // without the fraction. In the third case 8192 bytes become 5120, a saving of 37.5% shown as
    // 38%. Time is rounded before it is split, so 59.6 seconds give 1分0秒 and not 0分60秒.
    const struct
    {
        const char *what;
        std::vector<std::pair<JobOutcome, qint64>> outcomes; // outcome, size before
        QChar separator;
        std::chrono::milliseconds elapsed;
        const char16_t *line;
    } cases[] = {
        {"all replaced", {{replacedBy(145'400'000), 186'600'000}}, u',', 109'000ms,
         u"合計 182,227KB → 141,992KB（22%削減）　所要時間 1分49秒"},
        {"none replaced", {{notSmaller, 800}, {damaged, 3'072}}, u',', 400ms, u"合計 4KB → 4KB（0%削減）　所要時間 1秒未満"},
        {"kept, failed and stopped count as unchanged or not at all",
         {{replacedBy(1'024), 4'096}, {notSmaller, 2'048}, {damaged, 2'048}, {stopped, 1'000'000}}, u'.', 59'600ms,
         u"合計 8KB → 5KB（38%削減）　所要時間 1分0秒"},
        {"a size that could not be read", {{damaged, -1}}, u',', 3'600'000ms + 5'000ms, u"合計 0KB → 0KB（0%削減）　所要時間 1時間0分5秒"},
        {"half a percent rounds up, grouping by the locale's mark", {{replacedBy(1'990'000'000), 2'000'000'000}},
         QChar(0x00A0), 1'499ms, u"合計 1\u00A0953\u00A0125KB → 1\u00A0943\u00A0359KB（1%削減）　所要時間 1秒"},
    };
    for (const auto &c : cases) {
        BatchTally tally;
        for (const auto &[outcome, sizeBefore] : c.outcomes)
            tally.count(outcome, sizeBefore);
        EXPECT_EQ(savingLine(tally, c.elapsed, c.separator), QString::fromUtf16(c.line)) << c.what;
    }
}

TEST(BatchSummary, CountsLineNamesWhatWasNotCompressed)
{
    BatchTally tally;
    tally.count(replacedBy(10), 20);
    EXPECT_EQ(countsLine(tally), QString()) << "all replaced: nothing to add";
    tally.count(notSmaller, 20);
    tally.count(damaged, 20);
    tally.count(damaged, 20);
    EXPECT_EQ(countsLine(tally), QStringLiteral("元のまま: 1件　失敗: 2件"));
    tally.count(stopped, 20);
    // Stopped and unprocessed files share one figure, so one of each gives 未処理: 2件.
    ++tally.unprocessed;
    EXPECT_EQ(countsLine(tally), QStringLiteral("元のまま: 1件　失敗: 2件　未処理: 2件"));
}
