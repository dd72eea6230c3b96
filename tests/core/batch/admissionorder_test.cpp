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

// A survey of a file's objects, as the batch's first worker reads it before the runs: its pages,
// its Type 0 fonts and its JPEG images. objects is 0 where they could not be read.
struct Surveyed
{
    const char *what;
    qint64 bytes;
    std::optional<int> pages; // no survey at all where empty
    int type0Fonts = 0;
    std::vector<std::pair<int, int>> jpegs = {};
    int objects = 100;
};

SourceSurvey surveyOf(const Surveyed &file)
{
    SourceSurvey survey;
    survey.fileBytes = file.bytes;
    survey.pages = file.pages.value_or(0);
    survey.objects = file.objects;
    for (int font = 0; font < file.type0Fonts; ++font)
        survey.fonts.push_back({font % 2 ? FontKind::CIDType2 : FontKind::CIDType0C, true, true, 10'000, {}});
    survey.fonts.push_back({FontKind::Type1C, true, true, 10'000, QStringLiteral("CMR10")});
    for (const auto &[width, height] : file.jpegs) {
        SurveyedImage image;
        image.width = width;
        image.height = height;
        image.encoding = ImageEncoding::Dct;
        survey.images.push_back(image);
    }
    // A large image that Ghostscript only copies weighs nothing beyond its bytes.
    SurveyedImage copied;
    copied.width = copied.height = 1000;
    copied.encoding = ImageEncoding::Flate;
    survey.images.push_back(copied);
    return survey;
}

// Each table lists files as a batch lists them, and the order in which they must start once their
// surveys are known, longest predicted first; the measured times are Ghostscript's CPU with the
// ebook preset (bench/ghostscript_cpu.sh). In the first three, bytes and pages alone would start
// the longest later; in the last, the Type 0 fonts of a file whose objects could not all be read
// would wrongly put it first.
TEST(AdmissionOrderTest, StartsTheLongestBySurveyAndTheRestByBytesAndPages)
{
    struct Table
    {
        std::vector<Surveyed> files;
        std::vector<std::size_t> startOrder;
    };
    const std::vector<Table> tables = {
        {{{"liftarm.pdf: 2.0 MB, 13 pages (0.32 s)", 2'004'786, 13},
          {"polyglossia.pdf: 0.35 MB, 69 pages, 14 Type 0 fonts (3.35 s)", 352'430, 69, 14}},
         {1, 0}},
        {{{"section-doc.pdf: 0.35 MB, 9 pages (0.18 s)", 349'952, 9},
          {"flowers.pdf: 2.8 MB, 1 page, a 9-megapixel JPEG (1.6 s)", 2'793'832, 1, 0, {{4032, 2268}}}},
         {1, 0}},
        {{{"lilypond web.pdf: 2.7 MB, 158 pages (1.4 s)", 2'650'067, 158},
          {"sourcecode113.pdf: 2.9 MB, 82 pages (0.59 s)", 2'864'043, 82},
          {"circuitikzmanual.pdf: 1.6 MB, 252 pages, 28 Type 0 fonts (5.47 s)", 1'629'420, 252, 28}},
         {2, 0, 1}},
        {{{"objects unreadable: bytes and pages, 600 of them", 3'000'000, 600, 30, {}, 0},
          {"a 30 MB map of 1 page", 30'000'000, 1},
          {"never surveyed: bytes alone", 40'000'000, std::nullopt}},
         {2, 0, 1}},
    };
    for (const Table &table : tables) {
        QList<BatchJob> jobs;
        for (const Surveyed &file : table.files)
            jobs.append({quint64(jobs.size()) + 1, QString::fromUtf8(file.what), file.bytes});
        AdmissionQueue queue(jobs);
        for (std::size_t i = 0; i < table.files.size(); ++i) {
            if (table.files[i].pages)
                queue.learnSurvey(jobs[qsizetype(i)].id, surveyOf(table.files[i]));
        }
        std::vector<std::size_t> started;
        while (const std::optional<BatchJob> job = queue.takeLongest())
            started.push_back(std::size_t(job->id - 1));
        EXPECT_EQ(started, table.startOrder) << table.files.front().what;
    }
}

// A survey that comes after its job began, or was dropped, changes nothing, and a job learned of
// twice starts once.
TEST(AdmissionOrderTest, ASurveyOfAJobNoLongerWaitingIsPassedOver)
{
    const QList<BatchJob> jobs = {{1, QStringLiteral("a.pdf"), 3'000'000}, {2, QStringLiteral("b.pdf"), 2'000'000},
                                  {3, QStringLiteral("c.pdf"), 1'000'000}};
    AdmissionQueue queue(jobs);
    ASSERT_EQ(queue.takeLongest()->id, 1u);
    ASSERT_TRUE(queue.drop(2));
    const SourceSurvey heavy = surveyOf({"", 3'000'000, 900, 40});
    queue.learnSurvey(1, heavy);
    queue.learnSurvey(2, heavy);
    queue.learnSurvey(3, surveyOf({"", 1'000'000, 10}));
    queue.learnSurvey(3, heavy);

    std::vector<quint64> started;
    while (const std::optional<BatchJob> job = queue.takeLongest())
        started.push_back(job->id);
    EXPECT_EQ(started, std::vector<quint64>{3});
    EXPECT_EQ(queue.waitingCount(), 0u);
}

} // namespace
} // namespace tarvelo
