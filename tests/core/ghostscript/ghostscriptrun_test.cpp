// Reading how far a Ghostscript run has got from what it prints.
#include "ghostscript/ghostscriptrun.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarvelo;

namespace {

// One reader takes all the chunks in turn, so the start of a line left over from one chunk can be
// completed by the next. The result is the state after the last chunk.
PageProgress progressAfter(const std::vector<QByteArray> &chunks)
{
    PageProgressReader reader;
    for (const QByteArray &chunk : chunks)
        reader.read(chunk);
    return reader.progress();
}

} // namespace

TEST(PageProgressReader, FollowsThePageLinesHoweverTheOutputIsCut)
{
    const QByteArray banner = "GPL Ghostscript 10.0.0 (2022-09-21)\nCopyright (C) 2022 Artifex Software, Inc.\n";
    // It has no line end, so in its case the following "Page 7\n" is still the tail of the same
    // line and must not count, even if the reader has dropped the long beginning. "Page 2" is the
    // first line of its own there, which gives page 2.
    const QByteArray longLine(1000, 'x');
    const struct
    {
        const char *what;
        std::vector<QByteArray> chunks;
        // The page comes first, then the page count; 0 stands for a value not yet known. "Page 5"
        // after a range up to 2 is therefore expected as {2, 2}, and without a range as {5, 0}.
        PageProgress expected;
    } cases[] = {
        {"whole lines", {banner + "Processing pages 1 through 120.\nPage 1\nPage 2\n"}, {2, 120}},
        {"cut inside lines", {"Proce", "ssing pages 1 through 3.\nPa", "ge 3", "\n"}, {3, 3}},
        {"a line not yet ended", {"Processing pages 1 through 3.\nPage 1\nPage 2"}, {1, 3}},
        {"Windows line ends", {"Processing pages 1 through 5.\r\nPage 4\r\n"}, {4, 5}},
        {"look-alikes", {"Page 3 of 9\nPages 7\nPage -2\nPage +2\nPage 0\nPage\n   **** Page 9\n"}, {0, 0}},
        {"a range that is no range", {"Processing pages 5 through 2.\nProcessing pages 1 through x.\n"}, {0, 0}},
        {"never backwards", {"Page 5\nPage 3\n"}, {5, 0}},
        {"never past the count", {"Processing pages 1 through 2.\nPage 5\n"}, {2, 2}},
        {"an endless line is passed over", {longLine, "Page 7\nPage 2\n"}, {2, 0}},
    };
    for (const auto &c : cases) {
        const PageProgress progress = progressAfter(c.chunks);
        EXPECT_EQ(progress.page, c.expected.page) << c.what;
        EXPECT_EQ(progress.pageCount, c.expected.pageCount) << c.what;
    }
}

TEST(PageProgressReader, SaysWhetherTheOutputBroughtProgress)
{
    PageProgressReader reader;
    EXPECT_FALSE(reader.read("GPL Ghostscript 10.0.0\n"));
    EXPECT_TRUE(reader.read("Processing pages 1 through 2.\n"));
    // Half a line brings nothing yet; the chunk that completes it reports the progress.
    EXPECT_FALSE(reader.read("Page"));
    EXPECT_TRUE(reader.read(" 1\n"));
    // The same page once more is a valid line but changes nothing, so it is no progress.
    EXPECT_FALSE(reader.read("Page 1\n"));
}
