// Predicting Ghostscript's saving from a source's survey.
#include "batch/savingprediction.h"

#include "files/replacement.h"
#include "ghostscript/ghostscript.h"

#include <algorithm>
#include <cmath>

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
};

ImageSaving imageSaving(const SurveyedImage &image, const QualityPreset &preset)
{
    const int target = targetResolution(image, preset);
    double keptShare = 1;
    if (target > 0 && image.resolution > imageReductionThreshold * target)
        keptShare = (target / image.resolution) * (target / image.resolution);
    const double keptBytes = double(image.bytes) * keptShare;
    ImageSaving saving{qint64(double(image.bytes) - keptBytes), 0};
    const bool continuousTone = image.colour != ImageColour::BlackAndWhite && !image.palette && image.bitsPerComponent >= 8;
    if (continuousTone && storedLosslessly(image.encoding)) {
        const double jpegBytes = double(image.pixels()) * keptShare * std::max(image.components, 1) * jpegBytesPerSample;
        saving.recoded = qint64(std::max(0.0, keptBytes - jpegBytes) * recodedShare);
    }
    return saving;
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
    }
    prediction.streams = qint64(double(survey.unfilteredBytes) * flateSaving);
    for (const SurveyedFont &font : survey.fonts)
        prediction.fonts += fontSaving(font);
    // Streams cannot go into object streams, in the source as in the result.
    const int looseObjects = std::max(0, survey.objects - survey.streams - survey.objectsInObjectStreams);
    prediction.structure = qint64(double(looseObjects) * bytesPerLooseObject);
    return prediction;
}

bool worthAGhostscriptRun(const SavingPrediction &prediction)
{
    return !prediction.known || prediction.bytes() * 100 >= prediction.sourceBytes * leastSavingPercent;
}

QJsonObject predictionJson(const SavingPrediction &prediction)
{
    if (!prediction.known)
        return {};
    return {{QStringLiteral("share"), std::round(prediction.share() * 1000) / 1000},
            {QStringLiteral("reduced_images"), prediction.reducedImages},
            {QStringLiteral("recoded_images"), prediction.recodedImages},
            {QStringLiteral("streams"), prediction.streams},
            {QStringLiteral("fonts"), prediction.fonts},
            {QStringLiteral("structure"), prediction.structure}};
}

} // namespace tarvelo
