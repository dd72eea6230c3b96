// Tests for the guess of Ghostscript's time that orders a batch's admissions.
#include "batch/admissionorder.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

struct File
{
    const char *what;
    qint64 bytes;
    std::optional<int> pages;
};

// Each table lists files longest first, as Ghostscript took them (the and the benchmark
// corpus's figures); the guesses must fall in the same order.
TEST(AdmissionOrderTest, GuessesGhostscriptsTimeInTheOrderItTook)
{
    const std::vector<std::vector<File>> tables = {
        {{"7 MB manual of 1,611 pages (93 s)", 7'000'000, 1611},
         {"64 MB map of 1 page (23 s)", 64'000'000, 1},
         {"10 MB scan of 4 pages (4 s)", 10'000'000, 4}},
        {{"octave.pdf: 4.7 MB, 1,158 pages (9.4 s)", 4'707'275, 1158},
         {"mercatormap.pdf: 24.9 MB, 95 pages (6.3 s)", 24'872'307, 95}},
        {{"xysource.pdf: 1.7 MB, 694 pages (5.2 s)", 1'695'863, 694},
         {"worldflags.pdf: 2.6 MB, 25 pages (1.4 s)", 2'560'111, 25}},
        {{"files of unknown pages keep bytes", 5'000'000, std::nullopt}, {"smaller", 4'000'000, std::nullopt}},
    };
    for (const std::vector<File> &table : tables) {
        for (std::size_t i = 1; i < table.size(); ++i) {
            const File &longer = table[i - 1];
            const File &shorter = table[i];
            EXPECT_GT(predictedGhostscriptSeconds(longer.bytes, longer.pages),
                      predictedGhostscriptSeconds(shorter.bytes, shorter.pages))
                << longer.what << " before " << shorter.what;
        }
    }
}

} // namespace
} // namespace tarvelo
