// Whether a source's survey makes a Ghostscript run worth its time.
#include "batch/savingprediction.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// Builds surveys of imagined PDF files and checks what predictSaving makes of them under a preset.
// The helpers start from a file with little to gain and add one cause of saving at a time, such as
// a large photo, loose objects or repeated settings. The resulting prediction is then put to two
// questions: whether a Ghostscript run is worth its time, and whether the saving lies in how
// things are stored, so that packing objects comes first. No PDF is read; the numbers in the
// survey are all that counts.
constexpr qint64 megabyte = 1'000'000;

// Of 100 objects 90 are already in object streams, so packing has little left to save, and a
// case's outcome comes from what it adds. The parts passed in are not added up: a case must itself
// choose a file size that holds them.
SourceSurvey surveyOf(qint64 fileBytes, std::vector<SurveyedImage> images = {}, std::vector<SurveyedFont> fonts = {},
                      qint64 unfilteredBytes = 0)
{
    SourceSurvey survey;
    survey.contentRead = true;
    survey.fileBytes = fileBytes;
    survey.pages = 10;
    survey.objects = 100;
    survey.objectsInObjectStreams = 90;
    survey.images = std::move(images);
    survey.fonts = std::move(fonts);
    survey.unfilteredBytes = unfilteredBytes;
    return survey;
}

// A colour photo of 2400 × 1800 pixels.
SurveyedImage photo(double resolution, ImageEncoding encoding, qint64 bytes)
{
    // Uncompressed, this is 2400 × 1800 × 3 = 12,960,000 bytes, the size the case without
    // compression uses. As a JPEG of 900,000 bytes it takes about 1.7 bits a pixel, and at
    // 1,900,000 about 3.5, which is the dense case.
    return {2400, 1800, 8, 3, ImageColour::Colour, encoding, false, bytes, resolution};
}

