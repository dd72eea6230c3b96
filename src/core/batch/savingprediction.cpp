// Predicting Ghostscript's saving from a source's survey.
#include "batch/savingprediction.h"

#include "files/replacement.h"
#include "ghostscript/ghostscript.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tarvelo {

namespace {

// The figures below were fitted on the benchmark corpus (bench/corpus.list) under /ebook; see
// bench/prediction_fit.py for the fit and its figures.

// Bytes of Ghostscript's JPEG for each sample (a pixel's component) of an image it encodes.
constexpr double jpegBytesPerSample = 0.06;
// Of the bytes that JPEG would take off a losslessly stored image, the share Ghostscript takes:
// it keeps flat-coloured images (screenshots, drawings) lossless.
constexpr double recodedShare = 0.5;
// What Flate takes off a stream stored without compression.
constexpr double flateSaving = 0.7;
// What converting a Type 1 program to the compact form (CFF) takes off it.
constexpr double compactType1Saving = 0.35;
// What subsetting takes off a font embedded whole.
constexpr double subsetSaving = 0.5;
// What an object costs outside an object stream: its cross-reference entry and its framing.
constexpr double bytesPerLooseObject = 30;
// Of the bytes that JPEG at Ghostscript's quality would take off a JPEG kept at its size, the share
// it takes: it encodes again only what it converts to its colour space.
constexpr double reencodedJpegShare = 0.25;
// Of an image that no page draws, the share Ghostscript takes off: it drops what nothing uses,
// but some such images are drawn where the survey does not look (patterns, soft masks).
constexpr double unplacedImageShare = 0.25;
// Of subsets of a font beyond its largest, the share Ghostscript takes off by writing one font.
constexpr double duplicateFontSaving = 0.1;
// What a rewrite takes off the content for each settings operator that changes nothing, as a
// share of the content's operators.
constexpr double repeatedSettingsWeight = 0.25;
// And off content above this many decoded bytes a page: drawings that a rewrite makes compact.
constexpr double heavyContentPerPage = 150'000;
constexpr double heavyContentSaving = 0.05;

bool storedLosslessly(ImageEncoding encoding)
{
    return encoding == ImageEncoding::None || encoding == ImageEncoding::Flate || encoding == ImageEncoding::Lzw
        || encoding == ImageEncoding::RunLength;
}

int targetResolution(const SurveyedImage &image, const QualityPreset &preset)
{
    return image.colour == ImageColour::BlackAndWhite ? preset.blackAndWhiteResolution : preset.imageResolution;
}

// What reducing an image to the preset's resolution takes off it; the smaller image is then
// stored as Ghostscript stores any other.
struct ImageSaving
{
    qint64 reduced = 0;
    qint64 recoded = 0;
    qint64 unplaced = 0;
};

ImageSaving imageSaving(const SurveyedImage &image, const QualityPreset &preset)
{
    if (image.resolution == 0)
        return {0, 0, qint64(double(image.bytes) * unplacedImageShare)};
    const int target = targetResolution(image, preset);
    double keptShare = 1;
    if (target > 0 && image.resolution > imageReductionThreshold * target)
        keptShare = (target / image.resolution) * (target / image.resolution);
    const double keptBytes = double(image.bytes) * keptShare;
    ImageSaving saving{qint64(double(image.bytes) - keptBytes), 0, 0};
    const double jpegBytes = double(image.pixels()) * keptShare * std::max(image.components, 1) * jpegBytesPerSample;
    const bool continuousTone = image.colour != ImageColour::BlackAndWhite && !image.palette && image.bitsPerComponent >= 8;
    if (continuousTone && storedLosslessly(image.encoding))
        saving.recoded = qint64(std::max(0.0, keptBytes - jpegBytes) * recodedShare);
    else if (image.encoding == ImageEncoding::Dct && keptShare == 1)
        saving.recoded = qint64(std::max(0.0, keptBytes - jpegBytes) * reencodedJpegShare);
    return saving;
}

// Ghostscript writes one font where a document embeds many subsets of it (a book of snippets,
// each made on its own): what the subsets beyond each font's largest hold.
qint64 duplicateFontBytes(const std::vector<SurveyedFont> &fonts)
{
    struct Subsets
    {
        qint64 total = 0;
        qint64 largest = 0;
    };
    std::map<std::pair<QString, FontKind>, Subsets> byFont;
    for (const SurveyedFont &font : fonts) {
        Subsets &subsets = byFont[{font.name, font.kind}];
        subsets.total += font.programBytes;
        subsets.largest = std::max(subsets.largest, font.programBytes);
    }
    qint64 duplicates = 0;
    for (const auto &[font, subsets] : byFont)
        duplicates += subsets.total - subsets.largest;
    return duplicates;
}

// The pages' content as stored: what the streams hold beyond images, fonts and what is stored
// without compression.
qint64 storedContentBytes(const SourceSurvey &survey)
{
    qint64 other = survey.streamBytes - survey.otherImageBytes - survey.unfilteredBytes;
    for (const SurveyedImage &image : survey.images)
        other -= image.bytes;
    for (const SurveyedFont &font : survey.fonts)
        other -= font.programBytes;
    return std::max<qint64>(0, other);
}

qint64 contentSaving(const SourceSurvey &survey)
{
    const double repeatedShare =
        survey.contentOperators > 0 ? double(survey.repeatedSettings) / double(survey.contentOperators) : 0;
    const double perPage = survey.pages > 0 ? double(survey.contentBytes) / survey.pages : 0;
    const double share = repeatedShare * repeatedSettingsWeight + (perPage > heavyContentPerPage ? heavyContentSaving : 0);
    return qint64(double(storedContentBytes(survey)) * std::min(1.0, share));
}

qint64 fontSaving(const SurveyedFont &font)
{
    if (!font.embedded)
        return 0;
    double share = font.kind == FontKind::Type1 ? compactType1Saving : 0;
    if (!font.subset && font.kind != FontKind::Type3)
        share = 1 - (1 - share) * (1 - subsetSaving);
    return qint64(double(font.programBytes) * share);
}

} // namespace

SavingPrediction predictSaving(const SourceSurvey &survey, const QString &pdfSettings)
{
    SavingPrediction prediction;
    prediction.sourceBytes = survey.fileBytes;
    const QualityPreset *preset = presetWithSettings(pdfSettings);
    if (!survey.contentRead || !preset)
        return prediction;
    prediction.known = true;
    for (const SurveyedImage &image : survey.images) {
        const ImageSaving saving = imageSaving(image, *preset);
        prediction.reducedImages += saving.reduced;
        prediction.recodedImages += saving.recoded;
        prediction.unplacedImages += saving.unplaced;
    }
    prediction.streams = qint64(double(survey.unfilteredBytes) * flateSaving);
    for (const SurveyedFont &font : survey.fonts)
        prediction.fonts += fontSaving(font);
    prediction.mergedFonts = qint64(double(duplicateFontBytes(survey.fonts)) * duplicateFontSaving);
    prediction.content = contentSaving(survey);
    // Streams cannot go into object streams, in the source as in the result.
    const int looseObjects = std::max(0, survey.objects - survey.streams - survey.objectsInObjectStreams);
    prediction.structure = qint64(double(looseObjects) * bytesPerLooseObject);
    prediction.objectsMayBePacked = survey.objectStreamsAllowed;
    return prediction;
}

bool worthAGhostscriptRun(const SavingPrediction &prediction)
{
    return !prediction.known || prediction.bytes() * 100 >= prediction.sourceBytes * leastSavingPercent;
}

bool worthShrinkingImagesInPlace(const SavingPrediction &prediction)
{
    return prediction.known && prediction.reducedImages * 100 >= prediction.sourceBytes * leastSavingPercent;
}

bool savingLiesInStorage(const SavingPrediction &prediction)
{
    qint64 beyondStorage = prediction.bytes() - prediction.streams;
    if (prediction.objectsMayBePacked)
        beyondStorage -= prediction.structure + prediction.mergedFonts;
    return prediction.known && beyondStorage * 100 < prediction.sourceBytes * leastSavingPercent;
}

QJsonObject predictionJson(const SavingPrediction &prediction)
{
    if (!prediction.known)
        return {};
    return {{QStringLiteral("share"), std::round(prediction.share() * 1000) / 1000},
            {QStringLiteral("reduced_images"), prediction.reducedImages},
            {QStringLiteral("recoded_images"), prediction.recodedImages},
            {QStringLiteral("unplaced_images"), prediction.unplacedImages},
            {QStringLiteral("content"), prediction.content},
            {QStringLiteral("streams"), prediction.streams},
            {QStringLiteral("fonts"), prediction.fonts},
            {QStringLiteral("merged_fonts"), prediction.mergedFonts},
            {QStringLiteral("structure"), prediction.structure}};
}

} // namespace tarvelo