// A letter page scanned in black and white at 600 dpi.
SurveyedImage scan(double resolution)
{
    // Pixels and bytes stay the same whatever the resolution; a lower one means the same image
    // drawn larger on the page.
    return {5100, 6600, 1, 1, ImageColour::BlackAndWhite, ImageEncoding::Ccitt, false, 300'000, resolution};
}

// Four of these make 240,000 bytes, about a quarter of the megabyte file they are used in.
SurveyedFont type1(bool subset)
{
    return {FontKind::Type1, true, subset, 60'000, {}};
}

// Twenty compact subsets of 45 kB each: of one font, or of twenty.
std::vector<SurveyedFont> subsets(bool ofOneFont)
{
    std::vector<SurveyedFont> fonts;
    // Both variants hold 900,000 bytes of fonts and differ in the names alone: one name twenty
    // times, or the names 0 to 19. The prediction can therefore tell them apart just by the name.
    for (int i = 0; i < 20; ++i)
        fonts.push_back({FontKind::Type1C, true, true, 45'000, ofOneFont ? QStringLiteral("Palatino") : QString::number(i)});
    return fonts;
}

// A megabyte of drawings on ten pages, of 100,000 operators of which some change nothing.
SourceSurvey drawings(int repeatedSettings, qint64 decodedBytesAPage)
{
    SourceSurvey survey = surveyOf(megabyte);
    survey.streams = 10;
    survey.streamBytes = 950'000;
    survey.contentOperators = 100'000;
    survey.repeatedSettings = repeatedSettings;
    // Needs the page count that surveyOf has set: 20,000 bytes on each of 10 pages make 200,000,
    // and 300,000 make 3,000,000.
    survey.contentBytes = decodedBytesAPage * survey.pages;
    return survey;
}

} // namespace

TEST(SavingPrediction, RunsGhostscriptOnlyWhereItCanSaveTheLeastSaving)
{
    // Nothing in this survey points to a saving. With the pages unread that proves nothing, so the
    // run is still expected.
    SourceSurvey unread = surveyOf(megabyte);
    unread.contentRead = false;
    // 3000 objects in 100,000 bytes leave about 33 bytes for each, so what is spent on storing an
    // object weighs heavily.
    SourceSurvey looseObjects = surveyOf(100'000);
    looseObjects.objects = 3000;
    looseObjects.objectsInObjectStreams = 0;
    // Many cases come in pairs that differ in one thing, to hold a limit from both sides. The
    // photo at 200 dpi is above the 150 dpi of /ebook but within its margin, so it is left alone,
    // while /screen reduces it. Of 100,000 drawing operators, 30,000 repeated settings justify a
    // run and 2,000 do not, unless the decoded content is heavy.
    const struct
    {
        const char *what;
        SourceSurvey survey;
        const char *preset;
        bool worthARun;
    } cases[] = {
        {"a JPEG photo at 600 dpi under /ebook", surveyOf(megabyte, {photo(600, ImageEncoding::Dct, 900'000)}), "/ebook", true},
        {"the same under /default, which keeps images", surveyOf(megabyte, {photo(600, ImageEncoding::Dct, 900'000)}), "/default", false},
        {"a JPEG photo at 200 dpi, within /ebook's margin", surveyOf(megabyte, {photo(200, ImageEncoding::Dct, 900'000)}), "/ebook", false},
        {"the same under /screen", surveyOf(megabyte, {photo(200, ImageEncoding::Dct, 900'000)}), "/screen", true},
        {"a photo at 72 dpi stored without compression", surveyOf(13 * megabyte, {photo(72, ImageEncoding::None, 12'960'000)}), "/ebook", true},
        {"a black-and-white scan at 300 dpi", surveyOf(megabyte, {scan(300)}), "/ebook", false},
        {"a black-and-white scan at 600 dpi", surveyOf(megabyte, {scan(600)}), "/ebook", true},
        {"text in subset Type 1 fonts", surveyOf(megabyte, {}, {type1(true), type1(true), type1(true), type1(true)}), "/ebook", true},
        {"text in compact subset fonts", surveyOf(megabyte, {}, {{FontKind::Type1C, true, true, 60'000, {}}}), "/ebook", false},
        {"many subsets of one font", surveyOf(megabyte, {}, subsets(true)), "/ebook", true},
        {"one subset of each of many fonts", surveyOf(megabyte, {}, subsets(false)), "/ebook", false},
        {"a JPEG at its size, stored densely", surveyOf(2 * megabyte, {photo(100, ImageEncoding::Dct, 1'900'000)}), "/ebook", true},
        {"an image that no page draws", surveyOf(megabyte, {photo(0, ImageEncoding::Flate, 900'000)}), "/ebook", true},
        {"drawings that set colours again and again", drawings(30'000, 20'000), "/ebook", true},
        {"drawings that seldom do", drawings(2'000, 20'000), "/ebook", false},
        {"heavy drawings that seldom do", drawings(2'000, 300'000), "/ebook", true},
        {"content stored without compression", surveyOf(megabyte, {}, {}, 200'000), "/ebook", true},
        {"objects outside object streams", looseObjects, "/ebook", true},
        {"a survey that could not read the pages", unread, "/ebook", true},
        {"a preset the program does not know", surveyOf(megabyte), "/custom", true},
    };
    for (const auto &c : cases) {
        const SavingPrediction prediction = predictSaving(c.survey, QString::fromLatin1(c.preset));
        EXPECT_EQ(worthAGhostscriptRun(prediction), c.worthARun)
            << c.what << ": predicted " << prediction.bytes() << " of " << prediction.sourceBytes;
    }
}

TEST(SavingPrediction, PacksObjectsFirstWhereTheSavingLiesInHowTheyAreStored)
{
    // Leaves all 30,000 objects outside object streams, which alone is a reason to pack. With
    // packing not allowed, the same objects must not lead to it.
    const auto withLooseObjects = [](SourceSurvey survey, bool packingAllowed = true) {
        survey.objects = 30'000;
        survey.objectsInObjectStreams = 0;
        survey.objectStreamsAllowed = packingAllowed;
        return survey;
    };
    SourceSurvey unread = withLooseObjects(surveyOf(megabyte));
    unread.contentRead = false;
    const struct
    {
        const char *what;
        SourceSurvey survey;
        // Packing comes first as long as the saving is one of storage. Many subsets of one font do
        // not stand against it, though they justify a run by themselves; a photo to reduce or Type
        // 1 fonts do, since packing leaves those savings unmade.
        bool packFirst;
    } cases[] = {
        {"content stored without compression", surveyOf(megabyte, {}, {}, 200'000), true},
        {"objects outside object streams", withLooseObjects(surveyOf(megabyte)), true},
        {"the same in a PDF 1.4 file, whose objects stay as they are", withLooseObjects(surveyOf(megabyte), false), false},
        {"the same with many subsets of one font", withLooseObjects(surveyOf(megabyte, {}, subsets(true))), true},
        {"the same with a photo at 600 dpi", withLooseObjects(surveyOf(megabyte, {photo(600, ImageEncoding::Dct, 900'000)})), false},
        {"the same with text in subset Type 1 fonts", withLooseObjects(surveyOf(megabyte, {}, {type1(true), type1(true), type1(true), type1(true)})), false},
        {"a survey that could not read the pages", unread, false},
    };
    for (const auto &c : cases) {
        const SavingPrediction prediction = predictSaving(c.survey, QStringLiteral("/ebook"));
        // Packing first is a choice among files worth a run, so a case that is not worth one would
        // test nothing here.
        ASSERT_TRUE(worthAGhostscriptRun(prediction)) << c.what;
        EXPECT_EQ(savingLiesInStorage(prediction), c.packFirst) << c.what;
    }
}

TEST(SavingPrediction, ReducedImagesKeepTheShareOfTheirPixelsAtTheTarget)
{
    // The resolution falls to a quarter in both directions, so 900,000 / 16 = 56,250 bytes stay
    // and 843,750 are saved. The division leaves no remainder, which lets the test compare
    // exactly.
    const SavingPrediction prediction =
        predictSaving(surveyOf(megabyte, {photo(600, ImageEncoding::Dct, 900'000)}), QStringLiteral("/ebook"));
    // 150 dpi of 600: a sixteenth of the pixels stays.
    EXPECT_EQ(prediction.reducedImages, 900'000 - 900'000 / 16);
    EXPECT_EQ(prediction.recodedImages, 0) << "a JPEG is not encoded again";
}
